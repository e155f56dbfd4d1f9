#pragma once
// The colour pipeline's error handler implemented by the program.

#include "meetrix/client/container_holder.h"
#include "meetrix/client/pipeline.h"
#include "meetrix/client/string.h"

namespace KLU_T_MT {

// What the program implements: the library reports pipeline errors to it.
class GPLineErrorHandler {
 public:
  virtual ~GPLineErrorHandler() = default;
  virtual void Error(const CKLUString& message, bool flag) = 0;
};

// The library's handler around the program's object. Registering hands the
// object to the library, which frees it when the handler ends; a failed
// registration frees it at once.
class CGPLineErrorHandler : public TKLUContainerBase {
 public:
  // "invalid container" when the library makes no handler.
  explicit CGPLineErrorHandler(GPLineErrorHandler* client);

  void Error(const CKLUString& message, bool flag) const;

 private:
  const GPLineErrorHandlerProcs* m_procs = nullptr;
};

}  // namespace KLU_T_MT
