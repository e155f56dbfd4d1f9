#pragma once
// A shared buffer of the base library.

#include <cstdint>

#include "meetrix/klu/types.h"

namespace KLU_T_MT {

class CKLUSharedBuff {
 public:
  CKLUSharedBuff() noexcept = default;
  // A buffer of `size` bytes; raises "Missing Interface" without the table and
  // "bad allocation" when the library cannot make it.
  explicit CKLUSharedBuff(uint32_t size);
  // An empty buffer with room for `capacity` bytes.
  static CKLUSharedBuff WithCapacity(uint32_t capacity);
  // Takes a reference of an existing buffer.
  explicit CKLUSharedBuff(KLUSharedBuff handle);
  CKLUSharedBuff(const CKLUSharedBuff& other) noexcept;
  CKLUSharedBuff& operator=(const CKLUSharedBuff& other) noexcept;
  ~CKLUSharedBuff();

  KLUSharedBuff Handle() const noexcept { return m_buffer; }
  uint8_t* Data() const noexcept { return static_cast<uint8_t*>(m_data); }
  uint8_t* DataAt(uint32_t offset) const noexcept { return Data() + offset; }
  uint32_t Size() const noexcept { return m_size; }

 private:
  CKLUSharedBuff(uint32_t size, uint32_t capacity);

  KLUSharedBuff m_buffer = nullptr;
  void* m_data = nullptr;
  uint32_t m_size = 0;
};

}  // namespace KLU_T_MT
