/*
 * Decodes an escaped command into UTF-16 units and turns such units back into printable text.
 * BuildCommandLine strips leading blanks and the debug switch, then walks the bytes once, handing
 * numeric references to ReadNumber and using SkipPast to find where each ends. A reference without
 * a number throws DecodeError with its byte offset, so no partial command is returned. EchoCommand
 * works on the decoded text, not on the input.
 */
#include "command_line.h"

#include <cstdint>
#include <cstdio>

namespace meetrix::launcher {
namespace {

bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Returns -1 for a character that is no digit in this base, so 'a' is 10 in base 16 and ends a
// number in base 10.
int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9')
    v = c - '0';
  else if (c >= 'a' && c <= 'f')
    v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    v = c - 'A' + 10;
  return v < base ? v : -1;
}

// Reads a number at pos as the C library's "%x" or "%d" input does (leading
// white space, an optional sign, for hexadecimal an optional "0x"), keeping
// only the low 16 bits however long it runs. False when no digit follows.
bool ReadNumber(std::string_view text, std::size_t pos, int base, std::uint16_t* unit) {
  while (pos < text.size() && IsCSpace(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  // The prefix is skipped only when a hexadecimal digit follows; otherwise its "0" is read as the
  // number.
  if (base == 16 && pos + 2 < text.size() && text[pos] == '0' &&
      (text[pos + 1] == 'x' || text[pos + 1] == 'X') && DigitValue(text[pos + 2], 16) >= 0) {
    pos += 2;
  }
  std::uint32_t value = 0;
  bool any = false;
  for (; pos < text.size() && DigitValue(text[pos], base) >= 0; ++pos) {
    // Unsigned arithmetic wraps at 32 bits, which leaves the low 16 right for any length: 65601 is
    // 0x10041 and gives 0x41.
    value = value * static_cast<std::uint32_t>(base) +
            static_cast<std::uint32_t>(DigitValue(text[pos], base));
    any = true;
  }
  if (!any) return false;
  // Negation wraps as well, so -1 becomes 0xFFFF.
  if (negative) value = 0u - value;
  *unit = static_cast<std::uint16_t>(value & 0xFFFF);
  return true;
}

std::string Excerpt(std::string_view text, std::size_t start) {
  const std::size_t end = SkipPast(text, start, ';');
  std::string_view shown = text.substr(start, end - start);
  if (shown.size() > 24) shown = shown.substr(0, 24);
  return std::string(shown);
}

}  // namespace

std::size_t SkipPast(std::string_view text, std::size_t pos, char c) {
  const std::size_t found = text.find(c, pos);
  return found == std::string_view::npos ? text.size() : found + 1;
}

Command BuildCommandLine(std::string_view arguments) {
  Command command;
  std::size_t pos = 0;
  while (pos < arguments.size() && arguments[pos] == ' ') ++pos;
  // Only seven characters are compared, so "--debugging" matches too and is dropped whole.
  if (arguments.substr(pos, 7) == "--debug") {
    // Only the one blank after the switch is dropped.
    pos = SkipPast(arguments, pos, ' ');
    command.echo = true;
  }

  std::u16string& out = command.text;
  while (pos < arguments.size()) {
    const char c = arguments[pos];
    if (c == '&' && pos + 1 < arguments.size() && arguments[pos + 1] == '#') {
      const std::size_t start = pos;
      const bool hex = pos + 2 < arguments.size() && arguments[pos + 2] == 'x';
      std::uint16_t unit = 0;
      if (!ReadNumber(arguments, pos + (hex ? 3 : 2), hex ? 16 : 10, &unit)) {
        throw DecodeError(start, "unreadable character reference \"" + Excerpt(arguments, start) +
                                     "\" at byte " + std::to_string(start) + " of the command");
      }
      out.push_back(unit);
      // Whatever stands between the number and the ";" is dropped, and without a ";" the rest of
      // the input is.
      pos = SkipPast(arguments, pos + 2, ';');
    } else if (c == '&') {
      // A "&" as the last character adds nothing.
      if (pos + 1 < arguments.size()) out.push_back(static_cast<unsigned char>(arguments[pos + 1]));
      pos += 2;
    } else {
      // Each byte becomes one unit; the cast keeps 0xE9 from turning into 0xFFE9.
      out.push_back(static_cast<unsigned char>(c));
      ++pos;
    }
  }
  // The cut comes after decoding, so an unreadable reference behind a 0 unit still throws.
  const std::size_t nul = out.find(u'\0');
  if (nul != std::u16string::npos) out.resize(nul);
  return command;
}

std::string EchoCommand(std::u16string_view command) {
  std::string out;
  for (char16_t unit : command) {
    if (unit >= 0x20 && unit <= 0x7E) {
      out.push_back(static_cast<char>(unit));
    } else {
      // The longest result, "&#xffff;", takes 9 bytes with its terminator.
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "&#x%x;", static_cast<unsigned>(unit));
      out += buffer;
    }
  }
  return out;
}

}  // namespace meetrix::launcher
