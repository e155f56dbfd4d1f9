#pragma once
// Sample descriptions. A written one reserves room behind its entries so
// that descriptions can be added after the movie has been laid out.

#include <memory>
#include <vector>

#include "boxes/VariableSizeBox.h"

namespace orvx::f4v::impl {

class F4VSampleEntry;
class SampleDescriptor;

class StsdBox : public VariableSizeBox {
 public:
  // Reserves room for the entries the track announces.
  StsdBox(const Callbacks& callbacks, OrvxF4VStream* stream, const OrvxF4VTrackEntriesInfo& entries,
          std::uint32_t handler_type);
  StsdBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void WriteBody() override;
  void RewriteBody() override;
  // Reads entries only once the handler type is known.
  void ParseBody() override;
  void Describe(Inspector& inspector) const override;

  void SetHandlerType(std::uint32_t handler_type);
  // Raises 1542 for a second "rtmp" entry and 15 when the reserve is too small.
  F4VSampleEntry* AddSampleEntry(std::unique_ptr<SampleDescriptor> descriptor);
  std::uint32_t GetLargestCodecHeaderLength() const;
  // Turns the free end of a parsed box into reserved room.
  void ReserveEntrySpace();

  std::uint32_t EntryCount() const { return m_entry_count; }
  const std::vector<F4VSampleEntry*>& Entries() const { return m_entries; }
  std::uint32_t HandlerType() const { return m_handler_type; }
  bool HandlerKnown() const { return m_handler_known; }

 private:
  std::uint32_t m_entry_count = 0;
  std::vector<F4VSampleEntry*> m_entries;  // owned through the children
  std::uint32_t m_handler_type = 0;
  bool m_handler_known = false;
  std::uint64_t m_reserved_room = 0;
};

}  // namespace orvx::f4v::impl
