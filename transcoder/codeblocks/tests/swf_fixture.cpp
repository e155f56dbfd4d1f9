/*
 * Builds an uncompressed SWF movie in memory, tag by tag. The tag methods encode a body and hand
 * it to Tag, which appends it to m_tags in call order, so a character must be defined before a tag
 * that places or names it. Bit-packed records go through BitWriter and join the body as whole
 * bytes; the integers around them are little-endian. Finish comes last, because the header in
 * front of the tags holds the total length.
 */
#include "swf_fixture.h"

#include <stdexcept>

namespace meetrix::codeblocks::testing {
namespace {

// SWF coordinates count twips, twenty to a pixel.
constexpr int kTwips = 20;

// Holds one bit per element, highest bit first, since the fields of rectangles, matrices and
// shapes ignore byte boundaries.
class BitWriter {
 public:
  void Unsigned(int bits, uint32_t value) {
    for (int i = bits - 1; i >= 0; --i) m_bits.push_back((value >> i) & 1);
  }
  // Two's complement, cut to the low bits: -20 in 6 bits becomes 101100. A width below what
  // BitsFor returns would lose the sign.
  void Signed(int bits, int32_t value) { Unsigned(bits, static_cast<uint32_t>(value)); }
  // Pads the last byte with zero bits, so whatever follows starts on a byte boundary, and empties
  // the writer.
  Bytes Take() {
    while (m_bits.size() % 8) m_bits.push_back(0);
    Bytes out;
    for (size_t i = 0; i < m_bits.size(); i += 8) {
      uint8_t byte = 0;
      for (size_t k = 0; k < 8; ++k) byte = static_cast<uint8_t>((byte << 1) | m_bits[i + k]);
      out.push_back(byte);
    }
    m_bits.clear();
    return out;
  }

