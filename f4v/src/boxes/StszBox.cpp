/*
 * Stores the size of each sample, or one size for all. ParseBody accepts both forms, while a
 * written box uses the table: AddSample appends a size to the reserved room and to m_sizes and
 * counts it. The count in the file is brought up to date by RewriteBody after the last sample.
 */
#include "boxes/StszBox.h"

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
namespace {

// The sample size shared by all samples (0: each has its own), then the count.
constexpr std::uint64_t kSampleCountAt = kFullBoxFieldsAt + 4;
constexpr std::uint64_t kSizesAt = kSampleCountAt + 4;

}  // namespace

StszBox::StszBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t n)
    : TableBox(callbacks, stream, box_type::kStsz, 0, 0),
      m_sizes(CallbackAllocator<std::uint32_t>(Allocator())) {
  CheckTableEntries(n, TableLimit::kSampleTable);
  Reserve(kSizesAt, 4, n);
}

StszBox::StszBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : TableBox(callbacks, stream, std::move(header)),
      m_sizes(CallbackAllocator<std::uint32_t>(Allocator())) {}

void StszBox::ParseBody() {
  BoundedReader r(*Stream(), End(), Type());
  r.Need(8);
  m_sample_size = r.U32();
  m_sample_count = r.TableCount(TableLimit::kSampleTable);
  m_sizes.clear();
  // With a shared size no table is read, so m_sizes stays empty though m_sample_count may be
  // large.
  if (m_sample_size != 0) return;
  const std::vector<std::uint8_t> table = r.Table(m_sample_count, 4);
  ByteCursor c(table.data(), table.size());
  m_sizes.reserve(m_sample_count);
  while (c.Left() >= 4) m_sizes.push_back(c.ReadUInt32BE());
}

// n counts from 1. With sizes 10, 20, 30 in the table, n = 2 gives 20, and 0 or 4 gives 0. A
// shared size is returned whatever n is.
std::uint32_t StszBox::SampleSizeAt(std::uint32_t n) const {
  if (m_sample_size != 0) return m_sample_size;
  return n >= 1 && n <= m_sizes.size() ? m_sizes[n - 1] : 0;
}

void StszBox::AddSample(std::uint32_t size) {
  std::uint8_t entry[4];
  PutUInt32BE(entry, size);
  Append(entry, 4);
  m_sizes.push_back(size);
  ++m_sample_count;
}

void StszBox::WriteBody() {
  SeekToBody(kFullBoxFieldsAt);
  // 0 announces that each sample has its own size in the table.
  WriteUInt32BE(Out(), 0);
  WriteUInt32BE(Out(), m_sample_count);
}

void StszBox::RewriteBody() {
  SeekToBody(kSampleCountAt);
  WriteUInt32BE(Out(), m_sample_count);
}

void StszBox::Describe(Inspector& in) const {
  FullBox::Describe(in);
  in.Field("sample_size", m_sample_size);
  in.Field("sample_count", m_sample_count);
  DescribeEntries(in, m_sizes.size(),
                  [&](std::size_t i) { return "size " + std::to_string(m_sizes[i]); });
}

}  // namespace orvx::f4v::impl
