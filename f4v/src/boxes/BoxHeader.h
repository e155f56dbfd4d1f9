#pragma once
// The header of one box as read from a stream, and the two header readers.

#include <array>
#include <cstdint>
#include <memory>

namespace orvx::f4v::impl {

class Box;
class OrvxF4VStream;

using ExtendedType = std::array<std::uint8_t, 16>;

struct BoxHeader {
  std::uint32_t type = 0;
  std::uint64_t size = 0;                       // the whole box, header included, as declared
  std::uint64_t start = 0;                      // stream position of the first byte
  std::uint64_t end = 0;                        // one past the last byte, clamped to the parent
  bool largesize = false;                       // a 64-bit size followed the type
  bool to_end = false;                          // size 0: the box runs to the end of the stream
  std::unique_ptr<ExtendedType> extended_type;  // only for "uuid"

  std::uint32_t HeaderLength() const {
    return 8u + (largesize ? 8u : 0u) + (extended_type ? 16u : 0u);
  }
};

// Reads the header at the stream's position and leaves the stream after it.
// Null when no box starts here: fewer than 8 bytes left (warning 3073 when
// at least one), or an end that wraps past 64 bits. A declared size below the
// header's own length raises 27; so does a box other than mdat running past
// the end of the stream (an mdat warns 3074). A box running past its parent
// is clamped to the parent's end after warning 3075.
std::unique_ptr<BoxHeader> ReadBoxHeader(OrvxF4VStream& stream, const Box* parent);

// Skips forward over boxes of other types to the first one of `type` (any
// type for -1) and returns its header, the stream after it; null when none.
// Neither the largesize nor the to-end flag is set, no extended type is read.
std::unique_ptr<BoxHeader> ScanForBox(OrvxF4VStream& stream, std::int64_t type);

}  // namespace orvx::f4v::impl
