#pragma once
// The PDF library's tables for a test thread, fetched straight from the
// library, and an error frame to catch what a call raises.

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>

#include "meetrix/engines/vmrk.h"

namespace vmrk::testing {

inline VMRKProc RawSlot(const char* table, size_t slot) {
  const VMRKTable core = VMRKGetCoreHFT();
  auto atom = reinterpret_cast<VMRKAtomFromStringProc>(core[5]);
  auto get = reinterpret_cast<VMRKGetTableProc>(core[10]);
  const VMRKTable t = get(atom(table), 0x60000);
  return t ? t[slot] : nullptr;
}

template <typename Fn>
Fn Slot(const char* table, size_t slot) {
  return reinterpret_cast<Fn>(RawSlot(table, slot));
}

inline VMRKAtom AtomOf(const char* text) {
  return Slot<VMRKAtomFromStringProc>("Core", 5)(text);
}

inline const char* AtomName(VMRKAtom atom) {
  return Slot<VMRKAtomGetStringProc>("Core", 7)(atom);
}

struct Frame {
  std::jmp_buf jump;
};

inline void RestoreFrame(void* frame) {
  std::longjmp(static_cast<Frame*>(frame)->jump, 1);
}

// Runs fn(args...) under an error frame; the raised code, or 0. The
// arguments are plain values, so the jump back skips no destructor.
template <typename Fn, typename... A>
int32_t Raised(Fn fn, A... args) {
  Frame frame;
  Slot<VMRKPushFrameProc>("Core", 2)(&frame, &RestoreFrame);
  if (setjmp(frame.jump) == 0) {
    fn(args...);
    Slot<VMRKPopFrameProc>("Core", 3)();
    return 0;
  }
  Slot<VMRKPopFrameProc>("Core", 3)();
  return Slot<VMRKErrorCodeProc>("Core", 4)();
}

}  // namespace vmrk::testing
