/*
 * Walks the top level of a document one box at a time and keeps what it has read as children, so
 * that each lookup first uses the held boxes and reads on only when it must. ReadNextBox is the
 * single place that advances: it seeks past the bytes already counted, reads a box with its
 * children, parses it and adds it. AddChild notes the movie and XMP boxes as they pass, which is
 * what ends the loops in GetMoov and GetXMPBox.
 */
#include "boxes/RootBox.h"

#include "boxes/BoxFactory.h"
#include "boxes/MoofBox.h"
#include "boxes/MoovBox.h"
#include "boxes/MvexBox.h"
#include "boxes/TrafBox.h"
#include "boxes/UuidBox.h"
#include "boxes/XMPDataBox.h"
#include "boxes/box_cast.h"
#include "boxes/box_types.h"
#include "orvx/f4v/exception.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

RootBox::RootBox(const Callbacks& callbacks, OrvxF4VStream& stream)
    : Box(callbacks, &stream, box_type::kRoot) {
  // ReadNextBox starts at Start() + GetTotalSize(), so a total of 0 makes the first read begin at
  // the root's own start.
  SetSizes(0, 0);
}

RootBox::~RootBox() = default;

void RootBox::AddChild(BoxPtr child) {
  if (child) {
    // The raw pointers are taken before the move below and stay good, as moving a unique_ptr does
    // not move the box.
    if (child->Type() == box_type::kMoov) m_moov = BoxAs<MoovBox>(child.get());
    if (auto* xmp = BoxAs<XMPDataBox>(child.get())) m_xmp = xmp;
  }
  Box::AddChild(std::move(child));
}

Box* RootBox::GetChild(std::size_t index) {
  while (index >= ChildCount()) {
    if (ReadNextBox() == nullptr) return nullptr;
  }
  return Box::GetChild(index);
}

Box* RootBox::ReadNextBox() {
  if (m_at_end) return nullptr;
  OrvxF4VStream& s = *Stream();
  BoxReader reader(s, Allocator(), &m_boxes_read);
  reader.SeekTo(Start() + GetTotalSize());
  std::unique_ptr<Box> box = reader.ReadNextBox();
  if (!box) {
    // The end is remembered, so later calls return null without touching the stream.
    m_at_end = true;
    return nullptr;
  }
  // A fragment met before the movie box needs that box for parsing, so the search goes on from the
  // fragment's end, and the box found is parsed and held aside until file order reaches it.
  if (box->Type() == box_type::kMoof && m_moov == nullptr && !m_moov_ahead) {
    const std::uint64_t here = reader.Position();
    reader.SeekTo(box->End());
    std::unique_ptr<Box> moov = reader.ReadNextBoxOfType(box_type::kMoov);
    if (!moov) ThrowF4VError(kOrvxF4VErrNoMovie);
    reader.ReadChildren(*moov);
    ParseChild(*moov, this, true);
    m_moov = BoxAs<MoovBox>(moov.get());
    m_moov_ahead = std::move(moov);
    // Back to where the fragment's header left the reader, or ReadChildren below would start after
    // the movie box.
    reader.SeekTo(here);
  }
  if (box->Type() == box_type::kMoov && m_moov != nullptr) {
    // The same start means the box found ahead has now been reached: the parsed one is added and
    // the fresh copy dropped, which keeps m_moov valid. Another start means a second movie box.
    if (m_moov->Start() != box->Start())
      ThrowF4VError(kOrvxF4VErrSecondMovie, {box->Type(), box->Start()});
    if (m_moov_ahead) {
      Box* known = m_moov_ahead.get();
      AddChild(std::move(m_moov_ahead));
      return known;
    }
  }
  reader.ReadChildren(*box);
  ParseChild(*box, this, true);
  Box* raw = box.get();
  AddChild(std::move(box));
  return raw;
}

MoovBox* RootBox::GetMoov() {
  while (m_moov == nullptr) {
    if (ReadNextBox() == nullptr) return nullptr;
  }
  return m_moov;
}

MvhdBox* RootBox::GetMovieHeader() {
  MoovBox* moov = GetMoov();
  return moov != nullptr ? moov->Mvhd() : nullptr;
}

MvexBox* RootBox::GetMovieExtends() {
  MoovBox* moov = GetMoov();
  return moov != nullptr ? BoxAs<MvexBox>(moov->FindChild(box_type::kMvex)) : nullptr;
}

XMPDataBox* RootBox::GetXMPBox() {
  if (m_no_xmp) return nullptr;
  while (m_xmp == nullptr) {
    if (ReadNextBox() == nullptr) {
      m_no_xmp = true;
      return nullptr;
    }
  }
  return m_xmp;
}

Box* RootBox::FindFirstChild(std::uint32_t type) {
  return GetChildrenByType(type).Current();
}

TrafBox* RootBox::FindTrafFromEnd(std::uint32_t track_id) {
  // Box::GetChild is called directly so that the scan never triggers a read.
  for (std::size_t i = ChildCount(); i > 0; --i) {
    Box* moof = Box::GetChild(i - 1);
    if (moof->Type() != box_type::kMoof) continue;
    ReverseTrafBoxIterator it(moof, track_id);
    if (it.Current() != nullptr) return BoxAs<TrafBox>(it.Current());
  }
  return nullptr;
}

// Held fragments are tried from the last to the first before reading on; a box just read is the
// last child, hence ChildCount() - 1.
BoxIteratorByType RootBox::FindMoofForTrack(std::uint64_t time, std::uint32_t track_id) {
  for (std::size_t i = ChildCount(); i > 0; --i) {
    Box* child = Box::GetChild(i - 1);
    if (child->Type() == box_type::kMoof && MoofCoversTime(time, *child, track_id)) {
      return BoxIteratorByType(this, i - 1, box_type::kMoof);
    }
  }
  while (Box* next = ReadNextBox()) {
    if (next->Type() == box_type::kMoof && MoofCoversTime(time, *next, track_id)) {
      return BoxIteratorByType(this, ChildCount() - 1, box_type::kMoof);
    }
  }
  return BoxIteratorByType();
}

}  // namespace orvx::f4v::impl
