/*
 * Lays out the function table through which callers reach the colour engine, with the handles,
 * statuses and constants its calls use. A typical path makes a profile from a buffer or a code,
 * combines profiles with MakeColorTransform, then runs pixels through ApplyTransform or
 * ApplyGeneral. Profile lists and strings serve to enumerate and name profiles. A member's
 * position is the contract, so slots without a settled shape still hold their place as
 * ZUOUntypedProc.
 */
#pragma once
// Procedure shapes of "ZUOInterface2", in slot order. Every procedure returns
// a status, 0 on success, and delivers results through out-parameters.
// Handles are reference-counted: each one handed out carries a reference that
// the receiver gives back with the matching UnReference procedure.

#include <cstdint>

// These records stay incomplete here, so a caller can hold and pass a handle but not read or copy
// what it points to. Separate types let the compiler reject a transform passed where a profile is
// expected.
struct ZUOProfileRec;
struct ZUOProfileListRec;
struct ZUOStringRec;
struct ZUOTransformRec;
using ZUOProfile = ZUOProfileRec*;
using ZUOProfileList = ZUOProfileListRec*;
using ZUOString = ZUOStringRec*;
using ZUOTransform = ZUOTransformRec*;

// Statuses.
inline constexpr int32_t kZUOOk = 0;
// Failures are positive, so a test for a negative status would miss them; compare with kZUOOk
// instead.
inline constexpr int32_t kZUOBadArgument = 1;
inline constexpr int32_t kZUOBadProfile = 2;
inline constexpr int32_t kZUOOutOfMemory = 3;
inline constexpr int32_t kZUONotImplemented = 4;
inline constexpr int32_t kZUONotFound = 5;
inline constexpr int32_t kZUONotStarted = 6;
inline constexpr int32_t kZUOBufferTooSmall = 7;

