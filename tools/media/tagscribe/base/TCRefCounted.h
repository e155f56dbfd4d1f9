#pragma once
// Base of the objects shared by reference count: XML elements, AMF
// containers and message buffers. A new object has count 0; its first holder
// takes a reference with AddRef, and the last Release destroys it.

#include <atomic>
#include <cstdint>
#include <utility>

class TCRefCounted {
 public:
  TCRefCounted() = default;
  TCRefCounted(const TCRefCounted&) = delete;
  TCRefCounted& operator=(const TCRefCounted&) = delete;

  void AddRef() { m_count.fetch_add(1, std::memory_order_relaxed); }
  // Returns the new count; at 0 or below the object has destroyed itself.
  virtual std::int32_t Release() {
    const std::int32_t count = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count <= 0) {
      delete this;
      return 0;
    }
    return count;
  }
  std::int32_t RefCount() const { return m_count.load(std::memory_order_relaxed); }

 protected:
  virtual ~TCRefCounted() = default;

 private:
  std::atomic<std::int32_t> m_count{0};
};

// Holds one reference to a TCRefCounted object, or none; copies share it.
template <class T>
class TCRefPtr {
 public:
  TCRefPtr() = default;
  explicit TCRefPtr(T* object) : m_object(object) {
    if (m_object != nullptr) m_object->AddRef();
  }
  TCRefPtr(const TCRefPtr& other) : TCRefPtr(other.m_object) {}
  TCRefPtr(TCRefPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  TCRefPtr& operator=(TCRefPtr other) noexcept {
    std::swap(m_object, other.m_object);
    return *this;
  }
  ~TCRefPtr() {
    if (m_object != nullptr) m_object->Release();
  }

  T* Get() const { return m_object; }
  T* operator->() const { return m_object; }
  T& operator*() const { return *m_object; }
  explicit operator bool() const { return m_object != nullptr; }
  void Reset() { TCRefPtr().swap(*this); }
  void swap(TCRefPtr& other) noexcept { std::swap(m_object, other.m_object); }

 private:
  T* m_object = nullptr;
};
