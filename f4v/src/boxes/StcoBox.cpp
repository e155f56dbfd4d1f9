/*
 * Reads the table of 32-bit chunk offsets and keeps them as 64-bit values, so that users see the
 * same width as with the larger table. The entry count is checked against the sample-table limit
 * before the entries are read.
 */
#include "boxes/StcoBox.h"

#include <string>

#include "core/BoundedReader.h"
#include "core/Inspector.h"
#include "core/byte_cursor.h"
#include "core/describe.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

StcoBox::StcoBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : TableBox(callbacks, stream, std::move(header)),
      m_offsets(CallbackAllocator<std::uint64_t>(Allocator())) {}

void StcoBox::ParseBody() {
  BoundedReader r(*Stream(), End(), Type());
  r.Need(4);
  const std::uint32_t count = r.TableCount(TableLimit::kSampleTable);
  const std::vector<std::uint8_t> table = r.Table(count, 4);
  ByteCursor c(table.data(), table.size());
  // Drops entries from an earlier parse, so parsing twice does not double the table.
  m_offsets.clear();
  m_offsets.reserve(count);
  while (c.Left() >= 4) m_offsets.push_back(c.ReadUInt32BE());
  SetEntryCount(count);
}

void StcoBox::Describe(Inspector& in) const {
  FullBox::Describe(in);
  in.Field("entry_count", m_offsets.size());
  DescribeEntries(in, m_offsets.size(),
                  [&](std::size_t i) { return "offset " + std::to_string(m_offsets[i]); });
}

}  // namespace orvx::f4v::impl
