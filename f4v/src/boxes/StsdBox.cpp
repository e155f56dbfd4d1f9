/*
 * Holds a track's sample descriptions and keeps their count, order and room in the file. A box
 * made for writing puts a skip box behind its count as a reserve, unless the announced room is 0,
 * and AddSampleEntry admits an entry only if the reserve is big enough. A parsed box needs
 * SetHandlerType before ParseBody, otherwise only the count is read. The children own the entries,
 * while m_entries points at them in index order.
 */
#include "boxes/StsdBox.h"

#include "boxes/F4VSampleEntry.h"
#include "boxes/SampleDescriptor.h"
#include "boxes/SampleEntryFactory.h"
#include "boxes/SkipBox.h"
#include "boxes/box_types.h"
#include "core/BoundedReader.h"
#include "core/Inspector.h"
#include "orvx/f4v/exception.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

StsdBox::StsdBox(const Callbacks& callbacks, OrvxF4VStream* stream,
                 const OrvxF4VTrackEntriesInfo& entries, std::uint32_t handler_type)
    : VariableSizeBox(callbacks, stream, box_type::kStsd, 0, 0),
      m_handler_type(handler_type),
      m_handler_known(true) {
  SetSizes(16, 16);
  // Fixed bytes per entry, by handler type. Two video entries with a largest codec header of 40
  // bytes reserve 2 * (40 + 86) = 252 bytes.
  const std::uint64_t base = handler_type == box_type::kVide   ? 86
                             : handler_type == box_type::kSoun ? 36
                                                               : 16;
  m_reserved_room = std::uint64_t(entries.sampleEntryCount) *
                    (std::uint64_t(entries.largestCodecHeaderLength) + base);
  if (m_reserved_room != 0) {
    SetReserve(MakeWith<SkipBox>(Allocator(), stream, m_reserved_room), true);
  }
}

StsdBox::StsdBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : VariableSizeBox(callbacks, stream, std::move(header)) {}

void StsdBox::SetHandlerType(std::uint32_t handler_type) {
  m_handler_type = handler_type;
  m_handler_known = true;
}

void StsdBox::ParseBody() {
  OrvxF4VStream& s = *Stream();
  BoundedReader r(s, End(), Type());
  r.Need(4);
  const std::uint32_t declared = r.TableCount(TableLimit::kSampleTable);
  m_entry_count = declared;
  // Saved first, because SetSizes replaces the total. After the loop it is compared with the
  // rebuilt size and then restored.
  const std::uint64_t file_total = GetTotalSize();
  SetSizes(HeaderLength() + 8, HeaderLength() + 8);
  if (m_handler_known) {
    for (std::uint32_t i = 0; i < declared; ++i) {
      std::unique_ptr<BoxHeader> header = ReadBoxHeader(s, nullptr);
      if (!header) break;
      if (header->end > End()) {
        s.Seek(static_cast<std::int64_t>(End()), OrvxF4VStream::kFromBeginning);
        break;
      }
      // Copied before the header is moved away. Seeking here afterwards starts the next entry at
      // the right place, however much the entry's parser consumed.
      const std::uint64_t entry_end = header->end;
      // Padding takes one of the declared places but makes no entry: 3 declared with one free box
      // among them leave 2 entries, a warning and a count of 2.
      if (header->type == box_type::kSkip || header->type == box_type::kFree) {
        s.Seek(static_cast<std::int64_t>(entry_end), OrvxF4VStream::kFromBeginning);
        continue;
      }
      std::unique_ptr<F4VSampleEntry> entry =
          CreateSampleEntry(m_handler_type, std::move(*header), s, Allocator());
      s.Seek(static_cast<std::int64_t>(entry_end), OrvxF4VStream::kFromBeginning);
      F4VSampleEntry* raw = entry.get();
      AddChild(std::move(entry));
      m_entries.push_back(raw);
      raw->GetDescriptor()->SetIndex(static_cast<std::uint32_t>(m_entries.size()));
      raw->GetDescriptor()->Info().handlerType = m_handler_type;
    }
    if (m_entries.size() != m_entry_count) {
      RaiseWarning(s, kOrvxF4VWarnEntryCountMismatch);
      m_entry_count = static_cast<std::uint32_t>(m_entries.size());
    }
  }
  if (file_total < GetTotalSize()) r.Fail(kOrvxF4VErrBoxTooShort);
  SetTotalSize(file_total);
}

F4VSampleEntry* StsdBox::AddSampleEntry(std::unique_ptr<SampleDescriptor> descriptor) {
  if (!descriptor) ThrowF4VError(kOrvxF4VErrNullArgument);
  // An rtmp entry is refused once the box holds any entry. This and the reserve check come before
  // the count and m_entries change, so an error leaves both as they were.
  if (descriptor->Info().codecType == box_type::kRtmp && m_entry_count > 0) {
    ThrowF4VError(kOrvxF4VErrSecondRtmpEntry, {Type(), Start()});
  }
  std::unique_ptr<F4VSampleEntry> entry =
      CreateSampleEntry(std::move(descriptor), Stream(), Allocator());
  if (Reserve() == nullptr || Reserve()->GetTotalSize() < entry->GetTotalSize()) {
    ThrowF4VError(kOrvxF4VErrSampleDescriptionsFull, {Type(), Start()});
  }
  ++m_entry_count;
  entry->GetDescriptor()->SetIndex(m_entry_count);
  F4VSampleEntry* raw = entry.get();
  m_entries.push_back(raw);
  InsertEntry(std::move(entry));
  return raw;
}

std::uint32_t StsdBox::GetLargestCodecHeaderLength() const {
  std::uint32_t largest = 0;
  for (const F4VSampleEntry* e : m_entries) {
    const std::uint32_t n = e->GetDescriptor()->Info().codecHeaderLength;
    largest = n > largest ? n : largest;
  }
  return largest;
}

void StsdBox::ReserveEntrySpace() {
  std::uint64_t children = 0;
  for (std::size_t i = 0; i < ChildCount(); ++i) {
    const Box* child = GetChild(i);
    children += child->End() != 0 ? child->End() - child->Start() : child->GetTotalSize();
  }
  const std::uint64_t file_size = End() - Start();
  const std::uint64_t used = GetSize() + children;
  // The first test keeps the unsigned difference from wrapping, and a gap under 8 bytes can't hold
  // a box header. With 200 bytes in the file, 16 of its own and one entry of 150, the skip box
  // gets 34 bytes at offset 166.
  if (file_size < used || file_size - used < 8) return;
  auto reserve = MakeWith<SkipBox>(Allocator(), Stream(), file_size - used);
  reserve->SetPosition(Start() + used);
  SetReserve(std::move(reserve), false);
}

void StsdBox::WriteBody() {
  SeekToBody(kFullBoxFieldsAt);
  WriteUInt32BE(Out(), m_entry_count);
  // Writing just the last reserved byte stretches the file over the whole room. A room of 0 is
  // left out, as 0 - 1 would wrap.
  if (m_reserved_room != 0) {
    Out().Seek(static_cast<std::int64_t>(m_reserved_room - 1), OrvxF4VStream::kFromCurrent);
    WriteUInt8(Out(), 0);
  }
}

void StsdBox::RewriteBody() {
  SeekToBody(kFullBoxFieldsAt);
  WriteUInt32BE(Out(), m_entry_count);
}

void StsdBox::Describe(Inspector& in) const {
  FullBox::Describe(in);
  in.TypeField("handler_type", m_handler_type);
  in.Field("entry_count", m_entry_count);
}

}  // namespace orvx::f4v::impl
