/*
 * Turns box headers into checked records and keeps a tree of boxes that can be parsed from a
 * stream or written to it. ReadBoxHeader and ScanForBox supply the headers; ParseChild then
 * validates a box, reads it and descends into its children. On the writing side AddChild assigns
 * positions and adds up sizes, and Write emits a box before its children and patches the size
 * afterwards. Boxes share one stream position, so the steps that read or write a body seek first.
 */
#include "boxes/Box.h"

#include <cstring>

#include "boxes/BoxIterator.h"
#include "boxes/box_types.h"
#include "orvx/f4v/exception.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {
namespace {

constexpr std::uint8_t kIsoUuidTail[12] = {0x00, 0x11, 0x00, 0x10, 0x80, 0x00,
                                           0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

[[noreturn]] void Malformed(std::uint32_t type, std::uint64_t offset) {
  ThrowF4VError(kOrvxF4VErrBoxTooShort, ErrorSite{type, offset});
}

// GetSize is asked only if the end lies past the cached size.
bool EndsPastStream(OrvxF4VStream& stream, std::uint64_t end) {
  return end > stream.GetCachedSize() && end > stream.GetSize();
}

}  // namespace

std::unique_ptr<BoxHeader> ReadBoxHeader(OrvxF4VStream& stream, const Box* parent) {
  // Null means that no further box follows. One to seven leftover bytes also end the reading, but
  // with a warning.
  if (!HasBytesLeft(stream, 8)) {
    if (HasBytesLeft(stream, 1)) RaiseWarning(stream, kOrvxF4VWarnPartialHeader);
    return nullptr;
  }
  auto h = std::make_unique<BoxHeader>();
  h->start = stream.Tell();
  std::uint64_t size = ReadUInt32BE(stream);
  h->type = ReadUInt32BE(stream);
  if (size == 1) {
    if (!HasBytesLeft(stream, 8)) Malformed(h->type, h->start);
    h->largesize = true;
    size = ReadUInt64BE(stream);
  } else if (size == 0) {
    h->to_end = true;
    // A size of zero means up to the end of the stream: a start of 100 in a stream of 500 bytes
    // gives 400.
    size = stream.GetSize() - h->start;
  }
  h->size = size;
  h->end = h->start + size;
  // Catches a 64-bit size that wraps around when added to the start.
  if (h->end < h->start) return nullptr;
  if (h->type == box_type::kUuid) {
    if (!HasBytesLeft(stream, 16)) Malformed(h->type, h->start);
    h->extended_type = std::make_unique<ExtendedType>();
    stream.ReadExact(h->extended_type->data(), 16);
    const std::uint8_t* id = h->extended_type->data();
    // A match means the id only wraps an ordinary type, held in its first four bytes: 6D 6F 6F 76
    // becomes moov.
    if (std::memcmp(id + 4, kIsoUuidTail, sizeof kIsoUuidTail) == 0) {
      h->type = std::uint32_t(id[0]) << 24 | std::uint32_t(id[1]) << 16 |
                std::uint32_t(id[2]) << 8 | id[3];
    }
  }
  // A box cannot be smaller than its own header; such a size would make the
  // reader step backwards or stand still.
  if (size < h->HeaderLength()) Malformed(h->type, h->start);
  // A child at 150 with size 80 in a parent ending at 200 is cut to end at 200. Box takes its size
  // from end minus start, so it then counts 50 bytes, not 80.
  if (parent != nullptr && h->end > parent->End()) {
    RaiseWarning(stream, kOrvxF4VWarnChildPastParent);
    h->end = parent->End();
    if (h->end < h->start + h->HeaderLength()) Malformed(h->type, h->start);
  }
  if (EndsPastStream(stream, h->end)) {
    // Only media data may run past the end, with a warning; any other box that does so is an
    // error.
    if (h->type != box_type::kMdat) Malformed(h->type, h->start);
    RaiseWarning(stream, kOrvxF4VWarnMdatPastEnd);
  }
  return h;
}

// Skips from box to box, starting at the current position. A negative type accepts the first box
// found, which is why the parameter is wider than a 32-bit type.
std::unique_ptr<BoxHeader> ScanForBox(OrvxF4VStream& stream, std::int64_t type) {
  const std::uint64_t total = stream.GetSize();
  std::uint64_t position = stream.Tell();
  if (position >= total) return nullptr;
  for (;;) {
    if (total - position < 8) {
      RaiseWarning(stream, kOrvxF4VWarnPartialHeader);
      stream.Seek(static_cast<std::int64_t>(total), OrvxF4VStream::kFromBeginning);
      return nullptr;
    }
    std::uint64_t size = ReadUInt32BE(stream);
    const std::uint32_t box_type_read = ReadUInt32BE(stream);
    std::uint64_t header_length = 8;
    if (size == 1) {
      if (total - position < 16) Malformed(box_type_read, position);
      size = ReadUInt64BE(stream);
      header_length = 16;
    } else if (size == 0) {
      size = total - position;
    }
    // Each step moves forward by at least a header, so the scan ends.
    if (size < header_length) Malformed(box_type_read, position);
    const std::uint64_t end = position + size;
    if (type < 0 || static_cast<std::uint32_t>(type) == box_type_read) {
      if (end < position) return nullptr;
      if (end > total) {
        if (box_type_read != box_type::kMdat) Malformed(box_type_read, position);
        RaiseWarning(stream, kOrvxF4VWarnMdatPastEnd);
      }
      auto h = std::make_unique<BoxHeader>();
      h->type = box_type_read;
      h->size = size;
      h->start = position;
      h->end = end;
      // The stream is left just behind the 8 or 16 header bytes, not at the start of the box.
      return h;
    }
    // Nothing can follow this box, so the scan ends with the stream at its end.
    if (end < position || end >= total) {
      stream.Seek(static_cast<std::int64_t>(total), OrvxF4VStream::kFromBeginning);
      return nullptr;
    }
    stream.Seek(static_cast<std::int64_t>(end), OrvxF4VStream::kFromBeginning);
    position = end;
  }
}

Box::Box(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t type, bool largesize)
    : F4VBase(&callbacks),
      m_children(CallbackAllocator<BoxPtr>(Allocator())),
      m_stream(stream),
      m_own_size(largesize ? 16 : 8),
      m_total_size(m_own_size),
      m_body(CallbackAllocator<std::uint8_t>(Allocator())) {
  m_header.type = type;
  m_header.largesize = largesize;
}

Box::Box(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : F4VBase(&callbacks),
      m_header(std::move(header)),
      m_children(CallbackAllocator<BoxPtr>(Allocator())),
      m_stream(&stream),
      m_own_size(m_header.end - m_header.start),
      m_total_size(m_own_size),
      m_body(CallbackAllocator<std::uint8_t>(Allocator())) {}

Box::~Box() = default;

OrvxF4VStream& Box::Out() {
  if (m_stream == nullptr) ThrowF4VError(kOrvxF4VErrNullArgument, ErrorSite{Type(), Start()});
  return *m_stream;
}

void Box::SeekTo(std::uint64_t position) {
  Out().Seek(static_cast<std::int64_t>(position), OrvxF4VStream::kFromBeginning);
}

void Box::WriteHeader() {
  OrvxF4VStream& s = Out();
  // A 1 in the 32-bit field announces that the real size follows the type as 64 bits.
  if (m_header.largesize) {
    WriteUInt32BE(s, 1);
    WriteUInt32BE(s, Type());
    WriteUInt64BE(s, GetTotalSize());
  } else {
    // A 32-bit size field cannot hold more; writing its low bits would
    // corrupt every box after this one.
    if (GetTotalSize() > UINT32_MAX) ThrowF4VError(kOrvxF4VErrCountTooLarge, {Type(), Start()});
    WriteUInt32BE(s, static_cast<std::uint32_t>(GetTotalSize()));
    WriteUInt32BE(s, Type());
  }
}

void Box::AddChild(BoxPtr child) {
  if (!child) return;
  // A parsed child keeps the position it was read from: gaps the reader
  // skipped would otherwise shift it onto the wrong bytes.
  const bool parsed = child->End() != 0;
  // Uses the total before this child is counted. In a box at 100 with a total of 8, a child of 20
  // bytes lands at 108 and the next one at 128.
  if (!parsed) child->SetPosition(Start() + GetTotalSize());
  // Must be worked out before the move below, which leaves child null.
  const std::uint64_t grow = parsed ? child->End() - child->Start() : child->GetTotalSize();
  m_children.push_back(std::move(child));
  m_total_size += grow;
}

std::uint64_t Box::Write() {
  // A box already written keeps its header and only renews its body, until ResetWritten makes the
  // next call a full write.
  if (m_written) {
    RewriteBody();
  } else {
    SeekTo(Start());
    WriteHeader();
    WriteBody();
    m_written = true;
  }
  for (auto& child : m_children) child->Write();
  // The size is written again after the children. Offset 8 skips the 32-bit marker and the type.
  if (m_header.largesize) {
    SeekTo(Start() + 8);
    WriteUInt64BE(Out(), GetTotalSize());
  } else if (!m_children.empty()) {
    if (GetTotalSize() > UINT32_MAX) ThrowF4VError(kOrvxF4VErrCountTooLarge, {Type(), Start()});
    SeekTo(Start());
    WriteUInt32BE(Out(), static_cast<std::uint32_t>(GetTotalSize()));
  }
  return GetTotalSize();
}

bool Box::ValidateChildren() const {
  for (const ChildRule& rule : GetChildRules()) {
    switch (rule.count) {
      case ChildCount::kExactlyOne:
        if (CountChildrenOfType(rule.type) != 1) return false;
        break;
      case ChildCount::kAtLeastOne:
        if (CountChildrenOfType(rule.type) == 0) return false;
        break;
      case ChildCount::kExactlyOneOf:
        // The listed types are counted together, so one child of each of two listed types makes 2
        // and fails.
        if (CountChildrenOfTypes(rule.list) != 1) return false;
        break;
    }
  }
  return true;
}

Box* Box::GetChild(std::size_t index) {
  return index < m_children.size() ? m_children[index].get() : nullptr;
}

void Box::ResetSize() {
  SetSizes(8, 8);
}

void Box::ParseChildren(RootBox* context, bool validate) {
  for (auto& child : m_children) ParseChild(*child, context, validate);
}

void Box::Describe(Inspector&) const {}

// Lays the children end to end behind this box's own bytes. At position 100 with 8 own bytes,
// children of 20 and 30 bytes start at 108 and 128.
void Box::SetPosition(std::uint64_t position) {
  m_header.start = position;
  std::uint64_t p = position + GetSize();
  for (auto& child : m_children) {
    child->SetPosition(p);
    p += child->GetTotalSize();
  }
}

void Box::SetStream(OrvxF4VStream* stream) {
  m_stream = stream;
  for (auto& child : m_children) child->SetStream(stream);
}

void Box::SetSizeAndPosition(std::uint64_t size, std::uint64_t position) {
  SetSizes(size, size);
  SetPosition(position);
}

BoxIteratorByType Box::GetChildrenByType(std::uint32_t type) {
  return BoxIteratorByType(BoxIterator(this), type);
}

Box* Box::FindChild(std::uint32_t type) const {
  for (const auto& child : m_children)
    if (child->Type() == type) return child.get();
  return nullptr;
}

std::size_t Box::CountChildrenOfType(std::uint32_t type) const {
  std::size_t n = 0;
  for (const auto& child : m_children) n += child->Type() == type ? 1 : 0;
  return n;
}

std::size_t Box::CountChildrenOfTypes(const std::uint32_t* zero_ended) const {
  std::size_t n = 0;
  for (const std::uint32_t* t = zero_ended; *t != 0; ++t) n += CountChildrenOfType(*t);
  return n;
}

void Box::LoadBody() {
  const std::uint64_t body = GetBodySize();
  // Checked before the buffer is resized, so a damaged size cannot ask for a huge allocation.
  // Exactly 2 GiB still passes.
  if (GetSize() < HeaderLength() || body > 2147483648u) {
    ThrowF4VError(kOrvxF4VErrCountTooLarge, {Type(), Start()});
  }
  m_body.clear();
  m_body.resize(static_cast<std::size_t>(body));
  // Counts back from the end, so the length of the header does not matter.
  SeekTo(End() - body);
  if (body > 0) Out().ReadExact(m_body.data(), static_cast<std::uint32_t>(body));
}

void Box::ResetWritten() {
  m_written = false;
  for (auto& child : m_children) child->ResetWritten();
}

// Ownership goes to the caller; null means there were no children.
Box::BoxPtr Box::TakeLastChild() {
  if (m_children.empty()) return nullptr;
  BoxPtr last = std::move(m_children.back());
  m_children.pop_back();
  return last;
}

void ParseChild(Box& box, RootBox* context, bool validate) {
  // The rules look only at child types, so they can be tested before any body is parsed.
  if (validate && !box.ValidateChildren()) {
    ThrowF4VError(kOrvxF4VErrChildRules, {box.Type(), box.Start()});
  }
  OrvxF4VStream& s = *box.Stream();
  s.Seek(static_cast<std::int64_t>(box.Start() + box.HeaderLength()),
         OrvxF4VStream::kFromBeginning);
  box.ParseFullHeader();
  box.ParseBody();
  box.ParseChildren(context, validate);
  // Goes to the box's end however much ParseBody and the children consumed.
  s.Seek(static_cast<std::int64_t>(box.End()), OrvxF4VStream::kFromBeginning);
}

}  // namespace orvx::f4v::impl
