#pragma once
// Calls into the PDF library from the program's layer: each inside its own
// error frame, a raise there leaving as PdfLibraryError.

#include <csetjmp>
#include <type_traits>

#include "hft_import.h"
#include "pdf_layer.h"

namespace quorvel::pdf::detail {

// One library call inside an error frame. Nothing here needs destroying, so
// the library's jump back skips no destructor; the raise leaves as an
// exception once the frame is closed.
struct ErrorFrame {
  std::jmp_buf jump;
};

inline void RestoreFrame(void* frame) {
  std::longjmp(static_cast<ErrorFrame*>(frame)->jump, 1);
}

template <typename Fn>
inline Fn Need(VMRKTableIndex table, size_t slot) {
  Fn fn = Slot<Fn>(table, slot);
  if (!fn) throw PdfLibraryError(kVMRKErrGeneral);
  return fn;
}

template <typename R, typename... A>
R Protected(R (*proc)(A...), std::type_identity_t<A>... args) {
  if (!proc) throw PdfLibraryError(kVMRKErrGeneral);
  const auto push = Need<VMRKPushFrameProc>(kVMRKCore, 2);
  const auto pop = Need<VMRKPopFrameProc>(kVMRKCore, 3);
  const auto code = Need<VMRKErrorCodeProc>(kVMRKCore, 4);
  ErrorFrame frame;
  push(&frame, &RestoreFrame);
  if (setjmp(frame.jump) == 0) {
    if constexpr (std::is_void_v<R>) {
      proc(args...);
      pop();
      return;
    } else {
      R result = proc(args...);
      pop();
      return result;
    }
  }
  pop();
  const auto message = Slot<VMRKErrorMessageProc>(kVMRKCore, 15);
  throw PdfLibraryError(code(), message ? message() : "");
}

template <typename Fn, typename... A>
auto Call(VMRKTableIndex table, size_t slot, A... args) {
  return Protected(Need<Fn>(table, slot), args...);
}

inline VMRKAtom AtomOf(const char* text) {
  return Call<VMRKAtomFromStringProc>(kVMRKCore, 5, text);
}
}  // namespace quorvel::pdf::detail
