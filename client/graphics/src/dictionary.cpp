/*
 * Keeps a fixed set of colour-option names as string atoms and wraps the library's dictionaries
 * that are read and written with those atoms. VRX_CCO_keys is one shared table, and Initialize
 * must have filled it before an entry's atom is of use to Get or Set. CDQEDictionary reads through
 * a procedure table found for its container, and CVRXDictionary adds a second table for writing.
 * BuildColorOptions runs the whole path: a new container, bound to its tables, then filled with
 * three profiles and one switch.
 */
#include "meetrix/client/dictionary.h"

#include <utility>

#include "meetrix/client/base_tables.h"
#include "meetrix/client/errors.h"
#include "wrap_support.h"

namespace KLU_T_MT {

using graphics_detail::Check;

namespace {

// A name's position is its key number. kInitOrder, kFamilyKey, kNewellBlendingKey and the bare
// numbers in BuildColorOptions rely on it, so inserting a name means renumbering those.
const char* const kKeyTexts[VRX_CCO_keys::kCount] = {
    "VRXCCODefaultGrayProfile",
    "VRXCCODefaultLabProfile",
    "VRXCCODefaultRGBProfile",
    "VRXCCODefaultCMYKProfile",
    "VRXCCOPromoteDeviceGrayToSeparationBlack",
    "VRXCCOPromoteDeviceNUndefinedColorants",
    "VRXCCOPromoteDeviceNUndefinedProcess",
    "VRXCCOPromoteSpotOnlyToNChannel",
    "VRXCCOPromoteNoneToSynthesizedSpot",
    "VRXCCOUseNewellBlending",
    "VRXCCOProfilePolicy",
    "VRXCCODICProfilePolicy",
    "VRXCCODisableSameCsColorConv",
    "VRXCCOFastColorTransform",
    "VRXCCOOPPMixingRenderIntent",
    "VRXCCOOPPMixingBPC",
    "VRXCCOPreserveBlack",
    "VRXCCOInkList",
    "VRXCCOPreservePrimariesK",
    "VRXCCOPreservePrimariesCMYK",
    "VRXCCOMapGrayToK",
    "VRXCCOKeltoSpotPrintingSpecializations",
    "VRXCCOBlendingGrayProfile",
    "VRXCCOBlendingRGBProfile",
    "VRXCCOBlendingCMYKProfile",
    "VRXCCOXClrGrayProfile",
    "VRXCCOXClrRGBProfile",
    "VRXCCOXClrCMYKProfile",
};

// The order the atoms are made in.
constexpr int kInitOrder[VRX_CCO_keys::kCount] = {4,  5,  6,  7,  8,  0,  1,  2,  3,  9,
                                                  10, 11, 12, 13, 14, 15, 16, 18, 19, 20,
                                                  17, 21, 22, 23, 24, 25, 26, 27};

// Key entry of a colour family: gray, RGB, CMYK, Lab.
constexpr int kFamilyKey[4] = {0, 2, 3, 1};
constexpr int kNewellBlendingKey = 9;

TDelVTabList<DQEConstDictionaryProcs> g_constDictionaryList{KLUStaticOrder::kConstDQEDictionary};
TDelVTabList<DQEDictionaryProcs> g_dictionaryList{KLUStaticOrder::kDQEDictionary};

}  // namespace

extern "C" void KLUContainerAddRefProc(uintptr_t value) {
  KLUContainers().AddRef(reinterpret_cast<KLUContainer>(value));
}

extern "C" void KLUContainerReleaseProc(uintptr_t value) {
  KLUContainers().Release(reinterpret_cast<KLUContainer>(value));
}

// The local static is built on the first call, so another static initialiser that asks early still
// gets a constructed object.
VRX_CCO_keys& VRX_CCO_keys::Get() {
  static VRX_CCO_keys keys;
  return keys;
}

// Made at static initialisation, so the keys join the terminate list before
// the client starts.
[[maybe_unused]] static VRX_CCO_keys& g_keys = VRX_CCO_keys::Get();

VRX_CCO_keys::VRX_CCO_keys() : LazyTerminate(KLUStaticOrder::kVRXCCOKeys) {}

// Forgets the atoms without deleting them; giving them back is Terminate's work, which has to come
// first.
VRX_CCO_keys::~VRX_CCO_keys() {
  Reset();
}

const char* VRX_CCO_keys::KeyText(int index) {
  return kKeyTexts[index];
}

// Can run again on a filled table: the new atom is stored before the old one is deleted. A failed
// allocation stops midway and leaves the entries already visited in kInitOrder filled.
bool VRX_CCO_keys::Initialize() {
  const KLUStringProcs& strings = KLUStrings();
  for (int index : kInitOrder) {
    KLUStringAtom atom = strings.NewStringAtom(kKeyTexts[index]);
    if (!atom) ThrowBadAlloc();
    const char* text = strings.GetCString(atom);
    KLUStringAtom old = std::exchange(m_entries[index].atom, atom);
    m_entries[index].text = text;
    if (old) strings.DeleteStringAtom(old);
  }
  return true;
}

// Clears an entry before deleting its atom, so a second call finds null atoms and does nothing.
void VRX_CCO_keys::Terminate() {
  for (Entry& entry : m_entries) {
    KLUStringAtom atom = std::exchange(entry.atom, nullptr);
    entry.text = nullptr;
    if (atom) KLUStrings().DeleteStringAtom(atom);
  }
}

void VRX_CCO_keys::Reset() {
  for (Entry& entry : m_entries) entry = Entry{};
}

VRXNewDictionaryTable g_VRXNewDictionaryTable;
std::atomic<const VRXNewDictionaryProcs*> CVRXNewDictionary::s_procs{nullptr};

// Looks the table up on each call and overwrites the shared pointer, so an earlier success is not
// relied on.
bool CVRXNewDictionary::Init() {
  s_procs = g_VRXNewDictionaryTable.Get();
  return s_procs != nullptr;
}

KLUContainer CVRXNewDictionary::NewDictionary() {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(s_procs.load()->NewDictionary(&out));
  return out;
}

// Takes over the caller's reference: none is added here, yet the destructor releases one. For a
// borrowed handle use the two-argument form with true.
CDQEDictionary::CDQEDictionary(KLUContainer from) {
  constProcs = reinterpret_cast<const DQEConstDictionaryProcs*>(g_constDictionaryList.Find(from));
  container = from;
}

CDQEDictionary::CDQEDictionary(KLUContainer from, bool add_ref) {
  constProcs = reinterpret_cast<const DQEConstDictionaryProcs*>(g_constDictionaryList.Find(from));
  if (add_ref && !KLUContainers().AddRef(from)) ThrowKLUErrorNamed("invalid container");
  container = from;
}

// If AddRef fails, the throw leaves the constructor, so the destructor does not run and the
// uncounted handle is not released.
CDQEDictionary::CDQEDictionary(const CDQEDictionary& other)
    : container(other.container), constProcs(other.constProcs) {
  if (container && !KLUContainers().AddRef(container)) ThrowKLUErrorNamed("invalid container");
}

CDQEDictionary::~CDQEDictionary() {
  if (container) KLUContainers().Release(container);
}

uintptr_t CDQEDictionary::Get(const VRX_CCO_keys::Entry& key) const {
  uintptr_t value = 0;
  Check(constProcs->Get(&value, container, key.atom));
  return value;
}

// Family 1 maps to key 2, VRXCCODefaultRGBProfile, and family 3 to key 1, the Lab name. A number
// outside 0 to 3 gives an empty profile without a lookup.
CVRXColorProfile CDQEDictionary::GetDefaultProfile(int32_t family) const {
  if (family < 0 || family > 3) return CVRXColorProfile();
  const uintptr_t value = Get(VRX_CCO_keys::Get()[kFamilyKey[family]]);
  return CVRXColorProfile(reinterpret_cast<KLUContainer>(value));
}

// A fresh container is still unowned until our reference: if binding fails
// before it, nobody else would free it.
void CVRXDictionary::Bind(bool fresh) {
  bool owned = false;
  try {
    constProcs =
        reinterpret_cast<const DQEConstDictionaryProcs*>(g_constDictionaryList.Find(container));
    if (!KLUContainers().AddRef(container)) ThrowKLUErrorNamed("invalid container");
    owned = true;
    setProcs = reinterpret_cast<const DQEDictionaryProcs*>(g_dictionaryList.Find(container));
  } catch (...) {
    if (owned) {
      KLUContainers().Release(container);
    } else if (fresh && container) {
      KLUContainers().DeleteUnownedContainer(container);
    }
    // The base part is already built when a constructor calls Bind, so its destructor runs after
    // the rethrow and would release a handle left here a second time.
    container = nullptr;
    throw;
  }
}

CVRXDictionary::CVRXDictionary() {
  container = CVRXNewDictionary::NewDictionary();
  Bind(true);
}

// Bind adds a reference, unlike CDQEDictionary(from), so the caller keeps its own and must still
// release it.
CVRXDictionary::CVRXDictionary(KLUContainer from) {
  container = from;
  Bind(false);
}

CVRXDictionary::CVRXDictionary(const CVRXDictionary& other)
    : CDQEDictionary(other), setProcs(other.setProcs) {}

// The new reference is taken before the old one is dropped, so self-assignment holds: a count of 1
// goes to 2 and back to 1. If AddRef fails, this object is unchanged.
CVRXDictionary& CVRXDictionary::operator=(const CVRXDictionary& other) {
  if (other.container && !KLUContainers().AddRef(other.container)) {
    ThrowKLUErrorNamed("invalid container");
  }
  KLUContainer old = std::exchange(container, other.container);
  if (old) KLUContainers().Release(old);
  constProcs = other.constProcs;
  setProcs = other.setProcs;
  return *this;
}

void CVRXDictionary::Set(const VRX_CCO_keys::Entry& key, uintptr_t value, DQEValueProc add_ref,
                         DQEValueProc release) {
  Check(setProcs->Set(container, key.atom, value, add_ref, release));
}

void CVRXDictionary::SetDefaultProfile(int32_t family, const CVRXColorProfile& profile) {
  if (family < 0 || family > 3) return;
  Set(VRX_CCO_keys::Get()[kFamilyKey[family]], reinterpret_cast<uintptr_t>(profile.GetContainer()),
      &KLUContainerAddRefProc, &KLUContainerReleaseProc);
}

// The value is a plain 1, not a container, so no reference callbacks go with it.
void CVRXDictionary::SetUseNewellBlending() {
  Set(VRX_CCO_keys::Get()[kNewellBlendingKey], 1, nullptr, nullptr);
}

CVRXDictionary BuildColorOptions(const CVRXColorProfile& rgb, const CVRXColorProfile& gray,
                                 const CVRXColorProfile& cmyk) {
  CVRXDictionary options;
  const VRX_CCO_keys& keys = VRX_CCO_keys::Get();
  // Keys 2, 0 and 3 are the default RGB, gray and CMYK profiles; key 1, the Lab profile, is left
  // unset.
  const auto set = [&](int key, const CVRXColorProfile& profile) {
    options.Set(keys[key], reinterpret_cast<uintptr_t>(profile.GetContainer()),
                &KLUContainerAddRefProc, &KLUContainerReleaseProc);
  };
  set(2, rgb);
  set(0, gray);
  set(3, cmyk);
  options.SetUseNewellBlending();
  return options;
}

}  // namespace KLU_T_MT
