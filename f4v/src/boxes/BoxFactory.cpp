/*
 * Builds the in-memory box tree from a stream without parsing any fields. BoxReader reads a
 * header, counts the box against a limit that can span several readers, and hands the header to
 * CreateBox, which picks the class by type. ReadChildren then recurses and attaches finished
 * subtrees to their parent through AddChild. The readers share one stream position, so a caller
 * that wants the next top-level box must first have the stream at the end of the current one.
 */
#include "boxes/BoxFactory.h"

#include "boxes/AfraBox.h"
#include "boxes/Co64Box.h"
#include "boxes/CttsBox.h"
#include "boxes/DinfBox.h"
#include "boxes/DrefBox.h"
#include "boxes/EdtsBox.h"
#include "boxes/ElstBox.h"
#include "boxes/FtypBox.h"
#include "boxes/HdlrBox.h"
#include "boxes/HintBox.h"
#include "boxes/MdatBox.h"
#include "boxes/MdhdBox.h"
#include "boxes/MdiaBox.h"
#include "boxes/MehdBox.h"
#include "boxes/MfhdBox.h"
#include "boxes/MinfBox.h"
#include "boxes/MoofBox.h"
#include "boxes/MoovBox.h"
#include "boxes/MvexBox.h"
#include "boxes/MvhdBox.h"
#include "boxes/NmhdBox.h"
#include "boxes/SdtpBox.h"
#include "boxes/SkipBox.h"
#include "boxes/SmhdBox.h"
#include "boxes/StblBox.h"
#include "boxes/StcoBox.h"
#include "boxes/StscBox.h"
#include "boxes/StsdBox.h"
#include "boxes/StssBox.h"
#include "boxes/StszBox.h"
#include "boxes/SttsBox.h"
#include "boxes/TfhdBox.h"
#include "boxes/TkhdBox.h"
#include "boxes/TrafBox.h"
#include "boxes/TrakBox.h"
#include "boxes/TrefBox.h"
#include "boxes/TrexBox.h"
#include "boxes/TrunBox.h"
#include "boxes/UrlBox.h"
#include "boxes/UuidBox.h"
#include "boxes/VmhdBox.h"
#include "boxes/XMPDataBox.h"
#include "boxes/box_types.h"
#include "orvx/f4v/exception.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

// The header is consumed: whichever class is chosen takes it over, including the extended type it
// owns, so the caller must copy out what it still needs beforehand.
std::unique_ptr<Box> CreateBox(BoxHeader&& header, OrvxF4VStream& stream,
                               const OrvxF4VAllocatorCallBacks& callbacks) {
  namespace t = box_type;
  // Captures the header by reference and moves from it only when called. The switch can therefore
  // still read the type and extended type, and a single call per CreateBox is allowed.
  auto make = [&]<class T>() -> std::unique_ptr<Box> {
    return MakeWith<T>(callbacks, stream, std::move(header));
  };
  switch (header.type) {
    case t::kAfra:
      return make.operator()<AfraBox>();
    case t::kCo64:
      return make.operator()<Co64Box>();
    case t::kCtts:
      return make.operator()<CttsBox>();
    case t::kDinf:
      return make.operator()<DinfBox>();
    case t::kDref:
      return make.operator()<DrefBox>();
    case t::kEdts:
      return make.operator()<EdtsBox>();
    case t::kElst:
      return make.operator()<ElstBox>();
    case t::kFtyp:
      return make.operator()<FtypBox>();
    case t::kHdlr:
      return make.operator()<HdlrBox>();
    case t::kHint:
      return make.operator()<HintBox>();
    case t::kMdat:
      return make.operator()<MdatBox>();
    case t::kMdhd:
      return make.operator()<MdhdBox>();
    case t::kMdia:
      return make.operator()<MdiaBox>();
    case t::kMehd:
      return make.operator()<MehdBox>();
    case t::kMfhd:
      return make.operator()<MfhdBox>();
    case t::kMinf:
      return make.operator()<MinfBox>();
    case t::kMoof:
      return make.operator()<MoofBox>();
    case t::kMoov:
      return make.operator()<MoovBox>();
    case t::kMvex:
      return make.operator()<MvexBox>();
    case t::kMvhd:
      return make.operator()<MvhdBox>();
    case t::kNmhd:
      return make.operator()<NmhdBox>();
    case t::kSdtp:
      return make.operator()<SdtpBox>();
    case t::kSkip:
      return make.operator()<SkipBox>();
    case t::kSmhd:
      return make.operator()<SmhdBox>();
    case t::kStbl:
      return make.operator()<StblBox>();
    case t::kStco:
      return make.operator()<StcoBox>();
    case t::kStsc:
      return make.operator()<StscBox>();
    case t::kStsd:
      return make.operator()<StsdBox>();
    case t::kStss:
      return make.operator()<StssBox>();
    case t::kStsz:
      return make.operator()<StszBox>();
    case t::kStts:
      return make.operator()<SttsBox>();
    case t::kTfhd:
      return make.operator()<TfhdBox>();
    case t::kTkhd:
      return make.operator()<TkhdBox>();
    case t::kTraf:
      return make.operator()<TrafBox>();
    case t::kTrak:
      return make.operator()<TrakBox>();
    case t::kTref:
      return make.operator()<TrefBox>();
    case t::kTrex:
      return make.operator()<TrexBox>();
    case t::kTrun:
      return make.operator()<TrunBox>();
    case t::kUrl:
      return make.operator()<UrlBox>();
    case t::kVmhd:
      return make.operator()<VmhdBox>();
    case t::kUuid:
      // The extended type is tested for presence first, because ScanForBox returns headers without
      // one. Such a uuid box becomes a plain UuidBox even if its bytes hold the XMP identifier.
      if (header.extended_type && *header.extended_type == kXmpUuid) {
        return make.operator()<XMPDataBox>();
      }
      return make.operator()<UuidBox>();
    // A plain Box made from a header has an own size of end minus start, so ReadChildren starts at
    // its end and finds nothing to read inside.
    default:
      return make.operator()<Box>();
  }
}

