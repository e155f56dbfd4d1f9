// Embedded-file names from their keys' bytes.

#include "portfolio_layer.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::pdf {
namespace {

// Builds a big-endian UTF-16 key: the FE FF mark, then the high byte of each unit before its low
// one, so U+00E9 becomes 00 E9.
std::string Utf16(const std::u16string& text) {
  std::string bytes = "\xFE\xFF";
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit >> 8);
    bytes += static_cast<char>(unit & 0xFF);
  }
  return bytes;
}

// Each pair holds a key's raw bytes and the UTF-8 name expected. A tag goes only from a UTF-16
// key, and only when ">" closes it.
TEST(EmbeddedFileName, Utf16KeysLoseTheirTagAndOtherKeysAreReadAsPdfText) {
  const std::pair<std::string, std::string> cases[] = {
      {Utf16(u"<tag>report.pdf"), "report.pdf"},
      {Utf16(u"<unclosed report.pdf"), "<unclosed report.pdf"},
      {Utf16(u"r\u00e9sum\u00e9.pdf"), "r\xC3\xA9sum\xC3\xA9.pdf"},
      {Utf16(u"<a>../x"), "../x"},  // judged later, as any name
      {"<tag>plain.pdf", "<tag>plain.pdf"},
      {"caf\xE9.txt", "caf\xC3\xA9.txt"},  // PDFDocEncoding
      {"\xEF\xBB\xBFutf8.pdf", "utf8.pdf"},
  };
  for (const auto& [key, name] : cases) EXPECT_EQ(EmbeddedFileName(key), name) << name;
}

}  // namespace
}  // namespace quorvel::pdf
