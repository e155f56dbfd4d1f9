/*
 * Creates colour profiles, colour spaces, space lists and conversion infos through the graphics
 * library's procedure tables, and wraps the resulting containers in reference-holding objects. A
 * factory call binds its table, lets the library fill a container that starts null, hands the
 * status to Check and returns the container with a reference for the caller to take over. The
 * wrappers store that reference, or add one to a borrowed container, and drop it in their
 * destructors. Their queries go through a second table kept in procs, and without it most answer a
 * fixed default instead of calling. The factory tables are cached in static atomics shared by the
 * whole process.
 */
#include "meetrix/client/color.h"

#include <utility>

#include "meetrix/client/base_tables.h"
#include "meetrix/client/errors.h"
#include "meetrix/client/shared_buff.h"
#include "wrap_support.h"

namespace KLU_T_MT {

using graphics_detail::Check;
using graphics_detail::Referenced;
using graphics_detail::Release;

// The tables come in pairs: the New ones create objects and are reached through the Init methods
// below, the others serve existing objects and are fetched by the wrappers' constructors. The
// convert info table is the exception, since its wrapper keeps no procs.
VRXNewColorProfileTable g_VRXNewColorProfileTable;
VRXColorProfileTable g_VRXColorProfileTable;
VRXNewColorSpaceTable g_VRXNewColorSpaceTable;
VRXColorSpaceTable g_VRXColorSpaceTable;
VRXNewColorSpaceListTable g_VRXNewColorSpaceListTable;
VRXColorSpaceListTable g_VRXColorSpaceListTable;
VRXNewColorConvertInfoTable g_VRXNewColorConvertInfoTable;
VRXColorConvertInfoTable g_VRXColorConvertInfoTable;

// Constant initialisation makes these null before any constructor of a static object runs. They
// are filled by the matching Init, not at load time.
std::atomic<const VRXNewColorProfileProcs*> CVRXNewColorProfile::s_procs{nullptr};
std::atomic<const VRXNewColorSpaceProcs*> CVRXNewColorSpace::s_procs{nullptr};
std::atomic<const VRXNewColorSpaceListProcs*> CVRXNewColorSpaceList::s_procs{nullptr};
std::atomic<const VRXNewColorConvertInfoProcs*> CVRXNewColorConvertInfo::s_procs{nullptr};

namespace {}  // namespace

// Asks the table again on each call and overwrites the cached pointer, so a table that has gone
// away since the last call turns the cache back to null. The factories therefore call Init every
// time rather than once at startup.
bool CVRXNewColorProfile::Init() {
  s_procs = g_VRXNewColorProfileTable.Get();
  return s_procs != nullptr;
}

// Wraps a profile of the colour engine. The remaining arguments of the V2 procedure are fixed at 0
// here, so callers cannot choose them.
KLUContainer CVRXNewColorProfile::NewICCProfile(ZUOProfile profile) {
  if (!Init()) return nullptr;
  // Starting from null means that a procedure which leaves the output alone yields null, not a
  // stray pointer. The same holds in each factory below.
  KLUContainer out = nullptr;
  Check(s_procs.load()->NewICCProfileV2(&out, 0, profile, 0, 0));
  return out;
}

// The RGB, gray, CMYK and Lab factories share this parameter list and differ only in the procedure
// called. Both float pointers go on without a length or a null test, so the arrays must have the
// size the library expects for that kind of profile.
KLUContainer CVRXNewColorProfile::NewRGBProfile(const float* white_point, const float* calibration,
                                                bool bpc, int32_t intent) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(s_procs.load()->NewRGBProfile(&out, white_point, calibration, bpc ? 1 : 0, intent));
  return out;
}

KLUContainer CVRXNewColorProfile::NewGrayProfile(const float* white_point, const float* calibration,
                                                 bool bpc, int32_t intent) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(s_procs.load()->NewGrayProfile(&out, white_point, calibration, bpc ? 1 : 0, intent));
  return out;
}

KLUContainer CVRXNewColorProfile::NewCMYKProfile(const float* white_point, const float* calibration,
                                                 bool bpc, int32_t intent) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(s_procs.load()->NewCMYKProfile(&out, white_point, calibration, bpc ? 1 : 0, intent));
  return out;
}

KLUContainer CVRXNewColorProfile::NewLabProfile(const float* white_point, const float* calibration,
                                                bool bpc, int32_t intent) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(s_procs.load()->NewLabProfile(&out, white_point, calibration, bpc ? 1 : 0, intent));
  return out;
}

KLUContainer CVRXNewColorProfile::NewICCProfileFromData(int32_t family, const CKLUSharedBuff& data,
                                                        bool bpc, int32_t intent) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  // The library gets the buffer's handle, not a pointer to its bytes. The bool is widened to 1 or
  // 0 because the procedure takes an integer.
  Check(s_procs.load()->NewICCProfileFromData(&out, family, data.Handle(), bpc ? 1 : 0, intent));
  return out;
}

