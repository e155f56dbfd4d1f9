/*
 * Keeps a table of time and offset pairs and writes it as a box, with the box size growing as
 * entries are added. WriteBody emits the fixed fields and then calls RewriteBody, which can later
 * renew the count and entries alone.
 */
#include "boxes/AfraBox.h"

#include "boxes/box_types.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {
namespace {

// After the flags byte and the timescale.
constexpr std::uint64_t kEntryCountAt = kFullBoxFieldsAt + 1 + 4;

}  // namespace

AfraBox::AfraBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t timescale)
    : FullBox(callbacks, stream, box_type::kAfra, 0, 0),
      m_timescale(timescale),
      m_entries(CallbackAllocator<Entry>(Allocator())) {
  // 8 bytes of header, 4 of version and flags, 1 flags byte, 4 of timescale and 4 of entry count.
  SetSizes(21, 21);
}

AfraBox::AfraBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : FullBox(callbacks, stream, std::move(header)),
      m_entries(CallbackAllocator<Entry>(Allocator())) {}

void AfraBox::AddEntry(std::uint64_t time, std::uint64_t offset) {
  m_entries.push_back(Entry{time, offset});
  // Two 64-bit values per entry, so three entries make 21 + 48 = 69 bytes.
  SetSizes(GetSize() + 16, GetTotalSize() + 16);
}

void AfraBox::AddToOffsets(std::uint64_t value) {
  for (Entry& e : m_entries) e.offset += value;
}

void AfraBox::WriteBody() {
  SeekToBody(kFullBoxFieldsAt);
  WriteUInt8(Out(), 0xC0);
  WriteUInt32BE(Out(), m_timescale);
  RewriteBody();
}

void AfraBox::RewriteBody() {
  OrvxF4VStream& s = Out();
  SeekToBody(kEntryCountAt);
  WriteUInt32BE(s, static_cast<std::uint32_t>(m_entries.size()));
  for (const Entry& e : m_entries) {
    WriteUInt64BE(s, e.time);
    WriteUInt64BE(s, e.offset);
  }
}

}  // namespace orvx::f4v::impl
