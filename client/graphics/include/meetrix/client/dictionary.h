#pragma once
// The colour-conversion option keys and the graphics library's dictionaries.

#include <atomic>
#include <cstdint>
#include <string>

#include "meetrix/client/color.h"
#include "meetrix/client/lazy_terminate.h"
#include "meetrix/client/vtab.h"

namespace KLU_T_MT {

struct const_DQEDictionaryTraits {
  using proctable_type = DQEConstDictionaryProcs;
};
struct DQEDictionaryTraits {
  using proctable_type = DQEDictionaryProcs;
};
template <>
struct KLUVTabNames<DQEConstDictionaryProcs> {
  static constexpr const KLUMethodSetNames& kNames = vrx_names::kConstDictionary;
};
template <>
struct KLUVTabNames<DQEDictionaryProcs> {
  static constexpr const KLUMethodSetNames& kNames = vrx_names::kDictionary;
};

using VRXNewDictionaryTable = TKLUStaticTable<VRXNewDictionaryProcs, vrx_names::kNewDictionary>;
extern VRXNewDictionaryTable g_VRXNewDictionaryTable;

// Forward to the base library's container AddRef and Release, for values
// a dictionary keeps referenced.
extern "C" void KLUContainerAddRefProc(uintptr_t value);
extern "C" void KLUContainerReleaseProc(uintptr_t value);

class VRX_CCO_keys : public LazyTerminate {
 public:
  struct Entry {
    KLUStringAtom atom = nullptr;
    const char* text = nullptr;
  };
  static constexpr int kCount = 28;
  static VRX_CCO_keys& Get();

  VRX_CCO_keys();
  ~VRX_CCO_keys() override;
  bool Initialize() override;
  void Terminate() override;
  void Reset() override;
  const Entry& operator[](int index) const { return m_entries[index]; }
  static const char* KeyText(int index);

 private:
  Entry m_entries[kCount];
};

class CVRXNewDictionary {
 public:
  static bool Init();
  static KLUContainer NewDictionary();

 private:
  static std::atomic<const VRXNewDictionaryProcs*> s_procs;
};

class CDQEDictionary {
 public:
  // Takes the container without adding a reference.
  explicit CDQEDictionary(KLUContainer container);
  // Adds a reference.
  CDQEDictionary(KLUContainer container, bool add_ref);
  CDQEDictionary(const CDQEDictionary& other);
  CDQEDictionary& operator=(const CDQEDictionary&) = delete;
  virtual ~CDQEDictionary();

  KLUContainer GetContainer() const { return container; }
  uintptr_t Get(const VRX_CCO_keys::Entry& key) const;
  // Family 0 gray, 1 RGB, 2 CMYK, 3 Lab; above 3 an empty profile.
  CVRXColorProfile GetDefaultProfile(int32_t family) const;

 protected:
  CDQEDictionary() = default;
  KLUContainer container = nullptr;
  const DQEConstDictionaryProcs* constProcs = nullptr;
};

class CVRXDictionary : public CDQEDictionary {
 public:
  CVRXDictionary();
  explicit CVRXDictionary(KLUContainer container);
  CVRXDictionary(const CVRXDictionary& other);
  CVRXDictionary& operator=(const CVRXDictionary& other);

  void Set(const VRX_CCO_keys::Entry& key, uintptr_t value, DQEValueProc add_ref,
           DQEValueProc release);
  void SetDefaultProfile(int32_t family, const CVRXColorProfile& profile);
  void SetUseNewellBlending();

 private:
  void Bind(bool fresh);
  const DQEDictionaryProcs* setProcs = nullptr;
};

// The options of one conversion: default RGB, gray and CMYK profiles and
// Newell blending.
CVRXDictionary BuildColorOptions(const CVRXColorProfile& rgb, const CVRXColorProfile& gray,
                                 const CVRXColorProfile& cmyk);

}  // namespace KLU_T_MT
