/*
 * Splits a command line in one left-to-right pass over a shared position. The program name is read
 * first under its own simpler quoting rule, then a loop reads the remaining arguments, counting
 * backslashes until it knows whether a quote follows.
 */
#include "meetrix/platform/process.h"

namespace meetrix::platform::process {
namespace {

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t';
}

}  // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> args;
  size_t pos = 0;
  const size_t end = line.size();

  // The program name must be a legal file name, so quotes only group blanks.
  std::u16string program;
  bool in_quotes = false;
  while (pos < end && (in_quotes || !IsBlank(line[pos]))) {
    if (line[pos] == u'"') {
      in_quotes = !in_quotes;
    } else {
      program.push_back(line[pos]);
    }
    ++pos;
  }
  // Pushed even when empty, so an empty line still gives one argument.
  args.push_back(std::move(program));

  for (;;) {
    while (pos < end && IsBlank(line[pos])) ++pos;
    if (pos >= end) break;
    std::u16string arg;
    in_quotes = false;
    while (pos < end && (in_quotes || !IsBlank(line[pos]))) {
      size_t backslashes = 0;
      while (pos < end && line[pos] == u'\\') {
        ++backslashes;
        ++pos;
      }
      if (pos < end && line[pos] == u'"') {
        // Three backslashes and a quote give one backslash and a literal quote; two give one
        // backslash and toggle quoting.
        arg.append(backslashes / 2, u'\\');
        if (backslashes % 2 == 1) {
          arg.push_back(u'"');
        } else if (in_quotes && pos + 1 < end && line[pos + 1] == u'"') {
          arg.push_back(u'"');
          ++pos;
        } else {
          in_quotes = !in_quotes;
        }
        ++pos;
      } else {
        arg.append(backslashes, u'\\');
        // The run of backslashes may have stopped at the end or at an unquoted blank, so both are
        // tested again before a character is taken.
        if (pos < end && (in_quotes || !IsBlank(line[pos]))) arg.push_back(line[pos++]);
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace meetrix::platform::process
