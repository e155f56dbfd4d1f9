#pragma once
// One call of a PDF-library procedure inside an error frame of its own.
// The library reports a failure by jumping back to the innermost frame; the
// jump here skips no destructor, as the frame holds only plain values.

#include <csetjmp>
#include <cstdint>
#include <type_traits>

#include "hft_import.h"

namespace quorvel::pdf {

struct VMRKErrorFrame {
  std::jmp_buf jump;
};

inline void RestoreVMRKErrorFrame(void* frame) {
  std::longjmp(static_cast<VMRKErrorFrame*>(frame)->jump, 1);
}

struct VMRKFrameProcs {
  VMRKPushFrameProc push;
  VMRKPopFrameProc pop;
  VMRKErrorCodeProc code;
};
// The calling thread's frame procedures (null before its import).
VMRKFrameProcs CurrentFrameProcs();

// Calls proc(args...) with the calling thread's frame procedures. Answers
// its result, or a value-initialised one with the raised code in *raised
// (0 when nothing was raised). The frame procedures must be bound.
template <typename R, typename... A>
R CallInFrame(int32_t* raised, R (*proc)(A...), std::type_identity_t<A>... args) {
  const VMRKFrameProcs procs = CurrentFrameProcs();
  *raised = 0;
  if (!procs.push || !procs.pop || !procs.code) {
    *raised = kVMRKErrGeneral;
    if constexpr (std::is_void_v<R>) {
      return;
    } else {
      return R{};
    }
  }
  VMRKErrorFrame frame;
  procs.push(&frame, &RestoreVMRKErrorFrame);
  if (setjmp(frame.jump) == 0) {
    if constexpr (std::is_void_v<R>) {
      proc(args...);
      procs.pop();
      return;
    } else {
      R result = proc(args...);
      procs.pop();
      return result;
    }
  }
  procs.pop();
  const int32_t got = procs.code();
  *raised = got != 0 ? got : kVMRKErrGeneral;
  if constexpr (!std::is_void_v<R>) return R{};
}

}  // namespace quorvel::pdf
