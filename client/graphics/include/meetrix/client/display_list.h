#pragma once
// A recorded drawing of the graphics library, held by one reference.

#include "meetrix/client/static_table.h"
#include "meetrix/klu/procs.h"
#include "meetrix/vrx/display_list_names.h"
#include "meetrix/vrx/display_list_procs.h"

namespace KLU_T_MT {

using VRXDisplayListTable = TKLUStaticTable<VRXDisplayListProcs, vrx_names::kDisplayList>;
extern VRXDisplayListTable g_VRXDisplayListTable;

class CVRXDisplayList {
 public:
  CVRXDisplayList() = default;
  // Wraps a list with a reference of its own (none for null); raises
  // "invalid container" when the reference is refused.
  explicit CVRXDisplayList(KLUContainer container);
  CVRXDisplayList(const CVRXDisplayList& other);
  CVRXDisplayList& operator=(const CVRXDisplayList& other);
  ~CVRXDisplayList();

  KLUContainer GetContainer() const { return container; }
  const VRXDisplayListProcs* Procs() const { return procs; }

 private:
  KLUContainer container = nullptr;
  const VRXDisplayListProcs* procs = nullptr;
};

}  // namespace KLU_T_MT
