/*
 * Each constant array lists (method, procedure) string pairs, and the macro after it joins that
 * array to an interface name or, for objects that answer by class, wraps it alone as a method set.
 * A pair's position is its slot: entry n stands for member n of the matching struct in
 * meetrix/swf/procs.h. Lookups yield untyped pointers, so the compiler cannot notice two swapped
 * rows, and a call would reach the wrong procedure. Inserting, removing or moving a row therefore
 * needs the same edit in that struct.
 */
#pragma once
// The one copy of the SWF back end's names: the nine SWF-port interfaces,
// the factories of program-implemented objects with their per-object method
// sets, and the error strategist. The client binds from these lists and the
// back end registers from them.

#include "meetrix/klu/name_list.h"

namespace swf_names {

// NewPort2 to NewPort4 are untyped in VRXSWFNewPortProcs but keep their rows: without them
// NewPort5 would move from slot 4 to slot 1. GetCurrentDepth, slot 5, returns the depth itself,
// while SetCurrentDepth beside it returns an error handle.
inline constexpr KLUNamePair kNewPortPairs[] = {
    {"NewPort", "VRXSWFPortNewPortProc"},
    {"NewPort2", "VRXSWFPortNewPortProc2"},
    {"NewPort3", "VRXSWFPortNewPortProc3"},
    {"NewPort4", "VRXSWFPortNewPortProc4"},
    {"NewPort5", "VRXSWFPortNewPortProc5"},
    {"GetCurrentDepth", "VRXSWFPortGetCurrentDepth"},
    {"SetCurrentDepth", "VRXSWFPortSetCurrentDepth"},
    {"FlushGraphics", "VRXSWFPortFlushGraphics"},
    {"GetCurrentFrame", "VRXSWFPortGetCurrentFrame"},
};
// The interface string lacks the "Port" that follows "VRXSWF" in the procedure names, so neither
// can be derived from the other; both must be spelled out exactly.
inline constexpr KLUInterfaceNames kNewPort =
    KLU_INTERFACE_NAMES("VRXSWFNewPortInterface", kNewPortPairs);

// Slots run from 0 (NewSWFAnimation) to 25. ExportToQuelm and Import, slots 14 and 15, have no
// typed shape and hold their places so that NewFrame stays at 16. GetVosk, slot 23, sits in this
// interface although it takes a blend mode and no animation.
inline constexpr KLUNamePair kAnimationPairs[] = {
    {"NewSWFAnimation", "SWFPortNewSWFAnimation"},
    {"SetBackgroundColor", "SWFPortAnimationSetBackgroundColor"},
    {"SetCubicCurveTolerance", "SWFPortAnimationSetCubicCurveTolerance"},
    {"SetExportFlags", "SWFPortAnimationSetExportFlags"},
    {"SetFrameRate", "SWFPortAnimationSetFrameRate"},
    {"SetFrameDimensions", "SWFPortAnimationSetFrameDimensions"},
    {"SetNetworkAccess", "SWFPortAnimationSetNetworkAccess"},
    {"GetSwfVersion", "SWFPortAnimationGetSwfVersion"},
    {"SetSwfVersion", "SWFPortAnimationSetSwfVersion"},
    {"SetRasterCompression", "SWFPortAnimationSetRasterCompression"},
    {"SetJPEGQuality", "SWFPortAnimationSetJPEGQuality"},
    {"EnableAS3Support", "SWFPortAnimationEnableAS3Support"},
    {"Export", "SWFPortAnimationExport"},
    {"Export2", "SWFPortAnimationExport2"},
    {"ExportToQuelm", "SWFPortAnimationExportToQuelm"},
    {"Import", "SWFPortAnimationImport"},
    {"NewFrame", "SWFPortAnimationNewFrame"},
    {"NewMovieClip", "SWFPortAnimationNewMovieClip"},
    {"NewVideoStream", "SWFPortAnimationNewVideoStream"},
    {"GetFrameCount", "SWFPortAnimationGetFrameCount"},
    {"GetFrame", "SWFPortAnimationGetFrame"},
    {"NewEventSound", "SWFPortAnimationNewEventSound"},
    {"NewButton", "SWFPortAnimationNewButton"},
    {"GetVosk", "SWFPortAnimationGetVosk"},
    {"AddExportAsset", "SWFPortAnimationAddExportAsset"},
    {"SetPreserveGradientsAsNative", "SWFPortAnimationSetPreserveGradientsAsNative"},
};
inline constexpr KLUInterfaceNames kAnimation =
    KLU_INTERFACE_NAMES("SWFPortAnimationInterface", kAnimationPairs);

// Show, Update, Remove, PlayMovie, StartSound and StopSound share one shape (object, argument), so
// exchanging two of these rows would still compile and, for example, remove an object where it
// should be shown. NewButton and NewMovieClip also occur in the animation list, told apart by
// their procedure names.
inline constexpr KLUNamePair kFramePairs[] = {
    {"Show", "SWFPortFrameShow"},
    {"Update", "SWFPortFrameUpdate"},
    {"Remove", "SWFPortFrameRemove"},
    {"NewButton", "SWFPortFrameNewButton"},
    {"PlayMovie", "SWFPortFramePlayMovie"},
    {"StartSound", "SWFPortFrameStartSound"},
    {"StopSound", "SWFPortFrameStopSound"},
    {"AddABC", "SWFPortFrameAddABC"},
    {"AddSymbol", "SWFPortFrameAddSymbol"},
    {"AddBinaryData", "SWFPortFrameAddBinaryData"},
    {"NewMovieClip", "SWFPortFrameNewMovieClip"},
    {"AddAction", "SWFPortFrameAddAction"},
};
inline constexpr KLUInterfaceNames kFrame =
    KLU_INTERFACE_NAMES("SWFPortFrameInterface", kFramePairs);

// NewObject, BeginDefinition and EndDefinition recur in the button and video stream lists with
// other procedure names, so a method name alone does not identify a procedure. GetID returns the
// character id directly, not an error handle.
inline constexpr KLUNamePair kMovieClipPairs[] = {
    {"NewFrame", "SWFPortMovieClipNewFrame"},
    {"NewObject", "SWFPortMovieClipNewObject"},
    {"BeginDefinition", "SWFPortMovieClipBeginDefinition"},
    {"EndDefinition", "SWFPortMovieClipEndDefinition"},
    {"GetID", "SWFPortMovieClipGetID"},
};
inline constexpr KLUInterfaceNames kMovieClip =
    KLU_INTERFACE_NAMES("SWFPortMovieClipInterface", kMovieClipPairs);

// Read the rows left to right, then down: Rotate is slot 0, Skew 1, Scale 2, SetDepth 3 and
// Translate 4. Skew, Scale and Translate all take two floats, so only their order here keeps them
// apart.
inline constexpr KLUNamePair kObjectPairs[] = {
    {"Rotate", "SWFPortObjectRotate"},       {"Skew", "SWFPortObjectSkew"},
    {"Scale", "SWFPortObjectScale"},         {"SetDepth", "SWFPortObjectSetDepth"},
    {"Translate", "SWFPortObjectTranslate"}, {"SetMatrix", "SWFPortObjectSetMatrix"},
    {"SetName", "SWFPortObjectSetName"},
};
inline constexpr KLUInterfaceNames kObject =
    KLU_INTERFACE_NAMES("SWFPortObjectInterface", kObjectPairs);

// The state setters run down, over, up. All three take a button and a movie clip, so a different
// order would show the wrong clip for a state without a type error.
inline constexpr KLUNamePair kButtonPairs[] = {
    {"NewObject", "SWFPortButtonNewObject"},
    {"BeginDefinition", "SWFPortButtonBeginDefinition"},
    {"EndDefinition", "SWFPortButtonEndDefinition"},
    {"SetDownMovie", "SWFPortButtonSetDownMovie"},
    {"SetOverMovie", "SWFPortButtonSetOverMovie"},
    {"SetUpMovie", "SWFPortButtonSetUpMovie"},
    {"SetHitArea", "SWFPortButtonSetHitArea"},
};
inline constexpr KLUInterfaceNames kButton =
    KLU_INTERFACE_NAMES("SWFPortButtonInterface", kButtonPairs);

// The last five setters each take one integer. Swapping, say, SetSoundRate (slot 6) and
// SetSoundSize (slot 7) would put a valid-looking value into the wrong DefineSound field.
inline constexpr KLUNamePair kEventSoundPairs[] = {
    {"NewSoundObject", "SWFPortEventSoundNewSoundObject"},
    {"BeginDefinition", "SWFPortEventSoundBeginDefinition"},
    {"EndDefinition", "SWFPortEventSoundEndDefinition"},
    {"SetSoundData", "SWFPortEventSoundSetSoundData"},
    {"SetSampleCount", "SWFPortEventSoundSetSampleCount"},
    {"SetSoundFormat", "SWFPortEventSoundSetSoundFormat"},
    {"SetSoundRate", "SWFPortEventSoundSetSoundRate"},
    {"SetSoundSize", "SWFPortEventSoundSetSoundSize"},
    {"SetSoundType", "SWFPortEventSoundSetSoundType"},
};
inline constexpr KLUInterfaceNames kEventSound =
    KLU_INTERFACE_NAMES("SWFPortEventSoundInterface", kEventSoundPairs);

// These act on the object that an event sound's NewSoundObject returns, not on the event sound
// itself, hence a separate interface.
inline constexpr KLUNamePair kSoundObjectPairs[] = {
    {"SetSoundId", "SWFPortSoundObjectSetSoundId"},
};
inline constexpr KLUInterfaceNames kSoundObject =
    KLU_INTERFACE_NAMES("SWFPortSoundObjectInterface", kSoundObjectPairs);

inline constexpr KLUNamePair kVideoStreamPairs[] = {
    {"NewObject", "SWFPortVideoStreamNewObject"},
    {"BeginDefinition", "SWFPortVideoStreamBeginDefinition"},
    {"EndDefinition", "SWFPortVideoStreamEndDefinition"},
    {"SetDimensions", "SWFPortVideoStreamSetDimensions"},
};
inline constexpr KLUInterfaceNames kVideoStream =
    KLU_INTERFACE_NAMES("SWFPortVideoStreamInterface", kVideoStreamPairs);

// Program-implemented objects: a factory interface each, and the method set
// the made object answers by class.
inline constexpr KLUNamePair kNewSymbolContextPairs[] = {
    {"NewExternalVRXSWFSymbolContext", "NewExternalVRXSWFSymbolContextProc"},
};
inline constexpr KLUInterfaceNames kNewSymbolContext =
    KLU_INTERFACE_NAMES("NewVRXSWFSymbolContextInterface", kNewSymbolContextPairs);
// No interface name goes with this set: the pair is matched against the methods of the adaptor's
// class, so the caller needs an object from the factory above first.
inline constexpr KLUNamePair kSymbolContextPairs[] = {
    {"GetNameForBlendmodeSymbol", "VRXSWFSymbolContextGetNameForBlendmodeSymbol"},
};
inline constexpr KLUMethodSetNames kSymbolContext = KLU_METHOD_SET_NAMES(kSymbolContextPairs);

inline constexpr KLUNamePair kNewErrorObserverPairs[] = {
    {"NewExternalVRXSWFPortErrorObserver", "NewExternalVRXSWFPortErrorObserverProc"},
};
inline constexpr KLUInterfaceNames kNewErrorObserver =
    KLU_INTERFACE_NAMES("NewVRXSWFPortErrorObserverInterface", kNewErrorObserverPairs);
// Both procedures have the same arguments and return nothing. The order, warning before fatal
// error, is also that of the two callbacks given to the factory.
inline constexpr KLUNamePair kErrorObserverPairs[] = {
    {"Warning", "VRXSWFPortErrorObserverWarning"},
    {"FatalError", "VRXSWFPortErrorObserverFatalError"},
};
inline constexpr KLUMethodSetNames kErrorObserver = KLU_METHOD_SET_NAMES(kErrorObserverPairs);

inline constexpr KLUNamePair kNewErrorResolverPairs[] = {
    {"NewExternalVRXSWFPortErrorResolver", "NewExternalVRXSWFPortErrorResolverProc"},
};
inline constexpr KLUInterfaceNames kNewErrorResolver =
    KLU_INTERFACE_NAMES("NewVRXSWFPortErrorResolverInterface", kNewErrorResolverPairs);
// The procedure returns the program's 32-bit answer, so its result must not be treated as an error
// handle to release.
inline constexpr KLUNamePair kErrorResolverPairs[] = {
    {"ResolveUnknownErrorType", "VRXSWFPortErrorResolverResolveUnknownErrorType"},
};
inline constexpr KLUMethodSetNames kErrorResolver = KLU_METHOD_SET_NAMES(kErrorResolverPairs);

// Factory and methods share one interface here: slot 0 makes the strategist and slots 1 to 7 take
// it as first argument. The factory's procedure name ends in "NewProc" and does not repeat the
// method name.
inline constexpr KLUNamePair kErrorStrategistPairs[] = {
    {"NewVRXSWFPortErrorStrategist", "VRXSWFPortErrorStrategistNewProc"},
    {"AddWarningConditions", "VRXSWFPortErrorStrategistAddWarningConditions"},
    {"AddErrorConditions", "VRXSWFPortErrorStrategistAddErrorConditions"},
    {"GetWarningConditions", "VRXSWFPortErrorStrategistGetWarningConditions"},
    {"GetErrorConditions", "VRXSWFPortErrorStrategistGetErrorConditions"},
    {"AttachObserver", "VRXSWFPortErrorStrategistAttachObserver"},
    {"RemoveObserver", "VRXSWFPortErrorStrategistRemoveObserver"},
    {"Error", "VRXSWFPortErrorStrategistError"},
};
inline constexpr KLUInterfaceNames kErrorStrategist =
    KLU_INTERFACE_NAMES("VRXSWFPortErrorStrategistInterface", kErrorStrategistPairs);

}  // namespace swf_names