// Joins two profiles in the order given. An empty wrapper contributes a null container, which is
// passed on as it is.
KLUContainer CVRXNewColorProfile::NewProfileSequence(const CVRXColorProfile& first,
                                                     const CVRXColorProfile& second, bool bpc) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(s_procs.load()->NewProfileSequence(&out, first.GetContainer(), second.GetContainer(),
                                           bpc ? 1 : 0));
  return out;
}

// Unlike NewProfileSequence, this passes an intent and no bpc setting.
KLUContainer CVRXNewColorProfile::NewProfileSequenceTransform(const CVRXColorProfile& first,
                                                              const CVRXColorProfile& second,
                                                              int32_t intent) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(s_procs.load()->NewProfileSequenceTransform(&out, first.GetContainer(),
                                                    second.GetContainer(), intent));
  return out;
}

bool CVRXNewColorSpace::Init() {
  s_procs = g_VRXNewColorSpaceTable.Get();
  return s_procs != nullptr;
}

KLUContainer CVRXNewColorSpace::NewBaseColorSpace(int32_t family, bool flag) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  // The flag selects between 3 and 2 here, not between 1 and 0 as in the other factories, so it
  // must not be passed through as a plain bool.
  Check(s_procs.load()->NewBaseColorSpace(&out, family, flag ? 3 : 2));
  return out;
}

KLUContainer CVRXNewColorSpace::NewCalColorSpace(const CVRXColorProfile& profile, bool flag) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(s_procs.load()->NewCalColorSpace(&out, profile.GetContainer(), flag ? 1 : 0));
  return out;
}

KLUContainer CVRXNewColorSpace::NewUcrBgColorSpace(int32_t a, KLUContainer ucr, KLUContainer bg,
                                                   bool remove_undercolour, bool generate_black) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  // Each switch has a bit of its own, so adding them works like a bitwise or: only the first gives
  // 4, only the second 8, both 12, neither 0.
  const int32_t options = (remove_undercolour ? 4 : 0) + (generate_black ? 8 : 0);
  Check(s_procs.load()->NewUcrBgColorSpace(&out, a, ucr, bg, options));
  return out;
}

// The colorant is given by name and its full tint as floats, whose number is not passed.
// NewSeparation2ColorSpace takes a tint transform container in place of the floats.
KLUContainer CVRXNewColorSpace::NewSeparationColorSpace(const char* colorant,
                                                        const CVRXColorSpace& alternate,
                                                        const float* full_tint, bool spot,
                                                        bool no_same_family, float solidity) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(s_procs.load()->NewSeparationColorSpace(&out, colorant, alternate.GetContainer(), full_tint,
                                                spot ? 1 : 0, no_same_family ? 1 : 0, solidity));
  return out;
}

KLUContainer CVRXNewColorSpace::NewSeparation2ColorSpace(const char* colorant,
                                                         const CVRXColorSpace& alternate,
                                                         KLUContainer tint_transform, bool spot,
                                                         bool no_same_family, float solidity) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(s_procs.load()->NewSeparation2ColorSpace(&out, colorant, alternate.GetContainer(),
                                                 tint_transform, spot ? 1 : 0,
                                                 no_same_family ? 1 : 0, solidity));
  return out;
}

// Takes the colorant as a number together with an existing space, so no name, alternate space or
// tint transform is needed.
KLUContainer CVRXNewColorSpace::NewSeparation3ColorSpace(const CVRXColorSpace& devicen,
                                                         int32_t colorant, bool spot) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(s_procs.load()->NewSeparation3ColorSpace(&out, devicen.GetContainer(), colorant,
                                                 spot ? 1 : 0));
  return out;
}

// The array of names travels without a count. An empty colorant_spaces wrapper passes null, which
// makes the same call as the shorter overload below.
KLUContainer CVRXNewColorSpace::NewDeviceNColorSpace(const char* const* colorants,
                                                     const CVRXColorSpace& alternate,
                                                     KLUContainer tint_transform,
                                                     const CVRXColorSpaceList& colorant_spaces,
                                                     bool no_same_family) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(s_procs.load()->NewDeviceNColorSpace(&out, colorants, alternate.GetContainer(),
                                             tint_transform, colorant_spaces.GetContainer(),
                                             no_same_family ? 1 : 0));
  return out;
}

KLUContainer CVRXNewColorSpace::NewDeviceNColorSpace(const char* const* colorants,
                                                     const CVRXColorSpace& alternate,
                                                     KLUContainer tint_transform,
                                                     bool no_same_family) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(s_procs.load()->NewDeviceNColorSpace(&out, colorants, alternate.GetContainer(),
                                             tint_transform, nullptr, no_same_family ? 1 : 0));
  return out;
}

