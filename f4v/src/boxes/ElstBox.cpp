/*
 * Holds a track's edit list in memory and converts it to and from its stored form. A list made for
 * writing gets a fixed capacity: WriteBody clears the reserved room and RewriteBody then stores
 * the current entries, and can do so again after entries are added, changed or removed. A parsed
 * list takes its capacity from the box size and its entries from ParseBody. Each entry carries its
 * start time, which FindEdits searches on.
 */
#include "boxes/ElstBox.h"

#include <string>

#include "boxes/box_types.h"
#include "core/BoundedReader.h"
#include "core/Inspector.h"
#include "core/byte_cursor.h"
#include "core/describe.h"
#include "core/floor_search.h"
#include "core/table_limit.h"
#include "orvx/f4v/exception.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

ElstBox::ElstBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t n)
    : FullBox(callbacks, stream, box_type::kElst, 0, 0),
      m_capacity(2 * n + 1),
      m_entries(CallbackAllocator<Entry>(Allocator())) {
  CheckTableEntries(n, TableLimit::kCount);
  // The writer uses version 0, so an entry takes 12 bytes after 16 bytes of full header and count.
  // With n = 2 the capacity is 5 and the box reserves 16 + 60 = 76 bytes.
  const std::uint64_t size = 16 + 12 * std::uint64_t(m_capacity);
  SetSizes(size, size);
}

ElstBox::ElstBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : FullBox(callbacks, stream, std::move(header)),
      m_entries(CallbackAllocator<Entry>(Allocator())) {
  const std::uint64_t size = End() - Start();
  if (size < 16) ThrowF4VError(kOrvxF4VErrBoxTooShort, {Type(), Start()});
  const std::uint64_t body = size - 16;
  // Entries are 12 or 20 bytes, both multiples of 4, so any other remainder means the body can't
  // be a whole table. The box is kept, but ParseBody will leave its list empty.
  if (body % 4 != 0) {
    RaiseWarning(stream, kOrvxF4VWarnPartialHeader);
    m_list_unreadable = true;
    return;
  }
  // Rounds down to whole entries: a version 0 body of 28 bytes gives a capacity of 2.
  m_capacity = static_cast<std::uint32_t>(std::min<std::uint64_t>(body / EntrySize(), UINT32_MAX));
}

void ElstBox::ParseBody() {
  BoundedReader r(*Stream(), End(), Type());
  r.Need(4);
  const std::uint32_t count = r.TableCount(TableLimit::kCount);
  if (m_list_unreadable) return;
  const std::vector<std::uint8_t> table = r.Table(count, EntrySize());
  ByteCursor c(table.data(), table.size());
  m_entries.clear();
  m_entries.reserve(count);
  std::uint64_t start = 0;
  // Driven by the bytes left in the table rather than by count, so a tail shorter than one entry
  // is ignored.
  while (c.Left() >= EntrySize()) {
    Entry e{};
    if (Version() == 1) {
      e.duration = c.ReadUInt64BE();
      e.media_time = static_cast<std::int64_t>(c.ReadUInt64BE());
    } else {
      e.duration = c.ReadUInt32BE();
      // The signed cast widens with its sign, so a stored 0xFFFFFFFF becomes -1 and matches the
      // empty edit test used further down.
      e.media_time = static_cast<std::int32_t>(c.ReadUInt32BE());
    }
    e.rate_integer = static_cast<std::int16_t>(c.ReadUInt16BE());
    e.rate_fraction = static_cast<std::int16_t>(c.ReadUInt16BE());
    e.start = start;
    // Unsigned addition wraps, which shows as a sum below start. Holding it at UINT64_MAX keeps
    // the parsed starts in ascending order for FindEdits.
    start = start + e.duration < start ? UINT64_MAX : start + e.duration;
    m_entries.push_back(e);
  }
}

void ElstBox::WriteBody() {
  SeekToBody(kFullBoxFieldsAt);
  // Clears everything after the 12-byte full header, so unused room holds zeros before the entries
  // go in.
  WriteZeros(Out(), GetTotalSize() - 12);
  RewriteBody();
}

