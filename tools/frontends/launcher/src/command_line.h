#pragma once
// launcher's escaped command line: numeric character references and "&x"
// escapes decoded into a UTF-16 command, and the echo that shows it.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace meetrix::launcher {

// A character reference whose number cannot be read. Decoding stops rather
// than run a command cut short at that point.
class DecodeError : public std::runtime_error {
 public:
  DecodeError(std::size_t offset, const std::string& what)
      : std::runtime_error(what), m_offset(offset) {}
  std::size_t offset() const { return m_offset; }

 private:
  std::size_t m_offset;
};

struct Command {
  std::u16string text;  // ends before the first 0 unit, as a C string would
  bool echo = false;
};

// The position just after the first c at or after pos, or text.size().
std::size_t SkipPast(std::string_view text, std::size_t pos, char c);

// Decodes the text that follows the program name on launcher's own command
// line (an optional "--debug" word, then the escaped command).
Command BuildCommandLine(std::string_view arguments);

// The command as the echo shows it: printable ASCII as itself, every other
// unit as "&#x%x;".
std::string EchoCommand(std::u16string_view command);

}  // namespace meetrix::launcher
