// Bit fields, fixed-point numbers and tag headers of the SWF format.

#include "meetrix/swf/tag_writer.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace meetrix::swf {

// The result applies i first and then o: an inner move by 10 under an outer scale of 2 becomes a
// move by 20.
Matrix Multiply(const Matrix& o, const Matrix& i) {
  return Matrix{o.a * i.a + o.c * i.b,          o.b * i.a + o.d * i.b,
                o.a * i.c + o.c * i.d,          o.b * i.c + o.d * i.d,
                o.a * i.tx + o.c * i.ty + o.tx, o.b * i.tx + o.d * i.ty + o.ty};
}

// Rounds by the current rounding mode, by default halves to even, so 2.5 becomes 2. The range is
// tested before the cast, which would be undefined for a value int32 cannot hold.
int32_t ToTwips(double value, const char* what) {
  if (!std::isfinite(value)) throw Error(std::string(what) + " is not a finite number");
  const double rounded = std::nearbyint(value);
  if (rounded > kMaxTwips - 1 || rounded < -(kMaxTwips - 1)) {
    throw Error(std::string(what) + " is out of range");
  }
  return static_cast<int32_t>(rounded);
}

unsigned UnsignedBits(uint64_t value) {
  return static_cast<unsigned>(std::bit_width(value));
}

// Complementing a negative value gives the bits its magnitude needs, and one more is the sign: 127
// and -128 both need 8, 0 and -1 need 1.
unsigned SignedBits(int64_t value) {
  return UnsignedBits(static_cast<uint64_t>(value < 0 ? ~value : value)) + 1;
}

void BitWriter::UB(uint32_t value, unsigned bits) {
  // Checked before anything is stored, so a refused field leaves the writer as it was.
  if (bits > 32 || (bits < 32 && (value >> bits) != 0)) throw Error("bit field overflow");
  // Fewer than 8 bits wait in m_acc, so 40 bits hold them and the field.
  uint64_t acc = (uint64_t{m_acc} << bits) | value;
  unsigned count = m_count + bits;
  // Whole bytes leave from the top. With 101 waiting and 0xFF added there are 11 bits: 0xBF goes
  // out and 111 waits.
  while (count >= 8) {
    count -= 8;
    m_bytes.push_back(static_cast<uint8_t>(acc >> count));
  }
  m_acc = static_cast<uint32_t>(acc & ((1u << count) - 1u));
  m_count = count;
}

void BitWriter::SB(int32_t value, unsigned bits) {
  if (bits == 0) {
    if (value != 0) throw Error("bit field overflow");
    return;
  }
  if (bits > 32 || SignedBits(value) > bits) throw Error("bit field overflow");
  // Masking keeps the two's complement bits of the field: -1 in 5 bits is 31. A width of 32 is
  // taken apart because shifting a 32-bit one by 32 is undefined.
  UB(bits == 32 ? static_cast<uint32_t>(value) : static_cast<uint32_t>(value) & ((1u << bits) - 1u),
     bits);
}

void BitWriter::FB(double value, unsigned bits) {
  // At 32768 the product would reach 2 to the 31, which int32 cannot hold.
  if (!std::isfinite(value) || std::fabs(value) >= 32768.0) throw Error("fixed value out of range");
  SB(static_cast<int32_t>(std::lround(value * 65536.0)), bits);
}

// Pads with zero bits, and does nothing on a byte boundary. The whole-byte writers call it, so
// they may follow bit fields directly.
void BitWriter::Align() {
  if (m_count) UB(0, 8 - m_count);
}

namespace {
void CheckRange(int64_t value, int64_t low, int64_t high, const char* what) {
  if (value < low || value > high) throw Error(std::string(what) + " out of range");
}
}  // namespace

void BitWriter::U8(int64_t value) {
  CheckRange(value, 0, 0xFF, "byte");
  Align();
  m_bytes.push_back(static_cast<uint8_t>(value));
}

