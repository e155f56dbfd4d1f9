#pragma once
// A sample entry of an stsd: reserved bytes, data reference index, then the
// codec header as an opaque block. Its fields live in its sample descriptor.

#include <memory>

#include "boxes/Box.h"
#include "boxes/SampleDescriptor.h"

namespace orvx::f4v::impl {

class F4VSampleEntry : public Box {
 public:
  // Takes the descriptor; a null one raises 20. `extra` is the size of the
  // fields a subclass writes before the codec header.
  F4VSampleEntry(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t format,
                 std::unique_ptr<SampleDescriptor> descriptor, std::uint32_t extra = 0);
  F4VSampleEntry(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void WriteBody() override;
  void ParseBody() override;
  void Describe(Inspector& inspector) const override;
  virtual SampleDescriptor* GetDescriptor() const { return m_descriptor.get(); }

  std::uint16_t DataReferenceIndex() const { return m_data_reference_index; }

 protected:
  // Writes the reserved bytes and the data reference index at start + 8.
  void WriteEntryStart();
  void WriteCodecHeader();
  void ReplaceDescriptor(std::unique_ptr<SampleDescriptor> descriptor);

 private:
  std::uint16_t m_data_reference_index = 0;
  std::unique_ptr<SampleDescriptor> m_descriptor;
};

}  // namespace orvx::f4v::impl
