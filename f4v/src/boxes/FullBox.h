#pragma once
// A box with an 8-bit version and 24-bit flags after its header.

#include "boxes/Box.h"

namespace orvx::f4v::impl {

class FullBox : public Box {
 public:
  // Writer side: own and total size 12.
  FullBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t type,
          std::uint8_t version, std::uint32_t flags);
  // Parse side: reads version and flags at once; fewer than 4 bytes left in
  // the box raise 28.
  FullBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void WriteHeader() override;
  std::uint64_t GetBodySize() const override { return GetSize() - 12; }
  void ParseFullHeader() override;
  void ResetSize() override { SetSizes(12, 12); }
  void Describe(Inspector& inspector) const override;

  std::uint8_t Version() const { return m_version; }
  std::uint32_t Flags() const { return m_flags; }

 protected:
  void SetVersionAndFlags(std::uint8_t version, std::uint32_t flags) {
    m_version = version;
    m_flags = flags & 0xFFFFFF;
  }

 private:
  std::uint8_t m_version = 0;
  std::uint32_t m_flags = 0;
};

}  // namespace orvx::f4v::impl
