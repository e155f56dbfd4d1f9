#pragma once
// Procedure shapes of the SWF back end, in slot order (meetrix/swf/names.h).
//
// Conventions of this family:
// - Procedures that make an object return its handle directly, null on
//   failure, without a reference for the caller: a new animation, strategist
//   or program-object adaptor is unowned (the caller's first AddRef owns it);
//   a frame, clip, object, button, sound or port is also kept by the
//   animation that holds it, until the animation goes.
// - The other procedures return an error handle, null on success; a non-null
//   one carries a reference for the caller. A failure also marks the
//   animation it concerns as failed, and Export/Export2 of a failed
//   animation return that first failure and write nothing, so a caller that
//   does not examine a setter's result still never gets a damaged movie.
// - Coordinates given to the SWF-port objects are in points unless a name
//   says twips; names are string atoms and data are shared buffers of the
//   base library, each kept by the back end with its own reference.

#include "meetrix/klu/procs.h"

// The shader data GetVosk hands out, one per blend mode SWF players do not
// have. Mode 7 has no shader.
enum VoskBlendMode : int32_t {
  kVoskColor = 0,
  kVoskColorBurn = 1,
  kVoskColorDodge = 2,
  kVoskExclusion = 3,
  kVoskHue = 4,
  kVoskLuminosity = 5,
  kVoskLuminosityMask = 6,
  kVoskNone = 7,
  kVoskSaturation = 8,
  kVoskSoftLight = 9,
};
inline constexpr int32_t kVoskModeCount = 10;

extern "C" {
using SWFPortNewProc = KLUContainer (*)(KLUContainer parent);
using SWFPortStatusProc = KLUError (*)(KLUContainer object);
using SWFPortIntProc = KLUError (*)(KLUContainer object, int32_t value);
using SWFPortFloatProc = KLUError (*)(KLUContainer object, float value);
using SWFPortPairProc = KLUError (*)(KLUContainer object, float x, float y);
using SWFPortObjectArgProc = KLUError (*)(KLUContainer object, KLUContainer argument);

// Program-implemented objects: `object` is the program's own pointer given
// to the factory. The back end calls `release` once, when its adaptor goes.
// The name callback returns a string atom carrying one reference for the
// back end, or null; `result` receives the program's 32-bit answer.
using VRXSWFSymbolNameCallback = KLUStringAtom (*)(void* object, KLUContainer movie_clip,
                                                   int32_t mode, int32_t* result);
using VRXSWFErrorCallback = void (*)(void* object, KLUContainer dictionary, KLUContainer subject);
using VRXSWFResolveCallback = int32_t (*)(void* object, KLUContainer dictionary,
                                          KLUContainer subject);
}

struct VRXSWFNewPortProcs {
  // (width, height) in points, truncated; `kind` is 9 for every port the
  // transcoder makes. The two frames are the frame drawn into and the frame
  // that receives the page's definitions (the same frame in practice);
  // `flag` is 1. The port is a VRX port: it answers the port and GState-port
  // method sets of the graphics library.
  KLUContainer (*NewPort)(int32_t width, int32_t height, int32_t kind, KLUContainer frame,
                          KLUContainer definition_frame, KLUContainer animation, int32_t flag);
  KLUUntypedProc NewPort2;
  KLUUntypedProc NewPort3;
  KLUUntypedProc NewPort4;
  // As NewPort, with a symbol context (an adaptor made by
  // NewExternalVRXSWFSymbolContext, or null) in place of the flag.
  KLUContainer (*NewPort5)(int32_t width, int32_t height, int32_t kind, KLUContainer frame,
                           KLUContainer definition_frame, KLUContainer animation,
                           KLUContainer symbol_context);
  // The first depth of the port's frame that nothing drawn so far uses.
  int32_t (*GetCurrentDepth)(KLUContainer port);
  SWFPortIntProc SetCurrentDepth;
  // Ends the shape being collected, so what follows is placed above it.
  SWFPortStatusProc FlushGraphics;
  KLUContainer (*GetCurrentFrame)(KLUContainer port);
};