// The box covers only the entries in use; the rest of the reserved room is a
// free box, since readers take an elst's size as its entry count.
void ElstBox::RewriteBody() {
  OrvxF4VStream& s = Out();
  const std::uint64_t used = 16 + std::uint64_t(EntrySize()) * m_entries.size();
  // With 76 bytes reserved and 3 version 0 entries, used is 52 and room is 24: the size field
  // becomes 52 and a 24-byte free box follows. A full list has no room left and keeps the total
  // size.
  const std::uint64_t room = GetTotalSize() > used ? GetTotalSize() - used : 0;
  SeekTo(Start());
  WriteUInt32BE(s, static_cast<std::uint32_t>(room >= 8 ? used : GetTotalSize()));
  SeekToBody(kFullBoxFieldsAt);
  WriteUInt32BE(s, static_cast<std::uint32_t>(m_entries.size()));
  for (const Entry& e : m_entries) {
    if (Version() == 1) {
      WriteUInt64BE(s, e.duration);
      WriteUInt64BE(s, static_cast<std::uint64_t>(e.media_time));
    } else {
      WriteUInt32BE(s, static_cast<std::uint32_t>(e.duration));
      WriteUInt32BE(s, static_cast<std::uint32_t>(e.media_time));
    }
    WriteUInt16BE(s, static_cast<std::uint16_t>(e.rate_integer));
    WriteUInt16BE(s, static_cast<std::uint16_t>(e.rate_fraction));
  }
  // A free box needs at least its 8-byte header. The stream already stands right after the last
  // entry, so no seek is needed, and it is left after this header rather than at the end of the
  // reserved room.
  if (room >= 8) {
    WriteUInt32BE(s, static_cast<std::uint32_t>(room));
    WriteUInt32BE(s, box_type::kFree);
  }
}

void ElstBox::AddEntry(std::uint64_t duration, std::int64_t media_time) {
  if (m_entries.size() >= m_capacity) ThrowF4VError(kOrvxF4VErrEditListFull, {Type(), Start()});
  const std::uint64_t start =
      m_entries.empty() ? 0 : m_entries.back().start + m_entries.back().duration;
  m_entries.push_back(Entry{duration, media_time, 1, 0, start});
}

void ElstBox::SetLastDuration(std::uint64_t duration) {
  // The entry's own start stays valid because it depends only on earlier durations; the next
  // AddEntry picks up the new duration.
  if (!m_entries.empty()) m_entries.back().duration = duration;
}

void ElstBox::RemoveLast() {
  if (!m_entries.empty()) m_entries.pop_back();
}

std::uint64_t ElstBox::DurationBeforeLast() const {
  std::uint64_t sum = 0;
  // Testing i + 1 against the size avoids subtracting from zero when the list is empty; zero or
  // one entry gives 0.
  for (std::size_t i = 0; i + 1 < m_entries.size(); ++i) sum += m_entries[i].duration;
  return sum;
}

std::int64_t ElstBox::LastMediaTime() const {
  return m_entries.empty() ? 0 : m_entries.back().media_time;
}

std::uint64_t ElstBox::EmptyEditsDuration() const {
  std::uint64_t sum = 0;
  for (const Entry& e : m_entries) sum += e.media_time == -1 ? e.duration : 0;
  return sum;
}

std::uint32_t ElstBox::CountEmptyEdits() const {
  std::uint32_t n = 0;
  for (const Entry& e : m_entries) n += e.media_time == -1 ? 1 : 0;
  return n;
}

std::pair<std::size_t, std::size_t> ElstBox::FindEdits(std::uint64_t first,
                                                       std::uint64_t last) const {
  if (m_entries.empty()) return {0, 0};
  auto key = [](const Entry& e) { return e.start; };
  const std::size_t a = FloorSearch(m_entries, m_entries.size(), key, first);
  const std::size_t b = FloorSearch(m_entries, m_entries.size(), key, last);
  // Turns the index found for last into an exclusive end: indices 1 and 2 give {1, 3}.
  return {a, b + 1};
}

void ElstBox::Describe(Inspector& in) const {
  FullBox::Describe(in);
  in.Field("entry_count", m_entries.size());
  DescribeEntries(in, m_entries.size(), [&](std::size_t i) {
    const Entry& e = m_entries[i];
    return "duration " + std::to_string(e.duration) + " media_time " +
           std::to_string(e.media_time) + " rate " + std::to_string(e.rate_integer) + "." +
           std::to_string(e.rate_fraction);
  });
}

}  // namespace orvx::f4v::impl
