#pragma once
// Wrappers over the graphics library's colour profiles, colour spaces, space
// lists and conversion records, and the factories that make them. A wrapper
// owns one reference of its container; a factory whose table cannot be bound
// answers a null container.

#include <cstdint>

#include "meetrix/client/static_table.h"
#include "meetrix/vrx/names.h"
#include "meetrix/vrx/procs.h"

namespace KLU_T_MT {

using VRXNewColorProfileTable =
    TKLUStaticTable<VRXNewColorProfileProcs, vrx_names::kNewColorProfile>;
using VRXColorProfileTable = TKLUStaticTable<VRXColorProfileProcs, vrx_names::kColorProfile>;
using VRXNewColorSpaceTable = TKLUStaticTable<VRXNewColorSpaceProcs, vrx_names::kNewColorSpace>;
using VRXColorSpaceTable = TKLUStaticTable<VRXColorSpaceProcs, vrx_names::kColorSpace>;
using VRXNewColorSpaceListTable =
    TKLUStaticTable<VRXNewColorSpaceListProcs, vrx_names::kNewColorSpaceList>;
using VRXColorSpaceListTable = TKLUStaticTable<VRXColorSpaceListProcs, vrx_names::kColorSpaceList>;
using VRXNewColorConvertInfoTable =
    TKLUStaticTable<VRXNewColorConvertInfoProcs, vrx_names::kNewColorConvertInfo>;
using VRXColorConvertInfoTable =
    TKLUStaticTable<VRXColorConvertInfoProcs, vrx_names::kColorConvertInfo>;
extern VRXNewColorProfileTable g_VRXNewColorProfileTable;
extern VRXColorProfileTable g_VRXColorProfileTable;
extern VRXNewColorSpaceTable g_VRXNewColorSpaceTable;
extern VRXColorSpaceTable g_VRXColorSpaceTable;
extern VRXNewColorSpaceListTable g_VRXNewColorSpaceListTable;
extern VRXColorSpaceListTable g_VRXColorSpaceListTable;
extern VRXNewColorConvertInfoTable g_VRXNewColorConvertInfoTable;
// The conversion record's wrapper holds no table; callers that convert
// through a record bind this one.
extern VRXColorConvertInfoTable g_VRXColorConvertInfoTable;

class CVRXColorProfile;
class CVRXColorSpace;
class CVRXColorSpaceList;
class CKLUSharedBuff;

class CVRXNewColorProfile {
 public:
  static bool Init();
  // A profile over a colour engine profile; the library keeps its own
  // reference of the engine handle.
  static KLUContainer NewICCProfile(ZUOProfile profile);
  // Calibrated profiles from a white point and the family's calibration
  // (meetrix/vrx/procs.h); the flag asks for black-point compensation.
  static KLUContainer NewRGBProfile(const float* white_point, const float* calibration, bool bpc,
                                    int32_t intent);
  static KLUContainer NewGrayProfile(const float* white_point, const float* calibration, bool bpc,
                                     int32_t intent);
  static KLUContainer NewCMYKProfile(const float* white_point, const float* calibration, bool bpc,
                                     int32_t intent);
  static KLUContainer NewLabProfile(const float* white_point, const float* calibration, bool bpc,
                                    int32_t intent);
  // The bytes of an ICC profile; `family` is the one expected (-1: any).
  static KLUContainer NewICCProfileFromData(int32_t family, const CKLUSharedBuff& data, bool bpc,
                                            int32_t intent);
  static KLUContainer NewProfileSequence(const CVRXColorProfile& first,
                                         const CVRXColorProfile& second, bool bpc);
  static KLUContainer NewProfileSequenceTransform(const CVRXColorProfile& first,
                                                  const CVRXColorProfile& second, int32_t intent);

 private:
  static std::atomic<const VRXNewColorProfileProcs*> s_procs;
};

class CVRXNewColorSpace {
 public:
  static bool Init();
  // Option 3 when the flag is set, else 2.
  static KLUContainer NewBaseColorSpace(int32_t family, bool flag);
  static KLUContainer NewCalColorSpace(const CVRXColorProfile& profile, bool flag);
  // UCR and BG are function containers (null: identity); options 4 for the
  // first flag plus 8 for the second.
  static KLUContainer NewUcrBgColorSpace(int32_t a, KLUContainer ucr, KLUContainer bg,
                                         bool remove_undercolour, bool generate_black);
  static KLUContainer NewSeparationColorSpace(const char* colorant, const CVRXColorSpace& alternate,
                                              const float* full_tint, bool spot,
                                              bool no_same_family, float solidity);
  static KLUContainer NewSeparation2ColorSpace(const char* colorant,
                                               const CVRXColorSpace& alternate,
                                               KLUContainer tint_transform, bool spot,
                                               bool no_same_family, float solidity);
  static KLUContainer NewSeparation3ColorSpace(const CVRXColorSpace& devicen, int32_t colorant,
                                               bool spot);
  static KLUContainer NewDeviceNColorSpace(const char* const* colorants,
                                           const CVRXColorSpace& alternate,
                                           KLUContainer tint_transform,
                                           const CVRXColorSpaceList& colorant_spaces,
                                           bool no_same_family);
  static KLUContainer NewDeviceNColorSpace(const char* const* colorants,
                                           const CVRXColorSpace& alternate,
                                           KLUContainer tint_transform, bool no_same_family);
  static KLUContainer NewNChannelColorSpace(const CVRXColorSpace& devicen, bool flag);
  static KLUContainer NewIndexedColorSpace(const CVRXColorSpace& base, const uint8_t* table,
                                           int32_t entries, int32_t entry_size, int32_t encoding);