struct SWFPortAnimationProcs {
  KLUContainer (*NewSWFAnimation)();
  // Red, green, blue from 0 to 1.
  KLUError (*SetBackgroundColor)(KLUContainer animation, float red, float green, float blue);
  // The largest distance, in twips, between a cubic curve and the quadratic
  // curves that stand for it.
  KLUError (*SetCubicCurveTolerance)(KLUContainer animation, double tolerance);
  SWFPortIntProc SetExportFlags;
  SWFPortFloatProc SetFrameRate;
  // In points.
  KLUError (*SetFrameDimensions)(KLUContainer animation, int32_t width, int32_t height);
  SWFPortIntProc SetNetworkAccess;
  int32_t (*GetSwfVersion)(KLUContainer animation);
  SWFPortIntProc SetSwfVersion;
  SWFPortIntProc SetRasterCompression;
  SWFPortIntProc SetJPEGQuality;
  SWFPortStatusProc EnableAS3Support;
  // Writes the whole movie onto a writable stream of the base library.
  // Export2's `compressed` is 1 for a zlib-compressed movie ("CWS"), 0 for a
  // plain one ("FWS"); Export writes a compressed one. A write that fails or
  // is short is an error.
  KLUError (*Export)(KLUContainer animation, KLUContainer stream);
  KLUError (*Export2)(KLUContainer animation, KLUContainer stream, int32_t compressed);
  KLUUntypedProc ExportToQuelm;
  KLUUntypedProc Import;
  SWFPortNewProc NewFrame;
  SWFPortNewProc NewMovieClip;
  SWFPortNewProc NewVideoStream;
  int32_t (*GetFrameCount)(KLUContainer animation);
  // 0-based; null past the last frame.
  KLUContainer (*GetFrame)(KLUContainer animation, int32_t index);
  SWFPortNewProc NewEventSound;
  SWFPortNewProc NewButton;
  // Needs no animation. A new reference to the mode's shader data, or null
  // when the back end holds none for it.
  KLUSharedBuff (*GetVosk)(int32_t mode);
  // Exports a clip or button definition under a name (ExportAssets).
  KLUError (*AddExportAsset)(KLUContainer animation, KLUContainer definition, KLUStringAtom name);
  SWFPortIntProc SetPreserveGradientsAsNative;
};

struct SWFPortFrameProcs {
  // Places a display object at its depth in this frame.
  SWFPortObjectArgProc Show;
  // Moves an object placed in an earlier frame to its current transform.
  SWFPortObjectArgProc Update;
  SWFPortObjectArgProc Remove;
  SWFPortNewProc NewButton;
  SWFPortObjectArgProc PlayMovie;
  // `sound_object` from an event sound's NewSoundObject.
  SWFPortObjectArgProc StartSound;
  SWFPortObjectArgProc StopSound;
  // An ActionScript 3 code block (the body of a DoABC tag).
  KLUError (*AddABC)(KLUContainer frame, KLUSharedBuff code);
  // Ties a class name to a definition; a null definition names the movie's
  // own main class (SymbolClass id 0).
  KLUError (*AddSymbol)(KLUContainer frame, KLUContainer definition, KLUStringAtom name);
  // A DefineBinaryData tag whose character is bound to the name as a class.
  KLUError (*AddBinaryData)(KLUContainer frame, KLUSharedBuff data, KLUStringAtom name);
  SWFPortNewProc NewMovieClip;
  // ActionScript 2 action records: `kind` 0 for frame actions (DoAction),
  // 1 for initialisation actions of the clip exported under `name`
  // (ExportAssets and DoInitAction).
  KLUError (*AddAction)(KLUContainer frame, KLUSharedBuff actions, int32_t kind,
                        KLUStringAtom name);
};

struct SWFPortMovieClipProcs {
  SWFPortNewProc NewFrame;
  // A placed instance of the clip, to be shown in a frame.
  SWFPortNewProc NewObject;
  SWFPortStatusProc BeginDefinition;
  SWFPortStatusProc EndDefinition;
  // The clip's character id.
  int32_t (*GetID)(KLUContainer movie_clip);
};

struct SWFPortObjectProcs {
  // Degrees, counter-clockwise as seen.
  SWFPortFloatProc Rotate;
  SWFPortPairProc Skew;
  SWFPortPairProc Scale;
  SWFPortIntProc SetDepth;
  // In points.
  SWFPortPairProc Translate;
  // x' = a x + c y + tx, y' = b x + d y + ty; translation in points.
  KLUError (*SetMatrix)(KLUContainer object, float a, float b, float c, float d, float tx,
                        float ty);
  KLUError (*SetName)(KLUContainer object, KLUStringAtom name);
};

