#pragma once
// The SWF container header and tag framing, read from bytes already in memory.
// Every read stays inside the span it is given; a field that would run past
// its end makes the read fail rather than yield zeros.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace meetrix::swf {

enum class SwfCompression { kNone, kZlib };

// Signature, version and FileLength: the part of the header that is never
// compressed.
inline constexpr std::size_t kSwfPrefixSize = 8;
// Prefix, a RECT of four 31-bit fields (17 bytes), frame rate and frame count.
inline constexpr std::size_t kSwfMaxHeaderSize = kSwfPrefixSize + 17 + 4;

// "FWS" or "CWS"; nullopt for anything else, including fewer than 3 bytes.
std::optional<SwfCompression> ParseSignature(std::span<const std::uint8_t> bytes);

// Bytes taken by a RECT, from its first byte (whose top 5 bits are Nbits).
std::size_t RectSize(std::uint8_t first_byte);

// Frame bounds in twips.
struct SwfRect {
  std::int32_t x_min = 0;
  std::int32_t x_max = 0;
  std::int32_t y_min = 0;
  std::int32_t y_max = 0;

  // Whole pixels, cut toward zero; 64-bit because a 31-bit span can overflow.
  std::int64_t WidthPixels() const;
  std::int64_t HeightPixels() const;
};

struct SwfMovieHeader {
  SwfCompression compression = SwfCompression::kNone;
  std::uint8_t version = 0;
  std::uint32_t file_length = 0;
  SwfRect frame;
  std::uint8_t rate_fraction = 0;  // 1/256 frames per second
  std::uint8_t rate_whole = 0;
  std::uint16_t frame_count = 0;
  std::size_t size = 0;  // bytes from offset 0 to the first tag
};

enum class HeaderStatus { kOk, kNotSwf, kTruncated };

// `data` holds the movie's uncompressed bytes from offset 0. `out` is only
// filled when the whole header is present.
HeaderStatus ParseMovieHeader(std::span<const std::uint8_t> data, SwfMovieHeader& out);

struct SwfTag {
  std::uint16_t code = 0;
  std::span<const std::uint8_t> body;
  std::size_t next = 0;  // offset of the following tag
};

inline constexpr std::uint16_t kSwfEndTag = 0;

// The tag at `offset`; nullopt when its header or body runs past the data.
std::optional<SwfTag> ReadTag(std::span<const std::uint8_t> data, std::size_t offset);

}  // namespace meetrix::swf