// A four-character code as a 32-bit value, first character most significant.
constexpr uint32_t ZUOCode(const char (&text)[5]) {
  // Each character goes through uint8_t first, so one above 0x7F is not sign-extended over its
  // neighbours, and is widened to 32 bits before the shift. "RGB " gives 0x52474220. The parameter
  // takes exactly four characters and the terminating null, so "RGB" without its trailing space
  // does not compile.
  return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
         (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

// Rendering intents of MakeColorTransform.
inline constexpr uint32_t kZUOIntentPerceptual = 0;
// The four intents have the same numbers as the kVRXIntent constants, but are unsigned: a negative
// int32_t intent converted to this type becomes a very large value.
inline constexpr uint32_t kZUOIntentRelative = 1;
inline constexpr uint32_t kZUOIntentSaturation = 2;
inline constexpr uint32_t kZUOIntentAbsolute = 3;
// MakeColorTransform flag: black-point compensation.
inline constexpr uint32_t kZUOBlackPointCompensation = 1;

extern "C" {
// A procedure whose shape no caller relies on yet; the engine answers
// kZUONotImplemented.
using ZUOUntypedProc = int32_t (*)();
}

// Calls go through a member's offset, so inserting, removing or reordering members makes callers
// and engine disagree about every later slot. To give an untyped slot its real shape, change its
// type in place.
struct ZUOInterface2Procs {
  ZUOUntypedProc DefaultCallbacks;
  ZUOUntypedProc Initialize;
  ZUOUntypedProc InitializeEx;
  ZUOUntypedProc Terminate;
  ZUOUntypedProc GetOption;
  ZUOUntypedProc SetOption;
  ZUOUntypedProc SetPathToDirectCallExternalCMM;
  ZUOUntypedProc GetDirectExternalCMMPath;
  ZUOUntypedProc PurgeCaches;
  int32_t (*BuildDatabase)(void* reserved1, void* reserved2);
  ZUOUntypedProc SetBuildDatabaseUserPrefs;
  // The list is a handle of its own: release it with UnReferenceProfileList, apart from anything
  // obtained from its items.
  int32_t (*MakeProfileList)(ZUOProfileList* out, uint32_t code);
  int32_t (*ReferenceProfileList)(ZUOProfileList list);
  int32_t (*UnReferenceProfileList)(ZUOProfileList list);
  int32_t (*ProfileListCount)(ZUOProfileList list, uint32_t* count);
  // Each description is a new string reference, so a loop over the list has to call
  // UnReferenceString once per item, after reading the text with StringASCII.
  int32_t (*ProfileListItemDescription)(ZUOProfileList list, uint32_t index, ZUOString* out);
  int32_t (*ProfileListItemCode)(ZUOProfileList list, uint32_t index, uint32_t* code);
  ZUOUntypedProc ProfileFromDescription;
  int32_t (*ProfileFromCode)(ZUOProfile* out, uint32_t code);
  ZUOUntypedProc OutputToInputCode;
  ZUOUntypedProc EngineCount;
  ZUOUntypedProc EngineInfo;
  ZUOUntypedProc SetEngine;
  ZUOUntypedProc ProfilesMatch;
  ZUOUntypedProc QueryProfile;
  ZUOUntypedProc MonitorProfile;
  ZUOUntypedProc MainMonitorProfile;
  int32_t (*MakeBufferProfile)(ZUOProfile* out, const void* data, uint32_t size);
  ZUOUntypedProc MakeRAMProfile;
  ZUOUntypedProc ValidateProfileHeader;
  ZUOUntypedProc MakeROMProfile;
  int32_t (*ReferenceProfile)(ZUOProfile profile);
  int32_t (*UnReferenceProfile)(ZUOProfile profile);
  int32_t (*ProfileSize)(ZUOProfile profile, uint32_t* size);
  // Call ProfileSize first to learn how large a buffer to allocate, then pass that size here.
  int32_t (*ProfileData)(ZUOProfile profile, void* buffer, uint32_t size);
  ZUOUntypedProc ProfileInputCapable;
  ZUOUntypedProc ProfileOutputCapable;
  int32_t (*ProfileColorSpace)(ZUOProfile profile, uint32_t* space);
  ZUOUntypedProc ProfileIntent;
  ZUOUntypedProc SetProfileIntent;
  int32_t (*ProfileDescription)(ZUOProfile profile, ZUOString* out);
  ZUOUntypedProc ProfilesEqual;
  ZUOUntypedProc ProfileFileName;
  ZUOUntypedProc ProfileCopyright;
  ZUOUntypedProc ProfileHeader;
  ZUOUntypedProc ProfileTagInfo;
  ZUOUntypedProc ProfileCopyData;
  ZUOUntypedProc SetProfileTag;
  int32_t (*MakeString)(ZUOString* out, const char* text);
  int32_t (*ReferenceString)(ZUOString string);
  int32_t (*UnReferenceString)(ZUOString string);
  // The two lengths run in opposite directions: `length` is written by the call, while `size`
  // tells it how much room `buffer` has.
  int32_t (*StringASCII)(ZUOString string, char* buffer, uint32_t* length, uint32_t size);
  ZUOUntypedProc StringUnicode;
  // One intent and one set of flags cover the whole array of `count` profiles; they can't be
  // chosen per profile. Pass 0 or kZUOBlackPointCompensation as `flags`.
  int32_t (*MakeColorTransform)(ZUOTransform* out, const ZUOProfile* profiles, uint32_t count,
                                uint32_t intent, uint32_t flags);
  ZUOUntypedProc MakeGamutTest;
  int32_t (*ReferenceTransform)(ZUOTransform transform);
  int32_t (*UnReferenceTransform)(ZUOTransform transform);
  ZUOUntypedProc LoadTransform;
  ZUOUntypedProc UnloadTransform;
  int32_t (*TransformColorSpaces)(ZUOTransform transform, uint32_t* source, uint32_t* destination);
  // Use these counts to size the ApplyGeneral buffers: with 3 source and 4 destination components,
  // 10 pixels take 30 floats in and 40 out.
  int32_t (*TransformComponents)(ZUOTransform transform, uint32_t* source, uint32_t* destination);
  // `pixels` counts whole pixels, not bytes, here and in ApplyGeneral, which takes floats instead
  // of bytes.
  int32_t (*ApplyTransform)(ZUOTransform transform, const uint8_t* source, uint8_t* destination,
                            uint32_t pixels);
  int32_t (*ApplyGeneral)(ZUOTransform transform, const float* source, float* destination,
                          uint32_t pixels);
  // From here to the end of the table the slots are untyped. Calling one with arguments through
  // its present type does not compile, and casting it to a guessed shape is undefined behaviour if
  // the guess is wrong.
  ZUOUntypedProc ApplyTransformTS;
  ZUOUntypedProc ApplyGeneralTS;
  ZUOUntypedProc ConcatTransforms;
  ZUOUntypedProc MergeTransforms;
  ZUOUntypedProc OptimizeTransform;
  ZUOUntypedProc MakeCompressXYZ;
  ZUOUntypedProc MakeExtractChannel;
  ZUOUntypedProc MakeSubsetChannels;
  ZUOUntypedProc MakeSpotMixerXYZ;
  ZUOUntypedProc MakeAlphaMixerXYZ;
  ZUOUntypedProc MakeCheckerMixerXYZ;
  ZUOUntypedProc MakeNOPTransform;
  ZUOUntypedProc MakeTableTransform;
  ZUOUntypedProc MakeHDRTransform;
  ZUOUntypedProc MakeCalRGB;
  ZUOUntypedProc ExtractCalRGB;
  ZUOUntypedProc MakeSimpleRGB;
  ZUOUntypedProc ExtractSimpleRGB;
  ZUOUntypedProc MakeCalGray;
  ZUOUntypedProc ExtractCalGray;
  ZUOUntypedProc MakeCalBlack;
  ZUOUntypedProc ExtractCalBlack;
  ZUOUntypedProc MakeCalLab;
  ZUOUntypedProc ExtractCalLab;
  ZUOUntypedProc MakeCalCMYK;
  ZUOUntypedProc MakeCallbackCMYK;
  ZUOUntypedProc MakeCalCSA;
  ZUOUntypedProc ExtractCSA;
  ZUOUntypedProc ExtractCRD;
  ZUOUntypedProc MakeSettings;
  ZUOUntypedProc ReferenceSettings;
  ZUOUntypedProc UnReferenceSettings;
  ZUOUntypedProc GetSettingsProfile;
  ZUOUntypedProc SetSettingsProfile;
  ZUOUntypedProc GetSettingsString;
  ZUOUntypedProc SetSettingsString;
  ZUOUntypedProc GetSettingsUnsigned32;
  ZUOUntypedProc SetSettingsUnsigned32;
  ZUOUntypedProc LoadSettings;
  ZUOUntypedProc SaveSettings;
  ZUOUntypedProc MakePresetList;
  ZUOUntypedProc ReferencePresetList;
  ZUOUntypedProc UnReferencePresetList;
  ZUOUntypedProc PresetListCount;
  ZUOUntypedProc PresetListItemFile;
  ZUOUntypedProc PresetFileToName;
  ZUOUntypedProc PresetDirectory;
  ZUOUntypedProc GetZUOGlobals;
  ZUOUntypedProc MakeNullWhiteXYZ;
  ZUOUntypedProc MakeTintMixerXYZ;
  ZUOUntypedProc ProfilesEquivalent;
  ZUOUntypedProc SetProfileHeader;
  ZUOUntypedProc StringLocalized;
  ZUOUntypedProc FindDirectory;
  ZUOUntypedProc QueryTransform;
  ZUOUntypedProc ProfileID;
  ZUOUntypedProc ProfileFromID;
  ZUOUntypedProc RestrictJPEG2000;
  ZUOUntypedProc RestrictV2Profile;
  ZUOUntypedProc ProfileFromJPXLabParams;
  ZUOUntypedProc MakeDPX;
  ZUOUntypedProc ProfileColorants;
  ZUOUntypedProc RegisterApplication;
  ZUOUntypedProc UnRegisterApplication;
  ZUOUntypedProc GetCentralConfigState;
  ZUOUntypedProc SetColorWorkflow;
  ZUOUntypedProc GetColorWorkflow;
  ZUOUntypedProc ApplicationCount;
  ZUOUntypedProc GetApplications;
  ZUOUntypedProc MakeCDMP;
  ZUOUntypedProc ProfileOverRange;
  ZUOUntypedProc MakeLinearRGB;
  ZUOUntypedProc MakePrinterProfileList;
  ZUOUntypedProc ExtractGamma;
  ZUOUntypedProc FindDirectoryU;
  ZUOUntypedProc LoadSettingsU;
  ZUOUntypedProc SaveSettingsU;
  ZUOUntypedProc PresetListItemFileAndNameU;
  ZUOUntypedProc GetColorWorkflowU;
  ZUOUntypedProc SetColorWorkflowU;
  ZUOUntypedProc MonitorProfileN;
  ZUOUntypedProc MakeStringUTF8;
  ZUOUntypedProc MakeStringUTF16;
  ZUOUntypedProc StringUTF8;
  ZUOUntypedProc StringUTF16;
  ZUOUntypedProc MakeDeviceLinkFromLUT;
  // New procedures go after this one, which leaves the existing offsets unchanged. A table filled
  // by an engine built before such an addition ends here, so reading the new slot from it would
  // run past its end.
  ZUOUntypedProc MakeDeviceLinkFromLUTBuffer;
};
