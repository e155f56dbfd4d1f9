#pragma once
// Bit-exact writing of SWF records. Every field is range-checked: a value
// that does not fit its field raises swf::Error instead of wrapping, and
// non-finite numbers are refused before any cast.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace meetrix::swf {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Bytes = std::vector<uint8_t>;

// x' = a x + c y + tx, y' = b x + d y + ty; translation in twips.
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};
Matrix Multiply(const Matrix& outer, const Matrix& inner);  // outer after inner

struct Colour {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

// The largest coordinate a shape, rectangle or translation may hold: signed
// 31-bit fields, so twice this still fits a 32-bit difference.
inline constexpr double kMaxTwips = 1 << 30;

// A finite value rounded to whole twips within +-kMaxTwips; `what` names the
// value in the error.
int32_t ToTwips(double value, const char* what);
// Bits needed for a signed or unsigned field holding the value.
unsigned SignedBits(int64_t value);
unsigned UnsignedBits(uint64_t value);

class BitWriter {
 public:
  void UB(uint32_t value, unsigned bits);
  void SB(int32_t value, unsigned bits);
  // Fixed 16.16 in a bit field.
  void FB(double value, unsigned bits);
  // Ends the partial byte; byte fields align first.
  void Align();
  void U8(int64_t value);
  void U16(int64_t value);
  void S16(int64_t value);
  void U32(int64_t value);
  void Fixed8(double value);  // unsigned 8.8
  void Append(const void* data, size_t size);
  void Append(const Bytes& bytes) { Append(bytes.data(), bytes.size()); }
  // Zero-terminated; an embedded zero byte is refused.
  void String(std::string_view text);
  void Rect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax);
  void WriteMatrix(const Matrix& m);
  void Rgb(const Colour& c);
  void Rgba(const Colour& c);
  // CXFORMWITHALPHA that multiplies alpha only.
  void AlphaTransform(double alpha);

  size_t size() const { return m_bytes.size(); }
  const Bytes& bytes() const { return m_bytes; }
  Bytes Take();

 private:
  Bytes m_bytes;
  uint32_t m_acc = 0;
  unsigned m_count = 0;
};

// Tag codes this writer produces.
enum TagCode : uint16_t {
  kEnd = 0,
  kShowFrame = 1,
  kStartSound = 15,
  kDoAction = 12,
  kSetBackgroundColor = 9,
  kDefineSound = 14,
  kDefineBitsJPEG2 = 21,
  kPlaceObject2 = 26,
  kRemoveObject2 = 28,
  kDefineText2 = 33,
  kDefineButton2 = 34,
  kDefineBitsJPEG3 = 35,
  kDefineBitsLossless2 = 36,
  kDefineSprite = 39,
  kExportAssets = 56,
  kDoInitAction = 59,
  kDefineVideoStream = 60,
  kFileAttributes = 69,
  kPlaceObject3 = 70,
  kDefineFont3 = 75,
  kSymbolClass = 76,
  kDoABC = 82,
  kDefineShape4 = 83,
  kDefineBinaryData = 87,
};

// Appends one tag: short header for bodies under 63 bytes except the bitmap
// tags, which players expect in the long form.
void AppendTag(Bytes& out, uint16_t code, const Bytes& body);

}  // namespace meetrix::swf