void BitWriter::U16(int64_t value) {
  CheckRange(value, 0, 0xFFFF, "16-bit field");
  Align();
  m_bytes.push_back(static_cast<uint8_t>(value));
  m_bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void BitWriter::S16(int64_t value) {
  CheckRange(value, -0x8000, 0x7FFF, "16-bit field");
  // Negative values go out as two's complement: -2 becomes 0xFFFE.
  U16(value & 0xFFFF);
}

void BitWriter::U32(int64_t value) {
  CheckRange(value, 0, 0xFFFFFFFFll, "32-bit field");
  Align();
  for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void BitWriter::Fixed8(double value) {
  if (!std::isfinite(value)) throw Error("fixed value is not finite");
  // U16 does the range check, so a negative value throws.
  U16(std::lround(value * 256.0));
}

void BitWriter::Append(const void* data, size_t size) {
  Align();
  const auto* p = static_cast<const uint8_t*>(data);
  m_bytes.insert(m_bytes.end(), p, p + size);
}

void BitWriter::String(std::string_view text) {
  // The text ends at its zero byte, so one inside would cut it short for a reader.
  if (text.find('\0') != std::string_view::npos) throw Error("name holds a zero byte");
  Append(text.data(), text.size());
  U8(0);
}

void BitWriter::Rect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
  // All four fields share the widest width: a largest value of 4800 needs 14 bits, so 5 + 56 bits
  // fill 8 bytes.
  unsigned bits = 1;
  for (int32_t v : {xmin, xmax, ymin, ymax}) bits = std::max(bits, SignedBits(v));
  Align();
  UB(bits, 5);
  for (int32_t v : {xmin, xmax, ymin, ymax}) SB(v, bits);
  Align();
}

namespace {
int32_t Fixed16(double v) {
  // A 5-bit width field ends at 31, and 31 signed bits with 16 fraction bits reach just short of
  // 16384.
  if (!std::isfinite(v) || std::fabs(v) >= 16384.0) throw Error("matrix entry out of range");
  return static_cast<int32_t>(std::lround(v * 65536.0));
}
}  // namespace

void BitWriter::WriteMatrix(const Matrix& m) {
  Align();
  const int32_t a = Fixed16(m.a), b = Fixed16(m.b), c = Fixed16(m.c), d = Fixed16(m.d);
  const int32_t tx = ToTwips(m.tx, "translation"), ty = ToTwips(m.ty, "translation");
  // A scale of exactly 1 on both axes is left out; if one differs, both are written.
  const bool scale = a != 0x10000 || d != 0x10000;
  UB(scale, 1);
  if (scale) {
    const unsigned bits = std::max(SignedBits(a), SignedBits(d));
    UB(bits, 5);
    SB(a, bits);
    SB(d, bits);
  }
  const bool rotate = b != 0 || c != 0;
  UB(rotate, 1);
  if (rotate) {
    const unsigned bits = std::max(SignedBits(b), SignedBits(c));
    UB(bits, 5);
    SB(b, bits);
    SB(c, bits);
  }
  // Without a move the width is 0, and SB then writes nothing.
  const unsigned bits = (tx == 0 && ty == 0) ? 0 : std::max(SignedBits(tx), SignedBits(ty));
  UB(bits, 5);
  SB(tx, bits);
  SB(ty, bits);
  Align();
}

void BitWriter::Rgb(const Colour& c) {
  U8(c.r);
  U8(c.g);
  U8(c.b);
}

void BitWriter::Rgba(const Colour& c) {
  Rgb(c);
  U8(c.a);
}

void BitWriter::AlphaTransform(double alpha) {
  if (!std::isfinite(alpha) || alpha < 0 || alpha > 1) throw Error("alpha out of range");
  Align();
  const int32_t one = 256;
  const int32_t a = static_cast<int32_t>(std::lround(alpha * 256.0));
  // 256 stands for 1.0 and needs 10 signed bits, which the 4-bit width can state. An alpha of 0.5
  // is written as 128.
  const unsigned bits = SignedBits(one);
  UB(0, 1);  // no add terms
  UB(1, 1);  // multiply terms
  UB(bits, 4);
  for (int32_t v : {one, one, one, a}) SB(v, bits);
  Align();
}

// Padding the last byte and swapping out the bytes leaves the writer empty and ready for reuse.
Bytes BitWriter::Take() {
  Align();
  Bytes out;
  out.swap(m_bytes);
  return out;
}

void AppendTag(Bytes& out, uint16_t code, const Bytes& body) {
  if (code > 0x3FF) throw Error("tag code out of range");
  if (body.size() > 0x7FFFFFFFu) throw Error("tag too large");
  // The short form ends at 62 bytes, since 63 marks the long one. The three image codes use the
  // long form at any size.
  const bool long_form = body.size() >= 0x3F || code == kDefineBitsJPEG2 ||
                         code == kDefineBitsJPEG3 || code == kDefineBitsLossless2;
  const uint16_t head = static_cast<uint16_t>((code << 6) | (long_form ? 0x3F : body.size()));
  out.push_back(static_cast<uint8_t>(head));
  out.push_back(static_cast<uint8_t>(head >> 8));
  if (long_form) {
    const uint32_t size = static_cast<uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
  }
  out.insert(out.end(), body.begin(), body.end());
}

}  // namespace meetrix::swf
