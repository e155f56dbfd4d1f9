/*
 * The leading bytes choose one of three decodings. The UTF-16 and PDFDocEncoding branches turn
 * their input into code points one at a time and pass each to AppendUtf8, while marked UTF-8 is
 * copied. Input that stands for no character becomes U+FFFD, not an error.
 */
#pragma once
// Text strings of PDF files to UTF-8: UTF-16BE after its byte-order mark,
// UTF-8 after its mark, otherwise PDFDocEncoding. Header-only, so the
// program's layer converts Cos strings without linking the engine.

#include <cstdint>
#include <string>

namespace meetrix::engine {

namespace pdf_text_detail {

// Expects a code point up to 0x10FFFF that is no surrogate; it checks neither, so callers replace
// surrogates first. 0x20AC takes the three-byte form: E2 82 AC.
inline void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// PDFDocEncoding 0x18-0x1F and 0x80-0xA0; the rest is Latin-1 (0x7F, 0x9F
// and 0xAD are undefined).
inline constexpr uint16_t kDocEncodingLow[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9,
                                                0x02DD, 0x02DB, 0x02DA, 0x02DC};
// Indexed by byte minus 0x80, so 0xA0 gives the euro sign, not Latin-1's no-break space.
inline constexpr uint16_t kDocEncodingHigh[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD, 0x20AC};

}  // namespace pdf_text_detail

inline std::string PdfTextToUtf8(const std::string& bytes) {
  std::string out;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    // An odd byte at the end is dropped; a mark alone gives an empty string.
    for (size_t i = 2; i + 1 < n; i += 2) {
      uint32_t unit = (uint32_t{b[i]} << 8) | b[i + 1];
      // A pair needs four bytes left. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < n) {
        const uint32_t low = (uint32_t{b[i + 2]} << 8) | b[i + 3];
        if (low >= 0xDC00 && low < 0xE000) {
          pdf_text_detail::AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
          i += 2;
          continue;
        }
      }
      // Only unpaired halves get here; the unit after one is still decoded by itself.
      if (unit >= 0xD800 && unit < 0xE000) unit = 0xFFFD;
      pdf_text_detail::AppendUtf8(out, unit);
    }
    return out;
  }
  // The rest is returned as it stands, without validation.
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return bytes.substr(3);
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = b[i];
    uint32_t cp = c;
    // Controls below 0x18 match no case and keep their value.
    if (c >= 0x18 && c <= 0x1F)
      cp = pdf_text_detail::kDocEncodingLow[c - 0x18];
    else if (c >= 0x80 && c <= 0xA0)
      cp = pdf_text_detail::kDocEncodingHigh[c - 0x80];
    else if (c == 0x7F || c == 0xAD)
      cp = 0xFFFD;
    pdf_text_detail::AppendUtf8(out, cp);
  }
  return out;
}

}  // namespace meetrix::engine