KLUContainer CVRXNewColorSpace::NewNChannelColorSpace(const CVRXColorSpace& devicen, bool flag) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(s_procs.load()->NewNChannelColorSpace(&out, devicen.GetContainer(), flag ? 1 : 0));
  return out;
}

// The entry count and entry size are not checked against the table here, so the caller must make
// sure they describe memory that can be read.
KLUContainer CVRXNewColorSpace::NewIndexedColorSpace(const CVRXColorSpace& base,
                                                     const uint8_t* table, int32_t entries,
                                                     int32_t entry_size, int32_t encoding) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(s_procs.load()->NewIndexedColorSpace(&out, base.GetContainer(), table, entries, entry_size,
                                             encoding));
  return out;
}

bool CVRXNewColorSpaceList::Init() {
  s_procs = g_VRXNewColorSpaceListTable.Get();
  return s_procs != nullptr;
}

KLUContainer CVRXNewColorSpaceList::NewColorSpaceList(int32_t capacity) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(s_procs.load()->NewColorSpaceList(&out, capacity));
  return out;
}

bool CVRXNewColorConvertInfo::Init() {
  s_procs = g_VRXNewColorConvertInfoTable.Get();
  return s_procs != nullptr;
}

// Takes bare containers instead of wrappers and adds no references to them; the caller keeps them
// alive during the call.
KLUContainer CVRXNewColorConvertInfo::NewColorConvertInfo(KLUContainer source,
                                                          KLUContainer destination,
                                                          KLUContainer options, int32_t intent) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(s_procs.load()->NewColorConvertInfo(&out, source, destination, options, intent));
  return out;
}

// The factory's reference becomes the wrapper's own, so none is added. If the factory answers
// null, no table is fetched and the queries fall back to their defaults.
CVRXColorProfile::CVRXColorProfile(ZUOProfile engine_profile)
    : container(CVRXNewColorProfile::NewICCProfile(engine_profile)) {
  if (container) procs = g_VRXColorProfileTable.Get();
}

// For a borrowed container: the caller keeps its reference and the wrapper holds another.
CVRXColorProfile::CVRXColorProfile(KLUContainer from) : container(Referenced(from)) {
  if (container) procs = g_VRXColorProfileTable.Get();
}

// With adopt set, the caller's reference passes to the wrapper and the caller must not release it;
// otherwise this acts like the constructor above.
CVRXColorProfile::CVRXColorProfile(KLUContainer from, bool adopt)
    : container(adopt ? from : Referenced(from)) {
  if (container) procs = g_VRXColorProfileTable.Get();
}

// The copy needs a reference of its own, because both destructors release. The table pointer is
// shared and not fetched again.
CVRXColorProfile::CVRXColorProfile(const CVRXColorProfile& other)
    : container(Referenced(other.container)), procs(other.procs) {}

CVRXColorProfile& CVRXColorProfile::operator=(const CVRXColorProfile& other) {
  // The new reference comes before the old one is dropped. On self-assignment with one reference
  // the count goes from 1 to 2 and back to 1; the other order would reach 0 and destroy the object
  // still in use.
  KLUContainer next = Referenced(other.container);
  Release(std::exchange(container, next));
  procs = other.procs;
  return *this;
}

// Runs for empty wrappers too, so Release has to accept null.
CVRXColorProfile::~CVRXColorProfile() {
  Release(container);
}

// Without a table the answer is -1, while the other numeric queries answer 0.
int32_t CVRXColorProfile::GetColorSpaceFamily() const {
  return procs ? procs->GetColorSpaceFamily(container) : -1;
}

int32_t CVRXColorProfile::GetNumComponents() const {
  return procs ? procs->GetNumComponents(container) : 0;
}

int32_t CVRXColorProfile::GetIntent() const {
  return procs ? procs->GetIntent(container) : 0;
}

bool CVRXColorProfile::GetBPC() const {
  return procs && procs->GetBPC(container) != 0;
}

int32_t CVRXColorProfile::GetSequenceLength() const {
  return procs ? procs->GetSequenceLength(container) : 0;
}

// Both outputs are cleared first, so a caller of an empty wrapper reads null and 0 instead of
// leftovers. Neither pointer may be null.
void CVRXColorProfile::GetICCProfileData(const void** data, uint32_t* size) const {
  *data = nullptr;
  *size = 0;
  if (procs) Check(procs->GetICCProfileData(container, data, size));
}

CVRXColorSpaceList::CVRXColorSpaceList(KLUContainer from) : container(Referenced(from)) {
  if (container) procs = g_VRXColorSpaceListTable.Get();
}

