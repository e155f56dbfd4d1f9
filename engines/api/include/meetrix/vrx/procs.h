#pragma once
// Procedure shapes of the graphics library's colour interfaces, in slot order
// (meetrix/vrx/names.h). Procedures that can fail return an error handle;
// GetFamily, NumComponents and GetCsList return their value directly.

#include "meetrix/klu/procs.h"
#include "meetrix/zuo/procs.h"

struct VRXNewColorProfileProcs {
  KLUUntypedProc NewRGBProfile;
  KLUUntypedProc NewGrayProfile;
  KLUUntypedProc NewCMYKProfile;
  KLUUntypedProc NewLabProfile;
  KLUUntypedProc NewICCProfileFromData;
  KLUError (*NewICCProfileV2)(KLUContainer* out, int32_t a, ZUOProfile profile, int32_t c,
                              int32_t d);
  KLUUntypedProc NewProfileSequence;
  KLUUntypedProc NewProfileSequenceTransform;
};

struct VRXColorProfileProcs {
  int32_t (*GetColorSpaceFamily)(KLUContainer profile);
  int32_t (*GetNumComponents)(KLUContainer profile);
  KLUUntypedProc GetIntent;
  KLUUntypedProc GetCalData;
  KLUError (*GetICCProfileData)(KLUContainer profile, const void** data, uint32_t* size);
  KLUUntypedProc GetZUORange;
  KLUUntypedProc GetBPC;
  KLUUntypedProc GetSequenceLength;
  KLUUntypedProc GetNextProfile;
  KLUUntypedProc GetLastProfile;
  KLUUntypedProc GetFirstProfileFamily;
  KLUUntypedProc GetFirstProfileNumComps;
  KLUError (*GetICCProfile)(KLUContainer profile, ZUOProfile* out);
  KLUUntypedProc GetUniqueID;
  KLUUntypedProc AppendTransformBundle;
  KLUUntypedProc GetNumTransformBundles;
  KLUUntypedProc GetTransformBundle;
};

struct VRXNewColorSpaceProcs {
  KLUError (*NewBaseColorSpace)(KLUContainer* out, int32_t family, int32_t options);
  KLUUntypedProc NewUcrBgColorSpace;
  KLUError (*NewCalColorSpace)(KLUContainer* out, KLUContainer profile, int32_t flag);
  KLUUntypedProc NewSeparationColorSpace;
  KLUUntypedProc NewSeparation2ColorSpace;
  KLUUntypedProc NewSeparation3ColorSpace;
  KLUUntypedProc NewDeviceNColorSpace;
  KLUUntypedProc NewNChannelColorSpace;
  KLUUntypedProc NewIndexedColorSpace;
};

struct VRXColorSpaceProcs {
  int32_t (*GetFamily)(KLUContainer space);
  int32_t (*NumComponents)(KLUContainer space);
  KLUUntypedProc NumColorComponents;
  KLUUntypedProc HasAlpha;
  KLUUntypedProc CloneAlpha;
  KLUUntypedProc GetBaseFamily;
  KLUError (*GetProfile)(KLUContainer space, KLUContainer* out);
  KLUUntypedProc GetRange;
  KLUUntypedProc GetBaseCs;
  KLUUntypedProc GetUCR;
  KLUUntypedProc GetBG;
  KLUUntypedProc GetOPM;
  KLUError (*ConvertOneColor)(KLUContainer space, const float* in, KLUContainer destination,
                              float* out);
  KLUUntypedProc ConvertColors;
  KLUUntypedProc ConvertLocColors;
  KLUUntypedProc GetDontSwapProfile;
  KLUUntypedProc GetNoSameFamilyConversion;
  KLUUntypedProc GetIndexedTable;
  KLUUntypedProc GetIndexedNumEntries;
  KLUUntypedProc GetIndexedNumComps;
  KLUUntypedProc GetIndexedEncoding;
  KLUUntypedProc GetAltColors;
  KLUUntypedProc GetInkSolidity;
  KLUUntypedProc GetSeparationIsSpotColor;
  KLUUntypedProc GetTintTransform;
  KLUUntypedProc GetDeviceNColorant;
  KLUContainer (*GetCsList)(KLUContainer space);
  KLUError (*GetNChannelCsList)(KLUContainer space, KLUContainer* out);
  KLUUntypedProc GetNChannelDef;
  KLUUntypedProc NumProcessComponents;
  KLUUntypedProc NumSpotComponents;
  KLUUntypedProc HasFullSetOfProcessComponents;
  KLUUntypedProc WillBehaveAsNChannel;
  KLUUntypedProc GetUniqueID;
  KLUUntypedProc ColorSpaceEqual;
  KLUUntypedProc FillColorTab;
  KLUUntypedProc GetSubSpaceChannels;
};

struct VRXNewColorSpaceListProcs {
  KLUUntypedProc NewColorSpaceList;
};

struct VRXColorSpaceListProcs {
  KLUUntypedProc AddColorSpace;
  KLUUntypedProc GetNumColorSpaces;
  KLUUntypedProc GetNthColorSpace;
};

struct VRXNewColorConvertInfoProcs {
  KLUUntypedProc NewColorConvertInfo;
};

struct VRXColorConvertInfoProcs {
  KLUUntypedProc ConvertColors;
  KLUUntypedProc GetConvertData;
  KLUUntypedProc GetSrcColorSpace;
  KLUUntypedProc GetDstColorSpace;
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
