#pragma once
// Procedure shapes of the graphics library's colour interfaces, in slot order
// (meetrix/vrx/names.h). Procedures that can fail return an error handle;
// GetFamily, NumComponents and GetCsList return their value directly.

#include "meetrix/klu/procs.h"
#include "meetrix/zuo/procs.h"

// The profile factories. `white_point` is a CIE XYZ white (null: D50);
// `bpc` asks for black-point compensation and `intent` (0 to 3) is the
// rendering intent of the transforms made from the profile.
struct VRXNewColorProfileProcs {
  // `calibration`: gamma of R, G and B, then the 3x3 matrix taking linear
  // R, G, B to X, Y, Z (row per component, as a calibrated RGB space gives
  // it; null: gamma 1 and the sRGB primaries adapted to the white).
  KLUError (*NewRGBProfile)(KLUContainer* out, const float* white_point, const float* calibration,
                            int32_t bpc, int32_t intent);
  // `calibration`: the gamma (null: 1).
  KLUError (*NewGrayProfile)(KLUContainer* out, const float* white_point, const float* calibration,
                             int32_t bpc, int32_t intent);
  // The plain ink model through sRGB; `calibration` is not read.
  KLUError (*NewCMYKProfile)(KLUContainer* out, const float* white_point, const float* calibration,
                             int32_t bpc, int32_t intent);
  // Lab under the white; `calibration` is not read.
  KLUError (*NewLabProfile)(KLUContainer* out, const float* white_point, const float* calibration,
                            int32_t bpc, int32_t intent);
  // The bytes of an ICC profile in a shared buffer; `family` is the colour
  // family the caller expects (-1: any).
  KLUError (*NewICCProfileFromData)(KLUContainer* out, int32_t family, KLUSharedBuff data,
                                    int32_t bpc, int32_t intent);
  KLUError (*NewICCProfileV2)(KLUContainer* out, int32_t a, ZUOProfile profile, int32_t c,
                              int32_t d);
  // A device link from the first profile (or sequence) through the second.
  KLUError (*NewProfileSequence)(KLUContainer* out, KLUContainer first, KLUContainer second,
                                 int32_t bpc);
  // The same with the rendering intent given and no black-point compensation.
  KLUError (*NewProfileSequenceTransform)(KLUContainer* out, KLUContainer first,
                                          KLUContainer second, int32_t intent);
};

struct VRXColorProfileProcs {
  int32_t (*GetColorSpaceFamily)(KLUContainer profile);
  int32_t (*GetNumComponents)(KLUContainer profile);
  int32_t (*GetIntent)(KLUContainer profile);
  // The profile's white (CIE XYZ, 3 values; null: not wanted) and its
  // calibration as NewRGBProfile and NewGrayProfile take it (`count`
  // values: 12 for RGB, 1 for gray, none for the others), under the
  // profile's own white. "the colour profile keeps no calibration" for an
  // RGB or gray profile of tables.
  KLUError (*GetCalData)(KLUContainer profile, float* white_point, float* calibration,
                         uint32_t count);
  KLUError (*GetICCProfileData)(KLUContainer profile, const void** data, uint32_t* size);
  // Minimum and maximum of each component as the colour engine takes them.
  KLUError (*GetZUORange)(KLUContainer profile, float* min_max, uint32_t count);
  int32_t (*GetBPC)(KLUContainer profile);
  int32_t (*GetSequenceLength)(KLUContainer profile);
  // The member of a sequence after `after` (null: the first), null after the
  // last; a single profile is its own only member. The profile's own
  // reference, as is GetLastProfile's.
  KLUError (*GetNextProfile)(KLUContainer profile, KLUContainer after, KLUContainer* out);
  KLUError (*GetLastProfile)(KLUContainer profile, KLUContainer* out);
  // Of the first member; -1 and 0 for no profile.
  int32_t (*GetFirstProfileFamily)(KLUContainer profile);
  int32_t (*GetFirstProfileNumComps)(KLUContainer profile);
  KLUError (*GetICCProfile)(KLUContainer profile, ZUOProfile* out);
  // Never reused while the process runs; 0 for no profile.
  uint64_t (*GetUniqueID)(KLUContainer profile);
  // Transforms kept ready with the profile: device links (sequences) whose
  // colours come in the profile's family. The profile keeps a copy of the
  // link, never the link itself (which may hold the profile), and
  // GetTransformBundle makes a new profile of it for the caller.
  KLUError (*AppendTransformBundle)(KLUContainer profile, KLUContainer bundle);
  int32_t (*GetNumTransformBundles)(KLUContainer profile);
  KLUError (*GetTransformBundle)(KLUContainer profile, int32_t index, KLUContainer* out);
};

