#pragma once
// Base of every library object that allocates through the caller's allocator
// callbacks: boxes, documents, readers, writers, servicers and fragments.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "orvx/f4v/OrvxF4V.h"

namespace orvx::f4v {

// A copy of the caller's record; user data and both functions are null when
// the object was made without one. Another build plugs in its own allocator
// by filling the record with functions over that allocator.
OrvxF4VAllocatorCallBacks CopyAllocator(const OrvxF4VAllocatorCallBacks* callbacks) noexcept;

// Throws std::bad_alloc when the block cannot be had.
void* AllocateWith(const OrvxF4VAllocatorCallBacks& callbacks, std::size_t bytes);
void FreeWith(const OrvxF4VAllocatorCallBacks& callbacks, void* block) noexcept;

class F4VBase {
 public:
  explicit F4VBase(const OrvxF4VAllocatorCallBacks* callbacks) noexcept
      : m_allocator(CopyAllocator(callbacks)) {}
  virtual ~F4VBase() = default;
  F4VBase(const F4VBase&) = delete;
  F4VBase& operator=(const F4VBase&) = delete;

  const OrvxF4VAllocatorCallBacks& Allocator() const noexcept { return m_allocator; }

  // new (callbacks) T(...) takes the storage from the callbacks; the object
  // must be given the same callbacks so that delete returns it there.
  static void* operator new(std::size_t bytes, const OrvxF4VAllocatorCallBacks& callbacks) {
    return AllocateWith(callbacks, bytes);
  }
  static void operator delete(void* block, const OrvxF4VAllocatorCallBacks& callbacks) noexcept {
    FreeWith(callbacks, block);
  }
  // Destroys the whole object, then gives its storage back through the copy
  // it carries.
  static void operator delete(F4VBase* object, std::destroying_delete_t) noexcept;

 private:
  OrvxF4VAllocatorCallBacks m_allocator;
};

// Makes an object through the callbacks; a constructor that throws leaves
// nothing allocated.
template <class T, class... Args>
std::unique_ptr<T> MakeWith(const OrvxF4VAllocatorCallBacks& callbacks, Args&&... args) {
  return std::unique_ptr<T>(new (callbacks) T(callbacks, std::forward<Args>(args)...));
}

// Standard allocator over the callbacks, for the tables inside boxes.
template <class T>
class CallbackAllocator {
 public:
  using value_type = T;
  explicit CallbackAllocator(const OrvxF4VAllocatorCallBacks& callbacks) noexcept
      : m_callbacks(callbacks) {}
  template <class U>
  CallbackAllocator(const CallbackAllocator<U>& other) noexcept : m_callbacks(other.Callbacks()) {}

  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(AllocateWith(m_callbacks, n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t) noexcept { FreeWith(m_callbacks, p); }
  const OrvxF4VAllocatorCallBacks& Callbacks() const noexcept { return m_callbacks; }

  template <class U>
  bool operator==(const CallbackAllocator<U>& other) const noexcept {
    return m_callbacks.Allocate == other.Callbacks().Allocate &&
           m_callbacks.Free == other.Callbacks().Free &&
           m_callbacks.userData == other.Callbacks().userData;
  }

 private:
  OrvxF4VAllocatorCallBacks m_callbacks;
};

}  // namespace orvx::f4v
