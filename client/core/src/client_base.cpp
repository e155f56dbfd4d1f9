/*
 * Routes client allocations through the base library's memory table, with Alloc raising on failure
 * so that operator new and CKLUMemBlock never see null.
 */
#include "meetrix/client/client_base.h"

#include <new>
#include <utility>

#include "meetrix/client/base_tables.h"
#include "meetrix/client/errors.h"

namespace KLU_T_MT {

void* CKLUClientBase::Alloc(size_t size) {
  auto alloc = KLUMemory().Alloc;
  void* block = alloc ? alloc(size) : nullptr;
  if (!block) ThrowBadAlloc();
  return block;
}

void CKLUClientBase::Free(void* block) noexcept {
  // Outside the started period Free is a no-op stub.
  if (block && KLUMemory().Free) KLUMemory().Free(block);
}

void* CKLUClientBase::operator new(size_t size) {
  return Alloc(size);
}
void CKLUClientBase::operator delete(void* block) noexcept {
  Free(block);
}

CKLUMemBlock::CKLUMemBlock(size_t size) : m_size(size) {
  // Size 0 allocates nothing and leaves the block null.
  if (size) m_block = CKLUClientBase::Alloc(size);
}

CKLUMemBlock::~CKLUMemBlock() {
  CKLUClientBase::Free(m_block);
}

// The caller must free the returned block with CKLUClientBase::Free; the destructor then finds
// null.
void* CKLUMemBlock::Detach() {
  m_size = 0;
  return std::exchange(m_block, nullptr);
}

}  // namespace KLU_T_MT
