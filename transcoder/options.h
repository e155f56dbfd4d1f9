#pragma once
// quorvelapp's command line: the settings, their parser and the help text.
// The parser writes the settings once, before any library or thread starts;
// everything afterwards only reads them.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace quorvel {

// More workers than this gain nothing on any machine the program runs on
// and cost a thread stack each.
inline constexpr int32_t kMaxThreads = 64;

struct Options {
  std::string input;        // "-i"
  std::string inlineInput;  // "-iw"
  std::string outputDir;    // "-o", a prefix of every output name
  std::string resourceDir;  // "-c"
  std::string password;     // "-pwd"
  bool passwordGiven = false;
  int32_t threads = 1;         // "-p", 1 to kMaxThreads
  bool thumbnails = false;     // set by "-t"
  int32_t dpi = 72;            // "-t"
  uint32_t minPage = 0;        // "-min", 1-based
  uint32_t maxPage = 1000000;  // "-max", 1-based
  int32_t pageTimeLimit = -1;  // "-d", seconds; only > 0 limits
  int32_t maxFailures = -1;    // "-mf"; only > 0 limits
  uint16_t port = 0;           // "-s"; 0 means no progress server
  bool testMovie = false;      // "-b"
  bool network = false;        // "-n"
  bool richMedia = false;      // "-e"
  bool portfolio = false;      // "-f"
  bool links = false;          // "-g"
  bool transparency = false;   // "-m"
  bool as2 = false;            // "-as2"
};

enum class ParseOutcome {
  kContinue,
  // "-s" outside 1..32767: the process ends at once with exit code 3 and
  // prints nothing.
  kInvalidPort,
};

// Consumes the arguments after the program name. "-h" (or no argument at
// all) prints the help on `help` and ends parsing, without ending the run.
ParseOutcome ParseOptions(std::vector<std::string> args, Options& options, std::ostream& help);

void PrintHelp(std::ostream& out);

// Reads a decimal integer the way the runtime's text-to-integer conversion
// does: leading blanks and a sign, digits up to the first other character,
// 0 without digits, clamped to the 32-bit range.
int32_t ReadInteger(const std::string& text);

// An argument that starts with a double quote loses it and its last
// character, as callers that quote for a command interpreter pass them.
std::string StripArgumentQuotes(const std::string& arg);

// Makes a path that starts with "." (or has "." as its second character)
// absolute against `currentDir`, climbing one level for every leading "../".
// Absolute and other relative paths are returned unchanged.
std::string MakeAbsolutePath(const std::string& path, const std::string& currentDir);
std::string MakeAbsolutePath(const std::string& path);

// "-c" without one trailing "/".
std::string TrimResourceDir(std::string dir);

}  // namespace quorvel