 private:
  std::vector<uint8_t> m_bits;
};

// The smallest signed width that holds every value: 20 needs 6 bits, as 5 bits end at 15. Zero
// still takes one bit.
int BitsFor(std::initializer_list<int32_t> values) {
  int bits = 1;
  for (const int32_t v : values) {
    while (v < -(1 << (bits - 1)) || v >= (1 << (bits - 1))) ++bits;
  }
  return bits;
}

void Append(Bytes& out, std::span<const uint8_t> data) {
  out.insert(out.end(), data.begin(), data.end());
}
void U16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void U32(Bytes& out, uint32_t v) {
  U16(out, v & 0xFFFF);
  U16(out, v >> 16);
}
void CString(Bytes& out, const std::string& text) {
  Append(out, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  out.push_back(0);
}

// The 5-bit width comes first and applies to all four values, x pair before y pair. For 100 by 100
// pixels the largest value is 2000, so n is 12 and 5 + 48 bits fill 7 bytes.
Bytes Rect(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  BitWriter bits;
  const int n = BitsFor({x0, x1, y0, y1});
  bits.Unsigned(5, static_cast<uint32_t>(n));
  for (const int32_t v : {x0, x1, y0, y1}) bits.Signed(n, v);
  return bits.Take();
}

}  // namespace

// The code sits above six length bits, and 0x3F there announces a 32-bit length: code 9 gives
// 0x027F, stored as 7F 02.
void SwfFixture::Tag(uint16_t code, const Bytes& body) {
  // Always the long form: some tags must use it, and every player reads it.
  U16(m_tags, static_cast<uint32_t>(code << 6) | 0x3F);
  U32(m_tags, static_cast<uint32_t>(body.size()));
  Append(m_tags, body);
}

void SwfFixture::FileAttributes(bool as3) {
  Bytes body;
  U32(body, as3 ? 0x08 : 0);
  Tag(69, body);
}

void SwfFixture::Background(uint8_t r, uint8_t g, uint8_t b) {
  Tag(9, {r, g, b});
}

void SwfFixture::Rectangle(uint16_t id, int w, int h, Rgba colour) {
  const int32_t tw = w * kTwips;
  const int32_t th = h * kTwips;
  Bytes body;
  U16(body, id);
  Append(body, Rect(0, tw, 0, th));
  // One fill style of type 0 (solid) with its RGBA colour, then a count of zero line styles.
  body.insert(body.end(), {1, 0x00, colour[0], colour[1], colour[2], colour[3], 0});
  BitWriter bits;
  bits.Unsigned(4, 1);  // fill style bits
  bits.Unsigned(4, 0);  // line style bits
  // Move to the origin with fill style 1 on the right.
  bits.Unsigned(6, 0b000101);
  // Both move coordinates are zero in one bit each; the single bit after them selects fill style
  // 1.
  bits.Unsigned(5, 1);
  bits.Signed(1, 0);
  bits.Signed(1, 0);
  bits.Unsigned(1, 1);
  // Edges are relative and sum to zero, which closes the outline. With y growing downwards they
  // run clockwise, so the right-hand fill lies inside.
  const int32_t edges[4][2] = {{tw, 0}, {0, th}, {-tw, 0}, {0, -th}};
  for (const auto& edge : edges) {
    const int n = BitsFor({edge[0], edge[1]});
    bits.Unsigned(2, 0b11);
    // The field stores the width less two: an edge of 2000 twips needs 12 bits and stores 10.
    bits.Unsigned(4, static_cast<uint32_t>(n - 2));
    // Marks a general line, so both deltas follow even when one is zero.
    bits.Unsigned(1, 1);
    bits.Signed(n, edge[0]);
    bits.Signed(n, edge[1]);
  }
  // Six zero bits end the shape records.
  bits.Unsigned(6, 0);
  Append(body, bits.Take());
  Tag(32, body);  // DefineShape3: colours with alpha
}

// The flags announce a character (0x02), a matrix (0x04) and, if given, a name (0x20). The fields
// must follow in the order depth, id, matrix, name.
Bytes SwfFixture::PlaceBody(uint16_t id, uint16_t depth, int x, int y, const std::string& name) {
  Bytes body;
  body.push_back(static_cast<uint8_t>(0x02 | 0x04 | (name.empty() ? 0 : 0x20)));
  U16(body, depth);
  U16(body, id);
  BitWriter bits;
  const int n = BitsFor({x * kTwips, y * kTwips});
  bits.Unsigned(2, 0);  // no scale, no rotation
  bits.Unsigned(5, static_cast<uint32_t>(n));
  bits.Signed(n, x * kTwips);
  bits.Signed(n, y * kTwips);
  Append(body, bits.Take());
  if (!name.empty()) CString(body, name);
  return body;
}

void SwfFixture::Sprite(uint16_t id, uint16_t child) {
  Bytes body;
  U16(body, id);
  U16(body, 1);
  if (child != 0) {
    const Bytes place = PlaceBody(child, 1, 0, 0, {});
    // The nested tag gets its header by hand, because Tag would append it to the main timeline
    // instead of this body.
    U16(body, (26 << 6) | 0x3F);
    U32(body, static_cast<uint32_t>(place.size()));
    Append(body, place);
  }
  body.insert(body.end(), {0x40, 0x00, 0x00, 0x00});  // ShowFrame, End
  Tag(39, body);
}

void SwfFixture::Place(uint16_t id, uint16_t depth, int x, int y, const std::string& name) {
  Tag(26, PlaceBody(id, depth, x, y, name));
}

void SwfFixture::BinaryData(uint16_t id, std::span<const uint8_t> data) {
  Bytes body;
  U16(body, id);
  U32(body, 0);
  Append(body, data);
  Tag(87, body);
}

void SwfFixture::DoAbc(std::span<const uint8_t> abc) {
  Bytes body;
  // The flag is followed by an empty, zero-terminated block name.
  U32(body, 1);  // lazy initialisation
  body.push_back(0);
  Append(body, abc);
  Tag(82, body);
}

void SwfFixture::SymbolClass(const std::vector<std::pair<uint16_t, std::string>>& symbols) {
  Bytes body;
  U16(body, static_cast<uint32_t>(symbols.size()));
  for (const auto& [id, name] : symbols) {
    U16(body, id);
    CString(body, name);
  }
  Tag(76, body);
}

void SwfFixture::ExportAssets(uint16_t id, const std::string& name) {
  Bytes body;
  U16(body, 1);
  U16(body, id);
  CString(body, name);
  Tag(56, body);
}

// The action bytes are copied unchanged, so they must already include their terminating zero.
void SwfFixture::DoInitAction(uint16_t sprite, std::span<const uint8_t> actions) {
  Bytes body;
  U16(body, sprite);
  Append(body, actions);
  Tag(59, body);
}

void SwfFixture::DoAction(std::span<const uint8_t> actions) {
  Tag(12, Bytes(actions.begin(), actions.end()));
}

void SwfFixture::ShowFrame() {
  Tag(1, {});
}

// Appends an End tag to m_tags, so call it once, after the last tag.
Bytes SwfFixture::Finish() {
  m_tags.insert(m_tags.end(), {0, 0});  // End
  Bytes body = Rect(0, m_width * kTwips, 0, m_height * kTwips);
  // The frame rate is 8.8 fixed point, low byte first. The fixed count of one means ShowFrame is
  // to be called once.
  body.insert(body.end(), {0x00, 24, 0x01, 0x00});  // 24 frames a second, one frame
  Append(body, m_tags);
  Bytes movie = {'F', 'W', 'S', m_version};
  // The length counts the whole file, including the 8 bytes of signature, version and the length
  // itself.
  U32(movie, static_cast<uint32_t>(8 + body.size()));
  Append(movie, body);
  return movie;
}

}  // namespace meetrix::codeblocks::testing