 private:
  static std::atomic<const VRXNewColorSpaceProcs*> s_procs;
};

class CVRXNewColorSpaceList {
 public:
  static bool Init();
  static KLUContainer NewColorSpaceList(int32_t capacity);

 private:
  static std::atomic<const VRXNewColorSpaceListProcs*> s_procs;
};

class CVRXNewColorConvertInfo {
 public:
  static bool Init();
  static KLUContainer NewColorConvertInfo(KLUContainer source, KLUContainer destination,
                                          KLUContainer options, int32_t intent);

 private:
  static std::atomic<const VRXNewColorConvertInfoProcs*> s_procs;
};

class CVRXColorProfile {
 public:
  CVRXColorProfile() = default;
  // From a colour engine handle: the new container is taken as it comes.
  explicit CVRXColorProfile(ZUOProfile engine_profile);
  // From a container: one reference added (null gives an empty wrapper).
  explicit CVRXColorProfile(KLUContainer container);
  CVRXColorProfile(KLUContainer container, bool adopt);
  CVRXColorProfile(const CVRXColorProfile& other);
  CVRXColorProfile& operator=(const CVRXColorProfile& other);
  ~CVRXColorProfile();

  KLUContainer GetContainer() const { return container; }
  const VRXColorProfileProcs* Procs() const { return procs; }
  int32_t GetColorSpaceFamily() const;
  int32_t GetNumComponents() const;
  int32_t GetIntent() const;
  bool GetBPC() const;
  // 1 for a single profile.
  int32_t GetSequenceLength() const;
  // The profile's saved ICC bytes, valid while the profile lives.
  void GetICCProfileData(const void** data, uint32_t* size) const;

 private:
  KLUContainer container = nullptr;
  const VRXColorProfileProcs* procs = nullptr;
};

class CVRXColorSpaceList {
 public:
  CVRXColorSpaceList() = default;
  explicit CVRXColorSpaceList(KLUContainer container);
  CVRXColorSpaceList(const CVRXColorSpaceList& other) : CVRXColorSpaceList(other.container) {}
  CVRXColorSpaceList& operator=(KLUContainer other);
  CVRXColorSpaceList& operator=(const CVRXColorSpaceList& other);
  ~CVRXColorSpaceList();
  KLUContainer GetContainer() const { return container; }
  const VRXColorSpaceListProcs* Procs() const { return procs; }

 private:
  KLUContainer container = nullptr;
  const VRXColorSpaceListProcs* procs = nullptr;
};

class CVRXColorSpace {
 public:
  CVRXColorSpace() = default;
  // Base space of a family.
  CVRXColorSpace(int32_t family, bool flag);
  // Calibrated space of a profile.
  CVRXColorSpace(const CVRXColorProfile& profile, bool flag);
  // Indexed space over a base space.
  CVRXColorSpace(const CVRXColorSpace& base, const uint8_t* table, int32_t entries,
                 int32_t entry_size, int32_t encoding);
  explicit CVRXColorSpace(KLUContainer container);
  CVRXColorSpace(KLUContainer container, bool adopt);
  CVRXColorSpace(const CVRXColorSpace& other);
  CVRXColorSpace& operator=(const CVRXColorSpace& other);
  ~CVRXColorSpace();

  KLUContainer GetContainer() const { return container; }
  const VRXColorSpaceProcs* Procs() const { return procs; }
  int32_t GetFamily() const;
  int32_t NumComponents() const;
  CVRXColorSpaceList GetCsList() const;
  CVRXColorSpaceList GetNChannelCsList() const;
  bool HasNChannelCsList() const;
  // The space's profile, empty for a device space.
  CVRXColorProfile GetProfile() const;
  // One colour into the destination space.
  void ConvertOneColor(const float* in, const CVRXColorSpace& destination, float* out) const;

 private:
  void BindProcs();
  KLUContainer container = nullptr;
  const VRXColorSpaceProcs* procs = nullptr;
};

class CVRXColorConvertInfo {
 public:
  CVRXColorConvertInfo(KLUContainer container, bool adopt);
  CVRXColorConvertInfo(const CVRXColorConvertInfo&) = delete;
  CVRXColorConvertInfo& operator=(const CVRXColorConvertInfo&) = delete;
  ~CVRXColorConvertInfo();
  KLUContainer GetContainer() const { return container; }

 private:
  KLUContainer container = nullptr;
};

}  // namespace KLU_T_MT
