#pragma once
// Reference counting shared by the library's objects; each live object holds
// one module lock, so the library is not unloaded under it.

#include <atomic>
#include <cstdint>

#include "module.h"

namespace dirbind {

template <typename Base>
class Counted : public Base {
 public:
  Counted() { Module().Lock(); }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  virtual ~Counted() { Module().Unlock(); }

  std::uint32_t AddRef() override { return ++m_references; }
  std::uint32_t Release() override {
    const std::uint32_t left = --m_references;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<std::uint32_t> m_references{1};
};

}  // namespace dirbind
