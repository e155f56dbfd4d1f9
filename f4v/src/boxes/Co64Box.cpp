/*
 * Keeps 64-bit chunk offsets both in memory and as table entries in the stream. When writing, the
 * constructor reserves room, AddChunkOffset puts out entries one by one, and WriteBody fills in
 * the count; when reading, ParseBody loads the whole table.
 */
#include "boxes/Co64Box.h"

#include <string>

#include "boxes/box_types.h"
#include "core/BoundedReader.h"
#include "core/Inspector.h"
#include "core/byte_cursor.h"
#include "core/describe.h"
#include "core/table_limit.h"
#include "orvx/f4v/exception.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

Co64Box::Co64Box(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t n)
    : TableBox(callbacks, stream, box_type::kCo64, 0, 0),
      m_offsets(CallbackAllocator<std::uint64_t>(Allocator())) {
  // Checked before Reserve so that an excessive n is refused before any room is set aside.
  CheckTableEntries(n, TableLimit::kSampleTable);
  Reserve(kTableEntriesAt, 8, n);
}

Co64Box::Co64Box(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : TableBox(callbacks, stream, std::move(header)),
      m_offsets(CallbackAllocator<std::uint64_t>(Allocator())) {}

void Co64Box::ParseBody() {
  BoundedReader r(*Stream(), End(), Type());
  r.Need(4);
  // The count is checked against the limit before it sizes the table read and the reserve below.
  const std::uint32_t count = r.TableCount(TableLimit::kSampleTable);
  const std::vector<std::uint8_t> table = r.Table(count, 8);
  ByteCursor c(table.data(), table.size());
  m_offsets.clear();
  m_offsets.reserve(count);
  while (c.Left() >= 8) m_offsets.push_back(c.ReadUInt64BE());
  SetEntryCount(count);
}

void Co64Box::AddChunkOffset(std::uint64_t offset) {
  std::uint8_t entry[8];
  // High half first gives a big-endian 64-bit value: 0x100000002 becomes 00 00 00 01 00 00 00 02.
  PutUInt32BE(PutUInt32BE(entry, static_cast<std::uint32_t>(offset >> 32)),
              static_cast<std::uint32_t>(offset));
  Append(entry, 8);
  m_offsets.push_back(offset);
}

void Co64Box::WriteBody() {
  // Byte 12 follows the header, version and flags. Only the count is written here, since the
  // entries have gone out through Append.
  SeekToBody(kFullBoxFieldsAt);
  WriteUInt32BE(Out(), EntryCount());
}

void Co64Box::Describe(Inspector& in) const {
  FullBox::Describe(in);
  in.Field("entry_count", m_offsets.size());
  DescribeEntries(in, m_offsets.size(),
                  [&](std::size_t i) { return "offset " + std::to_string(m_offsets[i]); });
}

}  // namespace orvx::f4v::impl