struct SWFPortButtonProcs {
  SWFPortNewProc NewObject;
  SWFPortStatusProc BeginDefinition;
  SWFPortStatusProc EndDefinition;
  // Each a movie clip shown in that state.
  SWFPortObjectArgProc SetDownMovie;
  SWFPortObjectArgProc SetOverMovie;
  SWFPortObjectArgProc SetUpMovie;
  // A rectangle in points; `owner` is the animation the button belongs to.
  KLUError (*SetHitArea)(KLUContainer button, KLUContainer owner, int32_t left, int32_t top,
                         int32_t right, int32_t bottom);
};

struct SWFPortEventSoundProcs {
  SWFPortNewProc NewSoundObject;
  SWFPortStatusProc BeginDefinition;
  SWFPortStatusProc EndDefinition;
  KLUError (*SetSoundData)(KLUContainer sound, KLUSharedBuff data);
  // The fields of DefineSound as SWF numbers them.
  SWFPortIntProc SetSampleCount;
  SWFPortIntProc SetSoundFormat;
  SWFPortIntProc SetSoundRate;
  SWFPortIntProc SetSoundSize;
  SWFPortIntProc SetSoundType;
};

struct SWFPortSoundObjectProcs {
  SWFPortIntProc SetSoundId;
};

struct SWFPortVideoStreamProcs {
  SWFPortNewProc NewObject;
  SWFPortStatusProc BeginDefinition;
  SWFPortStatusProc EndDefinition;
  KLUError (*SetDimensions)(KLUContainer video, int32_t width, int32_t height);
};

struct VRXSWFNewSymbolContextProcs {
  KLUContainer (*NewExternalVRXSWFSymbolContext)(void* object, KLUClientReleaseProc release,
                                                 VRXSWFSymbolNameCallback name);
};
// Per object: asks the program object through its name callback.
struct VRXSWFSymbolContextProcs {
  KLUStringAtom (*GetNameForBlendmodeSymbol)(KLUContainer context, KLUContainer movie_clip,
                                             int32_t mode, int32_t* result);
};

struct VRXSWFNewErrorObserverProcs {
  KLUContainer (*NewExternalVRXSWFPortErrorObserver)(void* object, KLUClientReleaseProc release,
                                                     VRXSWFErrorCallback warning,
                                                     VRXSWFErrorCallback fatal_error);
};
struct VRXSWFErrorObserverProcs {
  void (*Warning)(KLUContainer observer, KLUContainer dictionary, KLUContainer subject);
  void (*FatalError)(KLUContainer observer, KLUContainer dictionary, KLUContainer subject);
};

struct VRXSWFNewErrorResolverProcs {
  KLUContainer (*NewExternalVRXSWFPortErrorResolver)(void* object, KLUClientReleaseProc release,
                                                     VRXSWFResolveCallback resolve);
};
struct VRXSWFErrorResolverProcs {
  int32_t (*ResolveUnknownErrorType)(KLUContainer resolver, KLUContainer dictionary,
                                     KLUContainer subject);
};

// Conditions are POS arrays of error IDs (POS numbers); observers are
// adaptors made by NewExternalVRXSWFPortErrorObserver.
struct VRXSWFErrorStrategistProcs {
  KLUContainer (*NewVRXSWFPortErrorStrategist)();
  SWFPortObjectArgProc AddWarningConditions;
  SWFPortObjectArgProc AddErrorConditions;
  KLUError (*GetWarningConditions)(KLUContainer strategist, KLUContainer* out);
  KLUError (*GetErrorConditions)(KLUContainer strategist, KLUContainer* out);
  SWFPortObjectArgProc AttachObserver;
  SWFPortObjectArgProc RemoveObserver;
  // Tells the observers: a warning when the dictionary's error ID is one of
  // the warning conditions, a fatal error when it is one of the error
  // conditions (then the error is returned), nothing otherwise.
  KLUError (*Error)(KLUContainer strategist, KLUContainer dictionary, KLUContainer subject);
};
