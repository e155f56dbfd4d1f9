/*
 * Sends the library's allocations to the caller's callbacks, or to the global operators where a
 * callback is null. Each F4VBase object carries its allocator, so deleting it returns the storage
 * through that same allocator.
 */
#include "orvx/f4v/base.h"

#include <cstdlib>

namespace orvx::f4v {

OrvxF4VAllocatorCallBacks CopyAllocator(const OrvxF4VAllocatorCallBacks* callbacks) noexcept {
  OrvxF4VAllocatorCallBacks copy;
  copy.userData = nullptr;
  // With no callbacks given, the function pointers keep whatever initial values the struct has.
  if (callbacks != nullptr) {
    copy.userData = callbacks->userData;
    copy.Allocate = callbacks->Allocate;
    copy.Free = callbacks->Free;
  }
  return copy;
}

void* AllocateWith(const OrvxF4VAllocatorCallBacks& callbacks, std::size_t bytes) {
  if (callbacks.Allocate == nullptr) return ::operator new(bytes);
  // The callback takes a 32-bit size; 4294967297 bytes would otherwise turn into a request for 1.
  if (bytes > UINT32_MAX) throw std::bad_alloc();
  void* block = callbacks.Allocate(callbacks.userData, static_cast<std::uint32_t>(bytes));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void FreeWith(const OrvxF4VAllocatorCallBacks& callbacks, void* block) noexcept {
  if (block == nullptr) return;
  if (callbacks.Free == nullptr) {
    ::operator delete(block);
  } else {
    callbacks.Free(callbacks.userData, block);
  }
}

void F4VBase::operator delete(F4VBase* object, std::destroying_delete_t) noexcept {
  // Both values must be taken before the destructor runs: the allocator lives inside the object,
  // and dynamic_cast to void* needs the live object to find the start of the complete one.
  const OrvxF4VAllocatorCallBacks callbacks = object->m_allocator;
  void* storage = dynamic_cast<void*>(object);
  object->~F4VBase();
  FreeWith(callbacks, storage);
}

}  // namespace orvx::f4v
