#pragma once
// What the font library's procedure files share: its errors, string atoms
// and the guard that turns an exception into the library's error.

#include <array>
#include <new>
#include <string>
#include <string_view>

#include "meetrix/engine/pdf.h"
#include "meetrix/klu/names.h"
#include "meetrix/klu/types.h"

namespace fontivar {

// An error of the base library with the message; null only when the base
// library cannot make one.
KLUError MakeError(const std::string& message);
// The base library's out-of-memory error.
KLUError OutOfMemory();

inline KLUError NoResult(const char* procedure) {
  return MakeError(std::string(procedure) + ": no result");
}

// A new string atom with the caller's reference; bad_alloc when none.
KLUStringAtom NewAtom(const std::string& text);

// Drops the caller's reference of an atom; null is ignored.
void ReleaseAtom(KLUStringAtom atom);

// Runs a procedure's body; an exception becomes the library's error.
template <typename Body>
KLUError Guard(const char* procedure, Body&& body) {
  try {
    return body();
  } catch (const meetrix::engine::EngineError& e) {
    return MakeError(std::string(procedure) + ": " + e.what());
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  } catch (...) {
    return MakeError(std::string(procedure) + ": failed");
  }
}

// Puts `fn` in every slot of `slots` whose method is `method`.
template <size_t N, typename Fn>
void SetSlot(std::array<KLUProcAddr, N>& slots, const KLUInterfaceNames& names,
             std::string_view method, Fn fn) {
  for (size_t i = 0; i < names.count; ++i) {
    if (std::string_view(names.pairs[i].method) == method) {
      slots[i] = reinterpret_cast<KLUProcAddr>(fn);
    }
  }
}

}  // namespace fontivar