// Assigns a bare container by building a temporary and swapping. When B replaces A, the temporary
// holds B with a new reference, then A after the swap, and its destructor releases A. If the
// constructor raises, this list is unchanged.
CVRXColorSpaceList& CVRXColorSpaceList::operator=(KLUContainer other) {
  CVRXColorSpaceList temporary(other);
  std::swap(container, temporary.container);
  std::swap(procs, temporary.procs);
  return *this;
}

CVRXColorSpaceList& CVRXColorSpaceList::operator=(const CVRXColorSpaceList& other) {
  KLUContainer next = Referenced(other.container);
  Release(std::exchange(container, next));
  procs = other.procs;
  return *this;
}

CVRXColorSpaceList::~CVRXColorSpaceList() {
  Release(container);
}

// Fetches the table without looking at the container, unlike the profile and list wrappers. A
// non-null procs therefore does not tell whether a space is held.
void CVRXColorSpace::BindProcs() {
  procs = g_VRXColorSpaceTable.Get();
}

// This and the next two constructors take over the reference their factory returns, so they must
// not go through Referenced.
CVRXColorSpace::CVRXColorSpace(int32_t family, bool flag)
    : container(CVRXNewColorSpace::NewBaseColorSpace(family, flag)) {
  BindProcs();
}

CVRXColorSpace::CVRXColorSpace(const CVRXColorProfile& profile, bool flag)
    : container(CVRXNewColorSpace::NewCalColorSpace(profile, flag)) {
  BindProcs();
}

CVRXColorSpace::CVRXColorSpace(const CVRXColorSpace& base, const uint8_t* table, int32_t entries,
                               int32_t entry_size, int32_t encoding)
    : container(
          CVRXNewColorSpace::NewIndexedColorSpace(base, table, entries, entry_size, encoding)) {
  BindProcs();
}

CVRXColorSpace::CVRXColorSpace(KLUContainer from) : container(Referenced(from)) {
  BindProcs();
}

CVRXColorSpace::CVRXColorSpace(KLUContainer from, bool adopt)
    : container(adopt ? from : Referenced(from)) {
  BindProcs();
}

CVRXColorSpace::CVRXColorSpace(const CVRXColorSpace& other)
    : container(Referenced(other.container)), procs(other.procs) {}

CVRXColorSpace& CVRXColorSpace::operator=(const CVRXColorSpace& other) {
  KLUContainer next = Referenced(other.container);
  Release(std::exchange(container, next));
  procs = other.procs;
  return *this;
}

CVRXColorSpace::~CVRXColorSpace() {
  Release(container);
}

int32_t CVRXColorSpace::GetFamily() const {
  return procs ? procs->GetFamily(container) : -1;
}

int32_t CVRXColorSpace::NumComponents() const {
  return procs ? procs->NumComponents(container) : 0;
}

CVRXColorSpaceList CVRXColorSpace::GetCsList() const {
  // This procedure returns the container directly and gives no status, so there is nothing to
  // Check. The list wrapper adds its own reference to the answer.
  KLUContainer list = procs ? procs->GetCsList(container) : nullptr;
  return list ? CVRXColorSpaceList(list) : CVRXColorSpaceList();
}

// Here the list comes back through an output and the status goes to Check. An empty wrapper
// results both when the table is missing and when the library gives no list.
CVRXColorSpaceList CVRXColorSpace::GetNChannelCsList() const {
  KLUContainer list = nullptr;
  if (procs) Check(procs->GetNChannelCsList(container, &list));
  return list ? CVRXColorSpaceList(list) : CVRXColorSpaceList();
}

// Makes the same query as GetNChannelCsList but builds no wrapper. A failing status still goes to
// Check, so it is not simply reported as false.
bool CVRXColorSpace::HasNChannelCsList() const {
  KLUContainer list = nullptr;
  if (procs) Check(procs->GetNChannelCsList(container, &list));
  return list != nullptr;
}

CVRXColorProfile CVRXColorSpace::GetProfile() const {
  KLUContainer profile = nullptr;
  if (procs) Check(procs->GetProfile(container, &profile));
  // Adopts the profile without adding a reference. A null profile gives an empty wrapper, which
  // also covers a missing table.
  return CVRXColorProfile(profile, true);
}

void CVRXColorSpace::ConvertOneColor(const float* in, const CVRXColorSpace& destination,
                                     float* out) const {
  // There is no sensible default colour to answer, so a missing table raises here instead of
  // leaving out unwritten.
  if (!procs) ThrowKLUErrorNamed("invalid container");
  Check(procs->ConvertOneColor(container, in, destination.container, out));
}

// Holds the reference alone and fetches no table, so the container is only kept alive here for
// passing on to other calls.
CVRXColorConvertInfo::CVRXColorConvertInfo(KLUContainer from, bool adopt)
    : container(adopt ? from : Referenced(from)) {}

CVRXColorConvertInfo::~CVRXColorConvertInfo() {
  Release(container);
}

}  // namespace KLU_T_MT