std::uint64_t BoxReader::Position() {
  return m_stream.Tell();
}

void BoxReader::SeekTo(std::uint64_t position) {
  // Seek takes a signed offset, so positions must stay below 2^63.
  m_stream.Seek(static_cast<std::int64_t>(position), OrvxF4VStream::kFromBeginning);
}

void BoxReader::CountBox(std::uint32_t type, std::uint64_t start) {
  // The counter is raised before the comparison, so box number 1,048,576 is still accepted and the
  // next one raises. Without a counter there is no limit.
  if (m_boxes_read != nullptr && ++*m_boxes_read > kMaxBoxes) {
    ThrowF4VError(kOrvxF4VErrCountTooLarge, {type, start});
  }
}

// Does not itself read children or seek to the box's end. A container still needs ReadChildren,
// and its fields are parsed later by ParseChild.
std::unique_ptr<Box> BoxReader::ReadNextBox() {
  std::unique_ptr<BoxHeader> header = ReadBoxHeader(m_stream, nullptr);
  if (!header) return nullptr;
  CountBox(header->type, header->start);
  return CreateBox(std::move(*header), m_stream, m_callbacks);
}

std::unique_ptr<Box> BoxReader::ReadNextBoxOfType(std::uint32_t type) {
  std::unique_ptr<BoxHeader> header = ScanForBox(m_stream, type);
  if (!header) return nullptr;
  CountBox(header->type, header->start);
  return CreateBox(std::move(*header), m_stream, m_callbacks);
}

// Own size decides where children begin. A container at 100 that ends at 150 and counts only its
// 8-byte header starts reading at 108; a box whose own size covers all its bytes starts at its end
// and the loop does not run.
std::uint64_t BoxReader::ReadChildren(Box& parent, int depth) {
  // Leaves are passed through here too, so a box 64 levels below the first parent raises even when
  // it has no children.
  if (depth >= kMaxDepth) ThrowF4VError(kOrvxF4VErrBoxTooShort, {parent.Type(), parent.Start()});
  SeekTo(parent.Start() + parent.GetSize());
  const std::uint64_t end = parent.End();
  std::uint64_t position = Position();
  while (position < end) {
    if (end - position < 8) {
      // A tail too short for a box is skipped silently.
      SeekTo(end);
      break;
    }
    std::unique_ptr<BoxHeader> header = ReadBoxHeader(m_stream, &parent);
    // No box starts here, so the rest of the parent is given up and what was read so far is kept.
    if (!header) {
      SeekTo(end);
      break;
    }
    // Saved before the header is moved into the child, and before AddChild, which places the child
    // and may change its position.
    const std::uint64_t child_end = header->end;
    CountBox(header->type, header->start);
    std::unique_ptr<Box> child = CreateBox(std::move(*header), m_stream, m_callbacks);
    // The subtree is complete before the child is attached, so the parent takes in a child whose
    // own children are already there.
    ReadChildren(*child, depth + 1);
    parent.AddChild(std::move(child));
    // The next sibling starts where this child ends, whatever its own
    // children read.
    SeekTo(child_end);
    position = child_end;
  }
  return Position();
}

}  // namespace orvx::f4v::impl
