#pragma once
// Progress objects of the base library.

#include "meetrix/klu/types.h"

namespace KLU_T_MT {

// The null progress: a progress the libraries may call, which ignores every
// report. Raises "couldn't construct CKLUProgress" when it cannot be made.
class CKLUProgress {
 public:
  CKLUProgress();
  CKLUProgress(const CKLUProgress&) = delete;
  CKLUProgress& operator=(const CKLUProgress&) = delete;
  ~CKLUProgress();
  KLUProgress Handle() const noexcept { return m_progress; }

 private:
  KLUProgress m_progress = nullptr;
};

// A progress implemented by the program; deleted by the library when its last
// reference goes.
class CKLUClientProgress {
 public:
  virtual ~CKLUClientProgress() = default;
  // false asks the caller to stop.
  virtual bool Update(int32_t a, int32_t b, int32_t c) = 0;
};

// The progress handle (one reference, for the caller), or null when the
// table cannot be loaded; the object is deleted then.
KLUProgress NewClientProgress(CKLUClientProgress* object);

}  // namespace KLU_T_MT
