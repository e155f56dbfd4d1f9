/*
 * Turns each value a box reports into one line of text on the stream given at construction. The
 * field methods format their value as a string and hand it to Line, which adds the current indent;
 * Entry writes its own line in an indexed form. Text taken from the file passes through Printable
 * first.
 */
#include "TextInspector.h"

#include <cinttypes>

namespace orvx::f4v::tools {
namespace {
// Keeps one field on one line whatever bytes a file holds.
std::string Printable(std::string_view text) {
  std::string out;
  // The unsigned type keeps bytes from 0x80 up positive, so 0xE9 prints as \xE9. A backslash is
  // escaped too, as \x5C, so an escape can't be confused with literal text.
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", c);
      out += esc;
    }
  }
  return out;
}
}  // namespace

std::string TextInspector::FourCCText(std::uint32_t fourcc) {
  std::string text;
  // High byte first: 0x6D6F6F76 gives "moov", while 0xA96E616D fails on its first byte and prints
  // whole as 0xA96E616D.
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto c = static_cast<unsigned char>(fourcc >> shift);
    if (c < 0x20 || c >= 0x7F) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08" PRIX32, fourcc);
      return hex;
    }
    text += static_cast<char>(c);
  }
  return text;
}

void TextInspector::Line(std::string_view name, const std::string& value) {
  // The name needs an explicit length because a string_view need not end in a null.
  std::fprintf(m_out, "%*s%.*s = %s\n", m_indent, "", static_cast<int>(name.size()), name.data(),
               value.c_str());
}

void TextInspector::Field(std::string_view name, std::uint64_t value) {
  Line(name, std::to_string(value));
}
void TextInspector::SignedField(std::string_view name, std::int64_t value) {
  Line(name, std::to_string(value));
}
void TextInspector::FloatField(std::string_view name, double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  Line(name, text);
}
void TextInspector::TextField(std::string_view name, std::string_view value) {
  Line(name, Printable(value));
}
void TextInspector::TypeField(std::string_view name, std::uint32_t fourcc) {
  Line(name, FourCCText(fourcc));
}
void TextInspector::BytesField(std::string_view name, const std::uint8_t* data, std::size_t size) {
  std::string hex;
  for (std::size_t i = 0; i < size; ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x", data[i]);
    hex += b;
  }
  Line(name, hex);
}
void TextInspector::Entry(std::size_t index, std::string_view text) {
  std::fprintf(m_out, "%*s[%zu] %s\n", m_indent, "", index, Printable(text).c_str());
}

}  // namespace orvx::f4v::tools
