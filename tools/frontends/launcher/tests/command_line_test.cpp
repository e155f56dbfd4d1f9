/*
 * Checks the decoder, the echo and the position helper by direct calls, without starting a
 * process. Decoding is driven by two tables: one of inputs with the expected text and echo flag,
 * one of inputs that must throw with the offset of the failing reference. The inputs are C
 * strings, so a 0 unit can only come from a reference.
 */
#include "command_line.h"

#include <gtest/gtest.h>

namespace meetrix::launcher {
namespace {

struct DecodeCase {
  const char* arguments;
  std::u16string command;
  bool echo;
};

TEST(BuildCommandLine, DecodesEscapesAndTheDebugSwitch) {
  const DecodeCase cases[] = {
      {"tool.exe arg", u"tool.exe arg", false},
      {"   tool.exe", u"tool.exe", false},
      {"&#x41;&#65;", u"AA", false},
      {"&#x263A;", u"\u263A", false},
      {"&#65601;", u"A", false},  // low 16 bits of 0x10041
      {"&#-1;", u"\uFFFF", false},
      {"&#x 41;", u"A", false},  // the number may follow blanks
      {"&#x0x41;", u"A", false},
      {"&#x41 rest;z", u"Az", false},  // decoding resumes after the ";"
      {"a&#x41", u"aA", false},        // no ";": the rest is swallowed
      {"&&", u"&", false},
      {"&;", u";", false},
      {"a&", u"a", false},
      {"\xE9", u"\u00E9", false},
      {"a&#0;b", u"a", false},  // a 0 unit ends the command
      {"--debug cmd", u"cmd", true},
      {"--debug  cmd", u" cmd", true},
      {"--debugging cmd", u"cmd", true},
      {"  --debug cmd", u"cmd", true},
      {"--debug", u"", true},
      {"--Debug cmd", u"--Debug cmd", false},
      {"", u"", false},
  };
  for (const auto& c : cases) {
    const Command command = BuildCommandLine(c.arguments);
    EXPECT_EQ(command.text, c.command) << c.arguments;
    EXPECT_EQ(command.echo, c.echo) << c.arguments;
  }
}

TEST(BuildCommandLine, RefusesReferencesWithoutANumber) {
  // The offset is that of the "&", counted in the whole argument text: in "ab&#;" it is 2.
  const std::pair<const char*, std::size_t> cases[] = {
      {"cmd &#xZZ; tail", 4}, {"&#x;", 0}, {"ab&#;", 2}, {"&#", 0}, {"&#x", 0}, {"x &#-;", 2}};
  for (auto [arguments, offset] : cases) {
    try {
      BuildCommandLine(arguments);
      // Reached only when nothing was thrown; the loop then goes on with the remaining cases.
      ADD_FAILURE() << "decoded " << arguments;
    } catch (const DecodeError& e) {
      EXPECT_EQ(e.offset(), offset) << arguments;
      EXPECT_NE(std::string(e.what()).find("byte " + std::to_string(offset)), std::string::npos)
          << e.what();
    }
  }
}

TEST(EchoCommand, ShowsPrintableAsciiAndReferencesForTheRest) {
  std::u16string every_printable;
  // Both ends are included, so the blank and "~" have to come through unchanged.
  for (char16_t c = 0x20; c <= 0x7E; ++c) every_printable.push_back(c);
  EXPECT_EQ(EchoCommand(every_printable),
            std::string(every_printable.begin(), every_printable.end()));
  EXPECT_EQ(EchoCommand(u"a\tb\u00E9\u263A\x7F\x1F"), "a&#x9;b&#xe9;&#x263a;&#x7f;&#x1f;");
}

TEST(SkipPast, StopsAfterTheCharacterOrAtTheEnd) {
  EXPECT_EQ(SkipPast("ab;cd", 0, ';'), 3u);
  EXPECT_EQ(SkipPast("ab;cd", 3, ';'), 5u);
  // The search starts behind the opening quote, finds the closing one at index 4 and returns 5.
  EXPECT_EQ(SkipPast("\"a b\" c", 1, '"'), 5u);
}

}  // namespace
}  // namespace meetrix::launcher
