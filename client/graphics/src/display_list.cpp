/*
 * Wraps display lists, display-list ports, data sources and device paths behind C++ objects that
 * hold library handles. The two factory classes share one pattern: Init fetches the procedure
 * table, a lambda calls the library with an output slot, and MadeBy checks the status and wraps
 * the new handle. Without a table the factories return an empty holder instead of throwing.
 */
#include "meetrix/client/display_list.h"

#include <utility>

#include "meetrix/client/errors.h"
#include "wrap_support.h"

namespace KLU_T_MT {

using graphics_detail::Check;
using graphics_detail::Referenced;
using graphics_detail::ReferencedRequired;
using graphics_detail::Release;

VRXDisplayListTable g_VRXDisplayListTable;
VRXDisplayListPortTable g_VRXDisplayListPortTable;
VRXNewDataSourceTable g_VRXNewDataSourceTable;
VRXDataSourceTable g_VRXDataSourceTable;
VRXNewDevicePathTable g_VRXNewDevicePathTable;
VRXDevicePathTable g_VRXDevicePathTable;
std::atomic<const VRXNewDataSourceProcs*> CVRXNewDataSource::s_procs{nullptr};
std::atomic<const VRXNewDevicePathProcs*> CVRXNewDevicePath::s_procs{nullptr};

CVRXDisplayList::CVRXDisplayList(KLUContainer from)
    : container(Referenced(from)), procs(g_VRXDisplayListTable.Get()) {}

// The list handle the port answers with is treated as borrowed: it goes through Referenced before
// being stored, to match the Release in the destructor. The status is checked first, so a failed
// call leaves nothing to undo.
CVRXDisplayList::CVRXDisplayList(const CVRXDisplayListPort& port) {
  KLUContainer list = nullptr;
  Check(port.DisplayListProcs()->GetDisplayList(port.GetContainer(), &list));
  container = Referenced(list);
  procs = g_VRXDisplayListTable.Get();
}

CVRXDisplayList::CVRXDisplayList(const CVRXDisplayList& other)
    : container(Referenced(other.container)), procs(other.procs) {}

// The incoming handle is referenced before the old one is released, so assigning an object to
// itself does not drop the last reference in between.
CVRXDisplayList& CVRXDisplayList::operator=(const CVRXDisplayList& other) {
  KLUContainer next = Referenced(other.container);
  Release(std::exchange(container, next));
  procs = other.procs;
  return *this;
}

CVRXDisplayList::~CVRXDisplayList() {
  Release(container);
}

CVRXDisplayListPort::CVRXDisplayListPort(KLUContainer from) : CVRXPort(from) {
  displayListPortProcs = g_VRXDisplayListPortTable.Get();
  // The base part is complete by now and will be destroyed when the throw leaves, so container is
  // emptied along with the release to keep it from being released twice.
  if (!displayListPortProcs) {
    Release(std::exchange(container, nullptr));
    ThrowKLUErrorNamed("invalid container");
  }
}

namespace {
template <typename Holder, typename Call>
Holder MadeBy(Call&& call) {
  // Checked before it is wrapped, so a holder is not built from a failed call. The adopt tag marks
  // the handle as one the holder takes over from the factory.
  KLUContainer out = nullptr;
  Check(call(&out));
  return Holder(out, kKLUAdopt);
}
}  // namespace

// Runs before each factory call below and stores the table again, so the lambdas can load s_procs
// knowing it was found non-null.
bool CVRXNewDataSource::Init() {
  s_procs = g_VRXNewDataSourceTable.Get();
  return s_procs != nullptr;
}

// The library's procedure takes the output slot first, ahead of the arguments listed here; the
// other factories below follow the same order.
CVRXDataSource CVRXNewDataSource::NewSampleFunctionDataSource(KLUContainer source, int32_t b) {
  if (!Init()) return {};
  return MadeBy<CVRXDataSource>([&](KLUContainer* out) {
    return s_procs.load()->NewSampleFunctionDataSource(out, source, b);
  });
}

CVRXDataSource CVRXNewDataSource::NewStreamMeshDataSource(KLUContainer stream, int32_t b, int32_t c,
                                                          int32_t d, int32_t e, int32_t f,
                                                          int32_t g) {
  if (!Init()) return {};
  return MadeBy<CVRXDataSource>([&](KLUContainer* out) {
    return s_procs.load()->NewStreamMeshDataSource(out, stream, b, c, d, e, f, g);
  });
}

CVRXDataSource CVRXNewDataSource::NewFloatStreamMeshDataSource(KLUContainer stream) {
  if (!Init()) return {};
  return MadeBy<CVRXDataSource>(
      [&](KLUContainer* out) { return s_procs.load()->NewFloatStreamMeshDataSource(out, stream); });
}

CVRXDataSource CVRXNewDataSource::NewFloatArrayMeshDataSource(KLUContainer array) {
  if (!Init()) return {};
  return MadeBy<CVRXDataSource>(
      [&](KLUContainer* out) { return s_procs.load()->NewFloatArrayMeshDataSource(out, array); });
}

CVRXDataSource CVRXNewDataSource::NewBitArrayMeshDataSource(KLUContainer array, int32_t b,
                                                            int32_t c, int32_t d, int32_t e,
                                                            int32_t f, int32_t g) {
  if (!Init()) return {};
  return MadeBy<CVRXDataSource>([&](KLUContainer* out) {
    return s_procs.load()->NewBitArrayMeshDataSource(out, array, b, c, d, e, f, g);
  });
}

bool CVRXNewDevicePath::Init() {
  s_procs = g_VRXNewDevicePathTable.Get();
  return s_procs != nullptr;
}

CVRXDevicePath CVRXNewDevicePath::NewPathPoints(const VRXPathBuffer& path, int32_t a, int32_t b,
                                                int32_t c, int32_t d, int32_t e) {
  if (!Init()) return {};
  // The count is in elements, not bytes: a first_end four elements past first gives 4, and an
  // empty range gives 0. Note that path.second goes to the library ahead of path.first.
  const auto count = static_cast<int32_t>(path.first_end - path.first);
  return MadeBy<CVRXDevicePath>([&](KLUContainer* out) {
    return s_procs.load()->NewPathPoints(out, count, path.second, path.first, a, b, c, d, e);
  });
}

CVRXDevicePath CVRXNewDevicePath::NewPathPath(KLUContainer path, int32_t b, int32_t c, int32_t d,
                                              int32_t e) {
  if (!Init()) return {};
  return MadeBy<CVRXDevicePath>(
      [&](KLUContainer* out) { return s_procs.load()->NewPathPath(out, path, b, c, d, e); });
}

}  // namespace KLU_T_MT
