/*
 * Runs the LDAP command-line tools through a shell and turns their output into maps that tests can
 * compare. LoadEnvironment has to come first: it copies the fixture's client settings into this
 * process, and the tools inherit them from there. ValuesOf goes through Search, and Search and
 * Modify go through RunCommand, which keeps standard input in one file in the state folder, so two
 * commands must not run at once. Progress stands apart and records what the library posts through
 * its sink.
 */
#pragma once
// What the tests against the domain controller share: its state folder and
// client settings, and ldapsearch/ldapmodify as the independent judge of
// what was written.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dirbind/dirbind.h"
#include "meetrix/testing/testkit.h"

namespace dirbind {

namespace fs = std::filesystem;

// Failure codes are negative as int32_t; unsigned, they compare equal to literals such as
// 0x8007203A.
inline std::uint32_t Bits(std::int32_t hr) {
  return static_cast<std::uint32_t>(hr);
}

inline fs::path State() {
  const char* state = std::getenv("MEETRIX_DC_STATE");
  return state ? fs::path(state) : fs::path();
}

inline std::string ReadFile(const fs::path& path) {
  // A file that cannot be opened reads as an empty string, not as an error.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

inline std::string AdminPassword() {
  return Trim(ReadFile(State() / "admin_password"));
}

inline std::string Base64Decode(const std::string& text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int bits = 0, value = 0;
  for (char c : text) {
    // Padding and line breaks are not in the alphabet and are skipped. "QUI=" gives 16, 20, 8:
    // after two characters 12 bits hold 'A' and leave 4, after the third 10 bits hold 'B', and the
    // last 2 bits are dropped.
    const size_t v = alphabet.find(c);
    if (v == std::string::npos) continue;
    value = (value << 6) | static_cast<int>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((value >> bits) & 0xFF));
    }
  }
  return out;
}

struct CommandResult {
  int status;
  std::string output;
};

inline CommandResult RunCommand(const std::string& command, const std::string& input = {}) {
  const fs::path in_file = State() / "stdin.ldif";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // command starts. Without input the file is empty and the command reads end of file at once.
  std::ofstream(in_file) << input;
  meetrix::testing::ProgramResult result =
      meetrix::testing::RunShell(command + " <" + in_file.string() + " 2>&1");
  return {result.status, std::move(result.out)};
}

inline const std::string kLdapClient = " -Q -N -Y GSSAPI -H ldap://127.0.0.1 ";

// Attributes of the entries ldapsearch finds, by lower-cased name; binary
// values come back decoded.
using Entry = std::map<std::string, std::vector<std::string>>;

inline std::vector<Entry> Search(const std::string& base, const std::string& scope,
                                 const std::string& filter, const std::string& attributes = "") {
  // Wrapping is turned off because the loop below takes each line as a whole attribute.
  const CommandResult r = RunCommand("ldapsearch -LLL -o ldif-wrap=no" + kLdapClient + "-b '" +
                                     base + "' -s " + scope + " '" + filter + "' " + attributes);
  // 32 is LDAP's "no such object". It counts as an empty result, and its message is dropped below
  // because no "dn:" line came before it.
  EXPECT_TRUE(r.status == 0 || r.status == 32) << r.output;
  std::vector<Entry> entries;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("dn:", 0) == 0) entries.emplace_back();
    const size_t colon = line.find(':');
    if (entries.empty() || colon == std::string::npos || colon == 0) continue;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A second colon marks base64: in "info:: QUI=" the first colon is at 4 and the value starts
    // at 7, while "info: x" starts at 6.
    const bool encoded = colon + 1 < line.size() && line[colon + 1] == ':';
    const std::string value = line.substr(colon + (encoded ? 3 : 2));
    entries.back()[name].push_back(encoded ? Base64Decode(value) : value);
  }
  return entries;
}

inline std::vector<std::string> ValuesOf(const std::string& dn, const std::string& attribute) {
  // A missing entry and a missing attribute both come back as an empty list.
  const auto entries = Search(dn, "base", "(objectClass=*)", attribute);
  if (entries.empty()) return {};
  std::string key = attribute;
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto it = entries.front().find(key);
  return it == entries.front().end() ? std::vector<std::string>{} : it->second;
}

inline void Modify(const std::string& ldif) {
  const CommandResult r = RunCommand("ldapmodify" + kLdapClient, ldif);
  // The assertion leaves just this function; the calling test is marked failed but runs on.
  ASSERT_EQ(r.status, 0) << r.output << "\n" << ldif;
}

inline bool Contains(const std::vector<std::string>& values, const std::string& wanted) {
  return std::find(values.begin(), values.end(), wanted) != values.end();
}

struct Progress {
  std::vector<std::array<std::uint64_t, 3>> posts;
  // The sink holds the address of this object, so a copy would still post into the original.
  // Negative lparam values are sign-extended to 64 bits.
  DirbindProgressSink sink{this,
                           [](void* context, uint32_t message, uintptr_t wparam, intptr_t lparam) {
                             static_cast<Progress*>(context)->posts.push_back(
                                 {message, wparam, static_cast<std::uint64_t>(lparam)});
                           }};
};

// Exports the fixture's client settings into this process; answers why
// the tests must skip, or empty.
inline std::string LoadEnvironment() {
  const fs::path state = State();
  if (state.empty() || !fs::exists(state / "env")) {
    return fs::exists(state / "skip") ? Trim(ReadFile(state / "skip"))
                                      : "the domain controller fixture did not run";
  }
  std::istringstream env(ReadFile(state / "env"));
  std::string line;
  while (std::getline(env, line)) {
    // The split is at the first '=', so a value may contain more of them: "A=b=c" sets A to "b=c".
    const size_t eq = line.find('=');
    if (eq != std::string::npos) setenv(line.substr(0, eq).c_str(), line.c_str() + eq + 1, 1);
  }
  return {};
}

}  // namespace dirbind
