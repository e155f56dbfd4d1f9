#pragma once
// Objects whose memory comes from the base library's allocation procedures.

#include <cstddef>

namespace KLU_T_MT {

class CKLUClientBase {
 public:
  // Raises std::bad_alloc ("bad allocation") when the base library has no
  // memory left.
  static void* operator new(size_t size);
  static void operator delete(void* block) noexcept;
  // The same two operations as plain callbacks, for libraries that take
  // memory procedures.
  static void* Alloc(size_t size);
  static void Free(void* block) noexcept;
};

class CKLUClientBasePMT : public CKLUClientBase {};

// A block of the base library's memory, freed when the holder goes; size 0
// holds no block.
class CKLUMemBlock {
 public:
  explicit CKLUMemBlock(size_t size);
  ~CKLUMemBlock();
  CKLUMemBlock(const CKLUMemBlock&) = delete;
  CKLUMemBlock& operator=(const CKLUMemBlock&) = delete;
  void* Get() const { return m_block; }
  size_t Size() const { return m_size; }
  void* Detach();

 private:
  void* m_block = nullptr;
  size_t m_size = 0;
};

}  // namespace KLU_T_MT
