/*
 * Holds a box body that is nothing but a run of 32-bit big-endian track IDs. On reading, the
 * constructor works out how many IDs the body has and ParseBody fetches that many later, so both
 * must run, in that order, before the list is filled.
 */
#include "boxes/HintBox.h"

#include <string>

#include "boxes/box_types.h"
#include "core/BoundedReader.h"
#include "core/Inspector.h"
#include "core/describe.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

HintBox::HintBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t count,
                 const std::uint32_t* ids)
    : Box(callbacks, stream, box_type::kHint),
      m_ids(ids, ids + (ids != nullptr ? count : 0),
            CallbackAllocator<std::uint32_t>(Allocator())) {
  // An 8-byte header plus 4 bytes per ID: three IDs give 20. A null ids pointer counts as no IDs
  // whatever the count says, which gives 8.
  const std::uint64_t size = 8 + 4 * std::uint64_t(m_ids.size());
  SetSizes(size, size);
}

HintBox::HintBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : Box(callbacks, stream, std::move(header)),
      m_ids(CallbackAllocator<std::uint32_t>(Allocator())) {
  BoundedReader r(stream, End(), Type());
  const std::uint64_t length = End() - Start() - HeaderLength();
  r.Need(length);
  if (length % 4 != 0) {
    RaiseWarning(stream, kOrvxF4VWarnPartialHeader);
    return;
  }
  // A 16-byte body gives four IDs. After the early return above this stays 0, so ParseBody then
  // reads nothing.
  m_to_read = static_cast<std::size_t>(length / 4);
  m_ids.reserve(m_to_read);
}

void HintBox::ParseBody() {
  BoundedReader r(*Stream(), End(), Type());
  // A repeated parse replaces the list instead of appending to it.
  m_ids.clear();
  for (std::size_t i = 0; i < m_to_read; ++i) m_ids.push_back(r.U32());
}

void HintBox::WriteBody() {
  SeekToBody(kBoxFieldsAt);
  for (std::uint32_t id : m_ids) WriteUInt32BE(Out(), id);
}

void HintBox::Describe(Inspector& in) const {
  in.Field("track_count", m_ids.size());
  DescribeEntries(in, m_ids.size(),
                  [&](std::size_t i) { return "track_id " + std::to_string(m_ids[i]); });
}

}  // namespace orvx::f4v::impl
