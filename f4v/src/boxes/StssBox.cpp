/*
 * Keeps the sync sample numbers twice: as entries in the file and in m_samples, which answers the
 * lookups. ParseBody fills the list from a file. On the writing side AddSample puts each number
 * straight into the reserved room, and the count in the file is right only after WriteBody or
 * RewriteBody runs again.
 */
#include "boxes/StssBox.h"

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

StssBox::StssBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t n)
    : TableBox(callbacks, stream, box_type::kStss, 0, 0),
      m_samples(CallbackAllocator<std::uint32_t>(Allocator())) {
  // Checked before the reserve is sized from n.
  CheckTableEntries(n, TableLimit::kSampleTable);
  Reserve(kTableEntriesAt, 4, n);
}

StssBox::StssBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : TableBox(callbacks, stream, std::move(header)),
      m_samples(CallbackAllocator<std::uint32_t>(Allocator())) {}

void StssBox::ParseBody() {
  BoundedReader r(*Stream(), End(), Type());
  r.Need(4);
  const std::uint32_t count = r.TableCount(TableLimit::kSampleTable);
  const std::vector<std::uint8_t> table = r.Table(count, 4);
  ByteCursor c(table.data(), table.size());
  m_samples.clear();
  m_samples.reserve(count);
  while (c.Left() >= 4) m_samples.push_back(c.ReadUInt32BE());
  SetEntryCount(count);
}

void StssBox::AddSample(std::uint32_t sample_number) {
  std::uint8_t entry[4];
  PutUInt32BE(entry, sample_number);
  // Append comes first: if the reserved room is full it raises, and the list still matches the
  // file.
  Append(entry, 4);
  m_samples.push_back(sample_number);
}

void StssBox::WriteBody() {
  SeekToBody(kFullBoxFieldsAt);
  WriteUInt32BE(Out(), EntryCount());
}

void StssBox::Describe(Inspector& in) const {
  FullBox::Describe(in);
  in.Field("entry_count", m_samples.size());
  DescribeEntries(in, m_samples.size(),
                  [&](std::size_t i) { return "sample " + std::to_string(m_samples[i]); });
}

}  // namespace orvx::f4v::impl
