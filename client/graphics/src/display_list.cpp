#include "meetrix/client/display_list.h"

#include <utility>

#include "wrap_support.h"

namespace KLU_T_MT {

using graphics_detail::Referenced;
using graphics_detail::Release;

VRXDisplayListTable g_VRXDisplayListTable;

CVRXDisplayList::CVRXDisplayList(KLUContainer from)
    : container(Referenced(from)), procs(g_VRXDisplayListTable.Get()) {}

CVRXDisplayList::CVRXDisplayList(const CVRXDisplayList& other)
    : container(Referenced(other.container)), procs(other.procs) {}

CVRXDisplayList& CVRXDisplayList::operator=(const CVRXDisplayList& other) {
  KLUContainer next = Referenced(other.container);
  Release(std::exchange(container, next));
  procs = other.procs;
  return *this;
}

CVRXDisplayList::~CVRXDisplayList() {
  Release(container);
}

}  // namespace KLU_T_MT
