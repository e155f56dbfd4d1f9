#pragma once
// RTMP hint sample entry: hint track versions and maximum packet size.

#include "boxes/F4VSampleEntry.h"

namespace orvx::f4v::impl {

class F4VRtmpSampleEntry : public F4VSampleEntry {
 public:
  F4VRtmpSampleEntry(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t format,
                     std::unique_ptr<SampleDescriptor> descriptor);
  F4VRtmpSampleEntry(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void WriteBody() override;
  void ParseBody() override;
  void Describe(Inspector& inspector) const override;
};

}  // namespace orvx::f4v::impl
