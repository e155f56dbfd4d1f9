#pragma once
// A string atom of the base library with its text.

#include <cstdint>
#include <utility>

#include "meetrix/client/container_holder.h"
#include "meetrix/klu/types.h"

namespace KLU_T_MT {

class CKLUString {
 public:
  CKLUString() noexcept = default;
  // Raises "bad allocation" when the atom cannot be made.
  explicit CKLUString(const char* text);
  // Adds a reference unless the atom is adopted.
  explicit CKLUString(KLUStringAtom atom);
  CKLUString(KLUStringAtom atom, KLUAdopt) noexcept;
  CKLUString(const CKLUString& other) noexcept;
  CKLUString(CKLUString&& other) noexcept
      : m_atom(std::exchange(other.m_atom, nullptr)),
        m_text(std::exchange(other.m_text, nullptr)) {}
  CKLUString& operator=(const CKLUString& other) noexcept;
  CKLUString& operator=(CKLUString&& other) noexcept;
  ~CKLUString();

  // The two texts joined into a new atom; a null text counts as empty.
  static CKLUString Join(const char* first, const char* second);
  // "0x" and eight lowercase hexadecimal digits.
  static CKLUString FromNumber(uint32_t value);

  KLUStringAtom Atom() const noexcept { return m_atom; }
  const char* Text() const noexcept { return m_text; }

 private:
  KLUStringAtom m_atom = nullptr;
  const char* m_text = nullptr;
};

}  // namespace KLU_T_MT