struct VRXNewColorSpaceProcs {
  KLUError (*NewBaseColorSpace)(KLUContainer* out, int32_t family, int32_t options);
  // A CMYK space that makes its ink from RGB with the undercolour-removal and
  // black-generation functions (null: identity); options kVRXUcrBgRemoveUndercolour,
  // kVRXUcrBgGenerateBlack.
  KLUError (*NewUcrBgColorSpace)(KLUContainer* out, int32_t family, KLUContainer ucr,
                                 KLUContainer bg, int32_t options);
  KLUError (*NewCalColorSpace)(KLUContainer* out, KLUContainer profile, int32_t flag);
  // One colorant over an alternate space; `alternate_colour` is the
  // alternate space's colour of the full tint (one value per component).
  KLUError (*NewSeparationColorSpace)(KLUContainer* out, const char* colorant,
                                      KLUContainer alternate, const float* alternate_colour,
                                      int32_t spot, int32_t no_same_family, float solidity);
  // The same with a tint-transform function in place of the full-tint colour.
  KLUError (*NewSeparation2ColorSpace)(KLUContainer* out, const char* colorant,
                                       KLUContainer alternate, KLUContainer tint_transform,
                                       int32_t spot, int32_t no_same_family, float solidity);
  // The separation of one colorant of a DeviceN or NChannel space.
  KLUError (*NewSeparation3ColorSpace)(KLUContainer* out, KLUContainer devicen, int32_t colorant,
                                       int32_t spot);
  // `colorants`: names, ended by a null; `colorant_spaces`: a colour-space
  // list with one separation per colorant, or null.
  KLUError (*NewDeviceNColorSpace)(KLUContainer* out, const char* const* colorants,
                                   KLUContainer alternate, KLUContainer tint_transform,
                                   KLUContainer colorant_spaces, int32_t no_same_family);
  KLUError (*NewNChannelColorSpace)(KLUContainer* out, KLUContainer devicen, int32_t flag);
  // `table`: `entries` entries of `entry_size` bytes, the base's components
  // first; copied.
  KLUError (*NewIndexedColorSpace)(KLUContainer* out, KLUContainer base, const uint8_t* table,
                                   int32_t entries, int32_t entry_size, int32_t encoding);
};

// Families a colour space answers beyond the four process families.
inline constexpr int32_t kVRXFamilySeparation = 4;
inline constexpr int32_t kVRXFamilyDeviceN = 5;
inline constexpr int32_t kVRXFamilyIndexed = 6;
inline constexpr int32_t kVRXFamilyNChannel = 7;
inline constexpr int32_t kVRXUcrBgRemoveUndercolour = 4;
inline constexpr int32_t kVRXUcrBgGenerateBlack = 8;

// How a tint transform is evaluated: the function family's ApplyFunction,
// looked up by name when a colour is converted.
using VRXApplyFunctionProc = KLUError (*)(KLUContainer function, const float* in, float* out);

