#pragma once
// Holders of reference-counted containers of the base library.

#include <utility>

#include "meetrix/klu/types.h"

namespace KLU_T_MT {

struct KLUAdopt {};
inline constexpr KLUAdopt kKLUAdopt{};
struct KLUUnchecked {};
inline constexpr KLUUnchecked kKLUUnchecked{};

// Owns one reference of a container, or nothing. A factory's result is
// unowned; the holder that takes it becomes its first owner.
class TKLUContainerHolder {
 public:
  TKLUContainerHolder() noexcept = default;
  // Takes a reference; raises "invalid container" for anything that is not a
  // live container (null included) and holds nothing then.
  explicit TKLUContainerHolder(KLUContainer container);
  // Stores the container without adding a reference.
  TKLUContainerHolder(KLUContainer container, KLUAdopt) noexcept : m_container(container) {}
  // Adds a (checked) reference unless `adopt` is set.
  TKLUContainerHolder(KLUContainer container, bool adopt);
  TKLUContainerHolder(KLUContainer container, KLUUnchecked) noexcept;
  TKLUContainerHolder(const TKLUContainerHolder& other);
  TKLUContainerHolder(TKLUContainerHolder&& other) noexcept
      : m_container(std::exchange(other.m_container, nullptr)) {}
  TKLUContainerHolder& operator=(const TKLUContainerHolder& other);
  TKLUContainerHolder& operator=(TKLUContainerHolder&& other) noexcept;
  ~TKLUContainerHolder();

  KLUContainer Get() const noexcept { return m_container; }
  bool IsSet() const noexcept { return m_container != nullptr; }
  void Swap(TKLUContainerHolder& other) noexcept { std::swap(m_container, other.m_container); }
  void ReleaseAndClear() noexcept;
  // Gives the reference to the caller.
  KLUContainer Detach() noexcept { return std::exchange(m_container, nullptr); }
  // Drops this reference without deleting the object and returns it, so the
  // library's own reference becomes the first (the result of a callback).
  KLUContainer HandOver() noexcept;
  // Deletes an unowned container nobody will take.
  void DiscardUnowned() noexcept;

  // A new empty container (unowned); raises the library's error.
  static KLUContainer NewEmptyContainer();

 private:
  KLUContainer m_container = nullptr;
};

// A program-implemented container class: a polymorphic object whose first
// field is an owned container.
class KLUContainerBaseGeneric {
 public:
  virtual ~KLUContainerBaseGeneric() = default;
};

class TKLUContainerBase : public KLUContainerBaseGeneric {
 public:
  TKLUContainerBase() = default;
  explicit TKLUContainerBase(TKLUContainerHolder container) : m_container(std::move(container)) {}
  KLUContainer Container() const { return m_container.Get(); }

 protected:
  TKLUContainerHolder m_container;
};

}  // namespace KLU_T_MT
