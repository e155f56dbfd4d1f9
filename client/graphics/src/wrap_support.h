#pragma once
// What every graphics wrapper does with the containers it holds and the
// statuses the library answers.

#include "meetrix/client/base_tables.h"
#include "meetrix/client/errors.h"

namespace KLU_T_MT::graphics_detail {

inline void Check(KLUError error) {
  if (error) ThrowKLUError(error);
}

// A reference for a wrapper built from a container; a null container is an
// empty wrapper.
inline KLUContainer Referenced(KLUContainer container) {
  if (container && !KLUContainers().AddRef(container)) ThrowKLUErrorNamed("invalid container");
  return container;
}

// As above, but a wrapper that cannot be empty: null is invalid too.
inline KLUContainer ReferencedRequired(KLUContainer container) {
  if (!KLUContainers().AddRef(container)) ThrowKLUErrorNamed("invalid container");
  return container;
}

inline void Release(KLUContainer container) {
  if (container) KLUContainers().Release(container);
}

// A factory call: the cleared output first, a failure status raised; the
// output as the procedure gave it.
template <typename Proc, typename... A>
KLUContainer Make(Proc proc, A... args) {
  KLUContainer out = nullptr;
  Check(proc(&out, args...));
  return out;
}

}  // namespace KLU_T_MT::graphics_detail
