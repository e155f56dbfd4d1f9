#pragma once
// A recorded drawing of the graphics library, held by one reference.

#include <atomic>

#include "meetrix/client/container_holder.h"
#include "meetrix/client/port.h"
#include "meetrix/client/static_table.h"
#include "meetrix/klu/procs.h"
#include "meetrix/vrx/display_list_names.h"
#include "meetrix/vrx/display_list_procs.h"

namespace KLU_T_MT {

using VRXDisplayListTable = TKLUStaticTable<VRXDisplayListProcs, vrx_names::kDisplayList>;
using VRXDisplayListPortTable =
    TKLUStaticTable<VRXDisplayListPortProcs, vrx_names::kDisplayListPort>;
using VRXNewDataSourceTable = TKLUStaticTable<VRXNewDataSourceProcs, vrx_names::kNewDataSource>;
using VRXDataSourceTable = TKLUStaticTable<VRXDataSourceProcs, vrx_names::kDataSource>;
using VRXNewDevicePathTable = TKLUStaticTable<VRXNewDevicePathProcs, vrx_names::kNewDevicePath>;
using VRXDevicePathTable = TKLUStaticTable<VRXDevicePathProcs, vrx_names::kDevicePath>;
extern VRXDisplayListTable g_VRXDisplayListTable;
extern VRXDisplayListPortTable g_VRXDisplayListPortTable;
extern VRXNewDataSourceTable g_VRXNewDataSourceTable;
extern VRXDataSourceTable g_VRXDataSourceTable;
extern VRXNewDevicePathTable g_VRXNewDevicePathTable;
extern VRXDevicePathTable g_VRXDevicePathTable;

class CVRXDisplayListPort;

class CVRXDisplayList {
 public:
  CVRXDisplayList() = default;
  // Wraps a list with a reference of its own (none for null); raises
  // "invalid container" when the reference is refused.
  explicit CVRXDisplayList(KLUContainer container);
  // The recording of a display-list port.
  explicit CVRXDisplayList(const CVRXDisplayListPort& port);
  CVRXDisplayList(const CVRXDisplayList& other);
  CVRXDisplayList& operator=(const CVRXDisplayList& other);
  ~CVRXDisplayList();

  KLUContainer GetContainer() const { return container; }
  const VRXDisplayListProcs* Procs() const { return procs; }

 private:
  KLUContainer container = nullptr;
  const VRXDisplayListProcs* procs = nullptr;
};

// A port that records what is drawn into it.
class CVRXDisplayListPort : public CVRXPort {
 public:
  // Takes a reference; "invalid container" for a dead or null port.
  explicit CVRXDisplayListPort(KLUContainer container);
  const VRXDisplayListPortProcs* DisplayListProcs() const { return displayListPortProcs; }

 private:
  const VRXDisplayListPortProcs* displayListPortProcs = nullptr;
};

// Sampled-function and mesh data of shadings, and paths in device space:
// holders of one reference each.
class CVRXDataSource {
 public:
  CVRXDataSource() = default;
  explicit CVRXDataSource(KLUContainer container, KLUAdopt) : m_container(container, kKLUAdopt) {}
  KLUContainer GetContainer() const { return m_container.Get(); }

 private:
  TKLUContainerHolder m_container;
};

class CVRXDevicePath {
 public:
  CVRXDevicePath() = default;
  explicit CVRXDevicePath(KLUContainer container, KLUAdopt) : m_container(container, kKLUAdopt) {}
  KLUContainer GetContainer() const { return m_container.Get(); }

 private:
  TKLUContainerHolder m_container;
};

// The factories answer the new object (with the caller's reference), or an
// empty holder when their table cannot be bound; a failure status raises.
class CVRXNewDataSource {
 public:
  static bool Init();
  static CVRXDataSource NewSampleFunctionDataSource(KLUContainer source, int32_t b);
  static CVRXDataSource NewStreamMeshDataSource(KLUContainer stream, int32_t b, int32_t c,
                                                int32_t d, int32_t e, int32_t f, int32_t g);
  static CVRXDataSource NewFloatStreamMeshDataSource(KLUContainer stream);
  static CVRXDataSource NewFloatArrayMeshDataSource(KLUContainer array);
  static CVRXDataSource NewBitArrayMeshDataSource(KLUContainer array, int32_t b, int32_t c,
                                                  int32_t d, int32_t e, int32_t f, int32_t g);

 private:
  static std::atomic<const VRXNewDataSourceProcs*> s_procs;
};

// A path buffer of the caller: the 32-bit point entries and the second
// array that goes with them.
struct VRXPathBuffer {
  const int32_t* first = nullptr;
  const int32_t* first_end = nullptr;
  const void* second = nullptr;
};

class CVRXNewDevicePath {
 public:
  static bool Init();
  static CVRXDevicePath NewPathPoints(const VRXPathBuffer& path, int32_t a, int32_t b, int32_t c,
                                      int32_t d, int32_t e);
  static CVRXDevicePath NewPathPath(KLUContainer path, int32_t b, int32_t c, int32_t d, int32_t e);

 private:
  static std::atomic<const VRXNewDevicePathProcs*> s_procs;
};

}  // namespace KLU_T_MT
