/*
 * Runs SplitCommandLine and WindowsErrorFromErrno over tables of inputs and expected results, with
 * no process started.
 */
#include <gtest/gtest.h>

#include "meetrix/platform/process.h"

namespace meetrix::platform::process {
namespace {

struct SplitCase {
  const char16_t* line;
  std::vector<std::u16string> args;
};

// The cases cover both parsing modes, even and odd backslash runs before a quote, doubled quotes
// and an unclosed quote. In "p a\\\"b" the three backslashes give one backslash and a literal
// quote, so no quoting starts.
TEST(SplitCommandLine, FollowsTheWindowsRuntimeRules) {
  const SplitCase cases[] = {
      {u"tool.exe arg", {u"tool.exe", u"arg"}},
      {u"tool  \t a   b ", {u"tool", u"a", u"b"}},
      {u"\"C:\\Program Files\\x.exe\" a", {u"C:\\Program Files\\x.exe", u"a"}},
      // The program name takes no backslash escapes.
      {u"C:\\dir\\\"x y\" a", {u"C:\\dir\\x y", u"a"}},
      {u"p \"a b\" c", {u"p", u"a b", u"c"}},
      {u"p a\"b c\"d", {u"p", u"ab cd"}},
      {u"p a\\\\b", {u"p", u"a\\\\b"}},
      {u"p a\\\\\"b c\"", {u"p", u"a\\b c"}},
      {u"p a\\\"b", {u"p", u"a\"b"}},
      {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},
      {u"p \"a\"\"b\"", {u"p", u"a\"b"}},
      {u"p \"\"", {u"p", u""}},
      {u"p \"unterminated arg", {u"p", u"unterminated arg"}},
      {u"p trailing\\", {u"p", u"trailing\\"}},
      {u"sh -c \"exit 3\"", {u"sh", u"-c", u"exit 3"}},
      {u"", {u""}},
  };
  for (const auto& c : cases) {
    // The length identifies the failing case, as a char stream cannot print UTF-16 text.
    EXPECT_EQ(SplitCommandLine(c.line), c.args) << std::u16string_view(c.line).size();
  }
}

// EACCES and EPERM share code 5, so the mapping cannot be reversed.
TEST(WindowsErrorFromErrno, MapsTheCodesLauncherReports) {
  const std::pair<int, int> cases[] = {{ENOENT, 2}, {EACCES, 5},    {EPERM, 5},
                                       {ENOMEM, 8}, {ENOEXEC, 193}, {ENOTDIR, 3}};
  for (auto [error, code] : cases) EXPECT_EQ(WindowsErrorFromErrno(error), code) << error;
}

}  // namespace
}  // namespace meetrix::platform::process
