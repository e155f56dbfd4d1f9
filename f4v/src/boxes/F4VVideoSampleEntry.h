#pragma once
// Visual sample entry: frame size, resolution, frame count and depth.

#include "boxes/F4VSampleEntry.h"

namespace orvx::f4v::impl {

class F4VVideoSampleEntry : public F4VSampleEntry {
 public:
  F4VVideoSampleEntry(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t format,
                      std::unique_ptr<SampleDescriptor> descriptor);
  F4VVideoSampleEntry(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void WriteBody() override;
  void ParseBody() override;
  void Describe(Inspector& inspector) const override;
};

}  // namespace orvx::f4v::impl
