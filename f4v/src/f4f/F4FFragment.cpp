/*
 * Holds the boxes of one fragment and turns them into bytes. Each part is in one of two states:
 * made by a writer, when lengths and copies come from the box model, or parsed, when they come
 * from the bytes that were read. Parse fills the parts from a stream, in file order. The length
 * methods tell how much room a copy needs, and the copy methods then fill a caller's buffer of
 * that size. SetBaseOffset changes the boxes in memory, so it must run before the copy that should
 * show the new offsets.
 */
#include "f4f/F4FFragment.h"

#include <cstring>

#include "boxes/BoxFactory.h"
#include "boxes/MoofBox.h"
#include "boxes/TfhdBox.h"
#include "boxes/TrafBox.h"
#include "boxes/box_cast.h"
#include "boxes/box_types.h"
#include "core/byte_cursor.h"
#include "orvx/f4v/exception.h"
#include "stream/BuffStream.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {
namespace {

// Larger boxes are not held in memory.
constexpr std::uint64_t kMaxHeld = 2147483648u;

// Guards the narrowing to 32 bits: 4294967295 passes, one more raises the error instead of
// wrapping to 0.
std::uint32_t ToLength(std::uint64_t length) {
  if (length > UINT32_MAX) ThrowF4VError(kOrvxF4VErrCountTooLarge);
  return static_cast<std::uint32_t>(length);
}

// The next box header at the stream's position, or null at the end.
std::unique_ptr<BoxHeader> NextHeader(OrvxF4VStream& stream) {
  return ReadBoxHeader(stream, nullptr);
}

}  // namespace

// Clearing the bytes and the flag makes Length and CopyTo use the box model, even if the part held
// a parsed box before. A null box leaves the part absent.
void FragmentPart::Take(std::unique_ptr<Box> box) {
  if (box) box->SetStream(nullptr);
  m_box = std::move(box);
  m_raw.clear();
  m_parsed = false;
}

void FragmentPart::TakeParsed(std::unique_ptr<Box> box, OrvxF4VStream& stream) {
  const std::uint64_t length = box->End() - box->Start();
  // The limit is on the payload, without the header. It also keeps the whole length below 4 GiB,
  // so the cast to 32 bits in the read below loses nothing.
  if (length - box->HeaderLength() > kMaxHeld) {
    ThrowF4VError(kOrvxF4VErrCountTooLarge, {box->Type(), box->Start()});
  }
  // A size that promises more than the stream holds is a truncated file:
  // fail before asking for the memory.
  if (box->End() > stream.GetSize())
    ThrowF4VError(kOrvxF4VErrShortRead, {box->Type(), box->Start()});
  m_raw.resize(static_cast<std::size_t>(length));
  stream.Seek(static_cast<std::int64_t>(box->Start()), OrvxF4VStream::kFromBeginning);
  stream.ReadExact(m_raw.data(), static_cast<std::uint32_t>(length));
  // The box is stored and the part marked as parsed after the read has succeeded, so a read that
  // throws does not leave a new box paired with incomplete bytes.
  box->SetStream(nullptr);
  m_box = std::move(box);
  m_parsed = true;
}

std::uint64_t FragmentPart::Length() const {
  if (!m_box) return 0;
  return m_parsed ? m_raw.size() : m_box->GetTotalSize();
}

void FragmentPart::CopyTo(std::uint8_t* destination) {
  if (!m_box) return;
  if (m_parsed) {
    std::memcpy(destination, m_raw.data(), m_raw.size());
    // The one field a fragment changes: the base data offsets, which
    // SetBaseOffset may have moved.
    if (m_box->Type() != box_type::kMoof) return;
    // The raw bytes still hold the offsets that were read, so the current value of each track
    // fragment header is written over them in the destination. m_raw itself stays as it was.
    for (std::size_t i = 0; i < m_box->ChildCount(); ++i) {
      auto* traf = BoxAs<TrafBox>(m_box->GetChild(i));
      TfhdBox* tfhd = traf != nullptr ? traf->Tfhd() : nullptr;
      // Without flag 0x000001 the header stores no base data offset, so there are no eight bytes
      // to replace.
      if (tfhd == nullptr || (tfhd->Flags() & 0x000001) == 0) continue;
      // The field follows the box header, 4 bytes of version and flags and the 4-byte track ID. A
      // header box 24 bytes into the "moof" with an 8-byte box header gives 24 + 8 + 4 + 4 = 40,
      // so bytes 40 to 47 are replaced.
      const std::uint64_t at = tfhd->Start() - m_box->Start() + tfhd->HeaderLength() + 4 + 4;
      if (at + 8 > m_raw.size()) continue;
      const std::uint64_t base = tfhd->BaseDataOffset();
      PutUInt32BE(PutUInt32BE(destination + at, static_cast<std::uint32_t>(base >> 32)),
                  static_cast<std::uint32_t>(base));
    }
    return;
  }
  // Written through the box model into a stream over the destination, as
  // if the box stood at offset 0.
  const std::uint64_t length = Length();
  BuffStream out(destination, length);
  m_box->SetStream(&out);
  // The stream lives on this stack frame. The guard takes it away from the box even when Write
  // throws, so the box is not left with a dangling pointer.
  struct Detach {
    Box& box;
    ~Detach() { box.SetStream(nullptr); }
  } detach{*m_box};
  m_box->ResetWritten();
  m_box->SetPosition(0);
  m_box->Write();
}

