#pragma once
// The two shapes of the graphics wrappers added with functions, paths and
// the display graph: a reference with the object's static table, and a
// reference alone.

#include <utility>

#include "meetrix/client/base_tables.h"
#include "meetrix/client/errors.h"

namespace KLU_T_MT {

namespace wrapper_detail {

// A reference for a wrapper; null is an empty wrapper.
inline KLUContainer Referenced(KLUContainer container) {
  if (container && !KLUContainers().AddRef(container)) ThrowKLUErrorNamed("invalid container");
  return container;
}

inline void Release(KLUContainer container) noexcept {
  if (container) KLUContainers().Release(container);
}

}  // namespace wrapper_detail

// One reference of a container and, when it holds one, the object's static
// table (`StaticTable` is the table's global).
template <typename ProcTable, auto& StaticTable>
class TVRXTableWrapper {
 public:
  TVRXTableWrapper() = default;
  // Adds a reference unless the container is null.
  explicit TVRXTableWrapper(KLUContainer container)
      : container(wrapper_detail::Referenced(container)) {
    BindProcs();
  }
  // Adds a reference unless `adopt` is set or the container is null.
  TVRXTableWrapper(KLUContainer container, bool adopt)
      : container(adopt ? container : wrapper_detail::Referenced(container)) {
    BindProcs();
  }
  TVRXTableWrapper(const TVRXTableWrapper& other)
      : container(wrapper_detail::Referenced(other.container)), procs(other.procs) {}
  // The new reference first, so assigning a wrapper to itself keeps it.
  TVRXTableWrapper& operator=(const TVRXTableWrapper& other) {
    KLUContainer next = wrapper_detail::Referenced(other.container);
    wrapper_detail::Release(std::exchange(container, next));
    procs = other.procs;
    return *this;
  }
  ~TVRXTableWrapper() { wrapper_detail::Release(container); }

  KLUContainer GetContainer() const { return container; }
  const ProcTable* Procs() const { return procs; }

 protected:
  // The table a method calls through; an empty wrapper or an unbound table
  // raises instead of calling through null.
  const ProcTable& Table() const {
    if (!procs) ThrowMissingInterface();
    return *procs;
  }

  KLUContainer container = nullptr;
  const ProcTable* procs = nullptr;

 private:
  // A table that raises while binding leaves nothing held.
  void BindProcs() {
    if (!container) return;
    try {
      procs = StaticTable.Get();
    } catch (...) {
      wrapper_detail::Release(std::exchange(container, nullptr));
      throw;
    }
  }
};

// One reference of a container, without a table.
class CVRXContainerHolder {
 public:
  CVRXContainerHolder() = default;
  // Adds a reference unless `adopt` is set or the container is null; a
  // refused reference raises "invalid container" and holds nothing.
  CVRXContainerHolder(KLUContainer container, bool adopt)
      : container(adopt ? container : wrapper_detail::Referenced(container)) {}
  // Stores the container as it comes.
  explicit CVRXContainerHolder(KLUContainer container) noexcept : container(container) {}
  CVRXContainerHolder(const CVRXContainerHolder& other)
      : container(wrapper_detail::Referenced(other.container)) {}
  CVRXContainerHolder& operator=(const CVRXContainerHolder& other) {
    KLUContainer next = wrapper_detail::Referenced(other.container);
    wrapper_detail::Release(std::exchange(container, next));
    return *this;
  }
  ~CVRXContainerHolder() { wrapper_detail::Release(container); }

  KLUContainer GetContainer() const { return container; }

 private:
  KLUContainer container = nullptr;
};

}  // namespace KLU_T_MT
