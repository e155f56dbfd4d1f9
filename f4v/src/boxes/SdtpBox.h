#pragma once
// One dependency byte per sample; the count comes from the sample sizes.

#include <vector>

#include "boxes/FullBox.h"

namespace orvx::f4v::impl {

class SdtpBox : public FullBox {
 public:
  // n above the table limit raises 9.
  SdtpBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t n);
  SdtpBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  // Written once, at the box's first write.
  void WriteBody() override;
  void ParseBody() override;
  void Describe(Inspector& inspector) const override;

  // Set by the sample table before parsing, from its sample sizes.
  void SetSampleCount(std::uint32_t n);
  std::uint32_t SampleCount() const { return static_cast<std::uint32_t>(m_bytes.size()); }
  void SetByte(std::uint32_t index, std::uint8_t value);
  const auto& Bytes() const { return m_bytes; }

 private:
  std::vector<std::uint8_t, CallbackAllocator<std::uint8_t>> m_bytes;
};

}  // namespace orvx::f4v::impl