// Parts are filled as they are read, so a failure midway leaves the earlier ones set.
void F4FFragment::Parse(OrvxF4VStream& stream) {
  const OrvxF4VAllocatorCallBacks& callbacks = Allocator();
  auto make = [&](std::unique_ptr<BoxHeader> header) {
    return CreateBox(std::move(*header), stream, callbacks);
  };
  std::unique_ptr<BoxHeader> header;
  for (;;) {
    header = NextHeader(stream);
    if (!header) ThrowF4VError(kOrvxF4VErrMissingFragmentBox);
    if (header->type == box_type::kAfra) break;
    // A box that runs to the end of the stream has nothing behind it, so no "afra" can follow.
    if (header->to_end) ThrowF4VError(kOrvxF4VErrMissingFragmentBox);
    stream.Seek(static_cast<std::int64_t>(header->end), OrvxF4VStream::kFromBeginning);
  }
  // Taken before the header is moved into the box.
  std::uint64_t next = header->end;
  m_afra.TakeParsed(make(std::move(header)), stream);

  // Seeks to the end of the previous box first, because reading a box's bytes or children moves
  // the stream. Type 0 accepts whatever comes next.
  auto expect = [&](std::uint32_t type) {
    stream.Seek(static_cast<std::int64_t>(next), OrvxF4VStream::kFromBeginning);
    std::unique_ptr<BoxHeader> h = NextHeader(stream);
    if (!h) ThrowF4VError(kOrvxF4VErrMissingFragmentBox);
    if (type != 0 && h->type != type)
      ThrowF4VError(kOrvxF4VErrWrongFragmentBox, {h->type, h->start});
    next = h->end;
    return h;
  };

  header = expect(0);
  if (header->type == box_type::kAbst) {
    m_abst.TakeParsed(make(std::move(header)), stream);
    header = expect(box_type::kMoof);
  } else if (header->type != box_type::kMoof) {
    ThrowF4VError(kOrvxF4VErrWrongFragmentBox, {header->type, header->start});
  }
  std::unique_ptr<Box> moof = make(std::move(header));
  BoxReader reader(stream, callbacks);
  // Children are read before TakeParsed, which detaches the box from its stream.
  reader.ReadChildren(*moof);
  ParseChild(*moof, nullptr, true);
  m_moof.TakeParsed(std::move(moof), stream);

  header = expect(box_type::kMdat);
  m_mdat.TakeParsed(make(std::move(header)), stream);

  // Each part passed its own limit, but together they could still be too large. The check also
  // means that GetLength cannot overflow for a parsed fragment.
  const std::uint64_t total = m_afra.Length() + m_abst.Length() + m_moof.Length() + m_mdat.Length();
  if (total > kMaxHeld) ThrowF4VError(kOrvxF4VErrCountTooLarge);
}

std::uint32_t F4FFragment::GetLength() const {
  return ToLength(m_afra.Length() + m_abst.Length() + m_moof.Length() + m_mdat.Length());
}

// GetLength is called for its check alone: a fragment that is too long throws before a byte is
// written. The destination must hold GetLength() bytes.
void F4FFragment::CopyFragment(void* destination) {
  GetLength();
  auto* out = static_cast<std::uint8_t*>(destination);
  for (FragmentPart* part : {&m_afra, &m_abst, &m_moof, &m_mdat}) {
    part->CopyTo(out);
    out += part->Length();
  }
}

std::uint32_t F4FFragment::GetAbstLength() const {
  return ToLength(m_abst.Length());
}

void F4FFragment::CopyAbst(void* destination) {
  GetAbstLength();
  m_abst.CopyTo(static_cast<std::uint8_t*>(destination));
}

std::uint32_t F4FFragment::GetMdatLength() const {
  return ToLength(m_mdat.Length());
}

void F4FFragment::CopyMdat(void* destination) {
  GetMdatLength();
  m_mdat.CopyTo(static_cast<std::uint8_t*>(destination));
}

// With base 1000, an "afra" of 100 bytes, no "abst" and a "moof" of 300, the "mdat" starts at
// 1400, header included, and each track fragment header gets that value. Without a "moof" nothing
// happens.
void F4FFragment::SetBaseOffset(std::uint64_t base) {
  Box* moof = m_moof.Get();
  if (moof == nullptr) return;
  const std::uint64_t mdat_at = base + m_afra.Length() + m_abst.Length() + m_moof.Length();
  for (std::size_t i = 0; i < moof->ChildCount(); ++i) {
    auto* traf = BoxAs<TrafBox>(moof->GetChild(i));
    if (traf != nullptr && traf->Tfhd() != nullptr) traf->Tfhd()->SetBaseDataOffset(mdat_at);
  }
}

}  // namespace orvx::f4v::impl
