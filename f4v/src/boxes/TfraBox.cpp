/*
 * Writes the random access table of one track in one go from its own copy of the entries, with the
 * size fixed at construction.
 */
#include "boxes/TfraBox.h"

#include "boxes/box_types.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

TfraBox::TfraBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint8_t track_id,
                 const std::vector<Entry>& entries)
    : FullBox(callbacks, stream, box_type::kTfra, 1, 0),
      m_track_id(track_id),
      m_entries(entries.begin(), entries.end(), CallbackAllocator<Entry>(Allocator())) {
  // 24 bytes come before the table and 28 go to each entry; 3 entries make 108.
  const std::uint64_t size = 24 + 28 * std::uint64_t(m_entries.size());
  SetSizes(size, size);
}

void TfraBox::WriteBody() {
  OrvxF4VStream& s = Out();
  SeekToBody(kFullBoxFieldsAt);
  WriteUInt32BE(s, m_track_id);
  // Three 2-bit lengths of 3 each, which stands for 4-byte traf, trun and sample numbers.
  WriteUInt32BE(s, 0x3F);
  WriteUInt32BE(s, static_cast<std::uint32_t>(m_entries.size()));
  for (const Entry& e : m_entries) {
    WriteUInt64BE(s, e.time);
    WriteUInt64BE(s, e.moof_offset);
    WriteUInt32BE(s, e.traf_number);
    WriteUInt32BE(s, e.trun_number);
    WriteUInt32BE(s, e.sample_number);
  }
}

}  // namespace orvx::f4v::impl
