#pragma once
// File type: major brand, minor version and compatible brands.

#include <vector>

#include "boxes/Box.h"

namespace orvx::f4v::impl {

class FtypBox : public Box {
 public:
  // Major brand "f4v ", minor version 1, no compatible brands; no stream.
  explicit FtypBox(const Callbacks& callbacks);
  FtypBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void WriteBody() override;
  void ParseBody() override;
  void Describe(Inspector& inspector) const override;

  void AddCompatibleBrand(std::uint32_t brand);
  std::uint32_t MajorBrand() const { return m_major; }
  std::uint32_t MinorVersion() const { return m_minor; }
  const auto& CompatibleBrands() const { return m_brands; }

 private:
  std::uint32_t m_major = 0;
  std::uint32_t m_minor = 0;
  std::vector<std::uint32_t, CallbackAllocator<std::uint32_t>> m_brands;
};

}  // namespace orvx::f4v::impl
