#pragma once
// Edit list. A written list reserves room for all its entries up front: it
// never grows on disk.

#include <utility>
#include <vector>

#include "boxes/FullBox.h"

namespace orvx::f4v::impl {

class ElstBox : public FullBox {
 public:
  struct Entry {
    std::uint64_t duration;   // movie timescale
    std::int64_t media_time;  // media timescale; -1 marks an empty edit
    std::int16_t rate_integer;
    std::int16_t rate_fraction;
    std::uint64_t start;  // sum of the durations before this entry
  };

  // Room for 2n + 1 entries.
  ElstBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t n);
  ElstBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void WriteBody() override;
  void RewriteBody() override;
  void ParseBody() override;
  void Describe(Inspector& inspector) const override;

  // A full list raises 16.
  void AddEntry(std::uint64_t duration, std::int64_t media_time);
  void SetLastDuration(std::uint64_t duration);
  void RemoveLast();
  std::uint64_t DurationBeforeLast() const;
  std::int64_t LastMediaTime() const;
  std::uint64_t EmptyEditsDuration() const;
  std::uint32_t CountEmptyEdits() const;
  // The entries covering `first` and `last`, as [begin, end) indices.
  std::pair<std::size_t, std::size_t> FindEdits(std::uint64_t first, std::uint64_t last) const;

  const auto& Entries() const { return m_entries; }
  std::uint32_t Capacity() const { return m_capacity; }

 private:
  std::uint32_t EntrySize() const { return Version() == 1 ? 20 : 12; }

  std::uint32_t m_capacity = 0;
  bool m_list_unreadable = false;
  std::vector<Entry, CallbackAllocator<Entry>> m_entries;
};

}  // namespace orvx::f4v::impl