struct VRXColorSpaceProcs {
  int32_t (*GetFamily)(KLUContainer space);
  int32_t (*NumComponents)(KLUContainer space);
  int32_t (*NumColorComponents)(KLUContainer space);
  // NumComponents counts an alpha component, NumColorComponents does not.
  int32_t (*HasAlpha)(KLUContainer space);
  // The space with (`with_alpha` non-zero) or without an alpha component
  // after its colour components; a new space for the caller. Colours
  // converted between two spaces with alpha keep their alpha; a destination
  // with alpha gets 1 from a source without.
  KLUError (*CloneAlpha)(KLUContainer space, int32_t with_alpha, KLUContainer* out);
  // Indexed: the base's family; separations and DeviceN: the alternate's.
  int32_t (*GetBaseFamily)(KLUContainer space);
  // New reference for the caller, null for a device space.
  KLUError (*GetProfile)(KLUContainer space, KLUContainer* out);
  // Minimum and maximum of each component.
  KLUError (*GetRange)(KLUContainer space, float* min_max, uint32_t count);
  // The container getters below hand out the space's own reference: a holder
  // adds its own.
  KLUError (*GetBaseCs)(KLUContainer space, KLUContainer* out);
  KLUError (*GetUCR)(KLUContainer space, KLUContainer* out);
  KLUError (*GetBG)(KLUContainer space, KLUContainer* out);
  // 1 when a non-zero overprint mode applies to the space's colours: the
  // CMYK process spaces.
  KLUError (*GetOPM)(KLUContainer space, int32_t* out);
  KLUError (*ConvertOneColor)(KLUContainer space, const float* in, KLUContainer destination,
                              float* out);
  KLUError (*ConvertColors)(KLUContainer space, const float* in, uint32_t count,
                            KLUContainer destination, float* out);
  // ConvertColors with each colour at its own place: `in_stride` and
  // `out_stride` floats apart (at least the spaces' components), under the
  // rendering intent given.
  KLUError (*ConvertLocColors)(KLUContainer space, const float* in, uint32_t in_stride,
                               uint32_t count, KLUContainer destination, float* out,
                               uint32_t out_stride, int32_t intent);
  // A calibrated space's profile is kept even where the colour options name
  // another: the flag it was made with.
  int32_t (*GetDontSwapProfile)(KLUContainer space);
  int32_t (*GetNoSameFamilyConversion)(KLUContainer space);
  KLUError (*GetIndexedTable)(KLUContainer space, const uint8_t** table);
  KLUError (*GetIndexedNumEntries)(KLUContainer space, int32_t* out);
  KLUError (*GetIndexedNumComps)(KLUContainer space, int32_t* out);
  KLUError (*GetIndexedEncoding)(KLUContainer space, int32_t* out);
  KLUError (*GetAltColors)(KLUContainer space, float* out, uint32_t count);
  KLUError (*GetInkSolidity)(KLUContainer space, float* out);
  int32_t (*GetSeparationIsSpotColor)(KLUContainer space);
  KLUError (*GetTintTransform)(KLUContainer space, KLUContainer* out);
  // The name stays valid while the space lives.
  KLUError (*GetDeviceNColorant)(KLUContainer space, int32_t index, const char** name);
  KLUContainer (*GetCsList)(KLUContainer space);
  KLUError (*GetNChannelCsList)(KLUContainer space, KLUContainer* out);
  // The DeviceN space that defines an NChannel space (a DeviceN space
  // defines itself); the space's own reference.
  KLUError (*GetNChannelDef)(KLUContainer space, KLUContainer* out);
  int32_t (*NumProcessComponents)(KLUContainer space);
  int32_t (*NumSpotComponents)(KLUContainer space);
  int32_t (*HasFullSetOfProcessComponents)(KLUContainer space);
  int32_t (*WillBehaveAsNChannel)(KLUContainer space);
  // Never reused while the process runs; 0 for no space.
  uint64_t (*GetUniqueID)(KLUContainer space);
  int32_t (*ColorSpaceEqual)(KLUContainer space, KLUContainer other);
  // A space of one colour component sampled `entries` times over its range
  // (an indexed space: entries 0, 1, ...), as colours of `destination`:
  // `entries` times its components.
  KLUError (*FillColorTab)(KLUContainer space, KLUContainer destination, uint32_t entries,
                           float* table);
  // For each colorant of `sub_space`, the index of the same colorant among
  // `space`'s components, or -1. Process spaces name theirs "Gray", "Red",
  // "Green", "Blue", "Cyan", "Magenta", "Yellow", "Black", "L", "a", "b".
  KLUError (*GetSubSpaceChannels)(KLUContainer space, KLUContainer sub_space, int32_t* channels,
                                  uint32_t count);
};

struct VRXNewColorSpaceListProcs {
  KLUError (*NewColorSpaceList)(KLUContainer* out, int32_t capacity);
};

struct VRXColorSpaceListProcs {
  KLUError (*AddColorSpace)(KLUContainer list, KLUContainer space);
  int32_t (*GetNumColorSpaces)(KLUContainer list);
  // The list's own reference.
  KLUError (*GetNthColorSpace)(KLUContainer list, int32_t index, KLUContainer* out);
};

// Rendering intents of a conversion record.
inline constexpr int32_t kVRXIntentPerceptual = 0;
inline constexpr int32_t kVRXIntentRelative = 1;
inline constexpr int32_t kVRXIntentSaturation = 2;
inline constexpr int32_t kVRXIntentAbsolute = 3;

struct VRXNewColorConvertInfoProcs {
  KLUError (*NewColorConvertInfo)(KLUContainer* out, KLUContainer source, KLUContainer destination,
                                  KLUContainer options, int32_t intent);
};

struct VRXColorConvertInfoProcs {
  KLUError (*ConvertColors)(KLUContainer info, const float* in, uint32_t count, float* out);
  KLUError (*GetConvertData)(KLUContainer info, KLUContainer* options, int32_t* intent);
  KLUError (*GetSrcColorSpace)(KLUContainer info, KLUContainer* out);
  KLUError (*GetDstColorSpace)(KLUContainer info, KLUContainer* out);
};

struct VRXNewDictionaryProcs {
  KLUError (*NewDictionary)(KLUContainer* out);
};

// A value's reference procedures, given to Set with the value.
extern "C" using DQEValueProc = void(*)(uintptr_t value);

// Dictionary values are pointer-sized: a container value is the container.
struct DQEConstDictionaryProcs {
  KLUError (*Clone)(KLUContainer* out, KLUContainer dictionary);
  KLUError (*CopyEntries)(KLUContainer to, KLUContainer from);
  KLUError (*Get)(uintptr_t* value, KLUContainer dictionary, KLUStringAtom key);
};
struct DQEDictionaryProcs {
  KLUError (*Set)(KLUContainer dictionary, KLUStringAtom key, uintptr_t value, DQEValueProc add_ref,
                  DQEValueProc release);
};
