/*
 * Fills an Options from the command line and provides the text and path helpers that the program's
 * entry applies around it. ParseOptions walks the arguments once from left to right, sending an
 * option and its following element to ApplyValue and anything else to ApplyFlag. Settings are
 * written as they are met, so a later duplicate replaces an earlier value, and whatever was set
 * before parsing stops remains in force. Numbers pass through ReadInteger, which reports no
 * errors; each option decides what to do with an unusable result.
 */
#include "options.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <ostream>
#include <string_view>

namespace quorvel {
namespace {

// The parser does not consult this table. A new option also needs a branch in ApplyFlag, or one in
// ApplyValue plus its name in IsValueOption.
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kHelp = {{
    {"-h", "help"},
    {"-i", "PDF file to be processed"},
    {"-o", "output directory"},
    {"-p", "number of concurrent threads (default = 1)"},
    {"-t dpi", "create .png thumbnails instead of swf files"},
    {"-c", "directory where the orvex specific resources are located (optional)"},
    {"-pwd", "password to open the file"},
    {"-b", "create a test swf"},
    {"-n", "set usenetwork flag to true"},
    {"-min", "start exporting from this page"},
    {"-max", "stop exporting at this page"},
    {"-e", "extract rich media content"},
    {"-f", "extract collection information"},
    {"-g", "create hyperlinks"},
    {"-m", "maintain transparency if possible"},
    {"-d", "maximum time a page is allowed to process before it times out"},
    {"-mf", "maximum number of pages that are allowed to fail before aborting the job"},
    {"-as2", "emit actionscript 2 instead of actionscript 3"},
    {"-s", "TCP/IP port for the server to listen on"},
}};

// The names must match the branches of ApplyValue. One missing here would go to ApplyFlag, and its
// value would then be read as the next option.
bool IsValueOption(std::string_view arg) {
  static constexpr std::string_view kValueOptions[] = {"-i", "-iw", "-o",   "-c",   "-pwd", "-p",
                                                       "-t", "-s",  "-min", "-max", "-d",   "-mf"};
  for (std::string_view name : kValueOptions) {
    if (arg == name) return true;
  }
  return false;
}

// Applies one value option; false when the value ends the process.
bool ApplyValue(std::string_view name, const std::string& value, Options& options) {
  if (name == "-i") {
    options.input = value;
  } else if (name == "-iw") {
    options.inlineInput = value;
  } else if (name == "-o") {
    options.outputDir = value;
  } else if (name == "-c") {
    options.resourceDir = value;
  } else if (name == "-pwd") {
    options.password = value;
    // Set even for an empty value, which lets the caller tell it from an absent option.
    options.passwordGiven = true;
  } else if (name == "-p") {
    // Text without digits reads as 0 and gives 1 thread; "200" gives 64.
    options.threads = std::clamp(ReadInteger(value), 1, kMaxThreads);
  } else if (name == "-t") {
    options.dpi = ReadInteger(value);
    if (options.dpi < 1) options.dpi = 72;
  } else if (name == "-s") {
    const int32_t port = ReadInteger(value);
    // Checked before narrowing to 16 bits. Zero is refused as well, since a stored 0 means no
    // server; "-s abc" therefore ends the process.
    if (port < 1 || port > 32767) return false;
    options.port = static_cast<uint16_t>(port);
  } else if (name == "-min") {
    options.minPage = static_cast<uint32_t>(ReadInteger(value));
  } else if (name == "-max") {
    options.maxPage = static_cast<uint32_t>(ReadInteger(value));
  } else if (name == "-d") {
    options.pageTimeLimit = ReadInteger(value);
  } else if (name == "-mf") {
    options.maxFailures = ReadInteger(value);
  }
  return true;
}

// Flags are only ever switched on, so repeating one changes nothing.
void ApplyFlag(std::string_view arg, Options& options) {
  if (arg == "-b") {
    options.testMovie = true;
  } else if (arg == "-n") {
    options.network = true;
  } else if (arg == "-e") {
    options.richMedia = true;
  } else if (arg == "-f") {
    options.portfolio = true;
  } else if (arg == "-g") {
    options.links = true;
  } else if (arg == "-m") {
    options.transparency = true;
  } else if (arg == "-as2") {
    options.as2 = true;
  }
  // "-timer" and anything that names no option are passed over.
}

}  // namespace

ParseOutcome ParseOptions(std::vector<std::string> args, Options& options, std::ostream& help) {
  if (args.empty()) {
    PrintHelp(help);
    return ParseOutcome::kContinue;
  }
  size_t next = 0;
  while (next < args.size()) {
    const std::string& arg = args[next];
    // Earlier options stay applied and later ones are ignored: "-i a.pdf -h -t 100" keeps the
    // input but leaves thumbnails off.
    if (arg == "-h") {
      PrintHelp(help);
      break;
    }
    // Stops parsing as "-h" does, but prints nothing.
    if (arg == "-assert") break;
    // Set before the value is looked for, so a trailing "-t" still selects thumbnails and leaves
    // the dpi as it was.
    if (arg == "-t") options.thumbnails = true;
    if (IsValueOption(arg)) {
      // The element after the option is its value, whatever it looks like.
      if (next + 1 >= args.size()) break;
      if (!ApplyValue(arg, args[next + 1], options)) return ParseOutcome::kInvalidPort;
      // Skips the value too, so it is never examined as an option: "-i -h" names a file "-h" and
      // prints no help.
      next += 2;
      continue;
    }
    ApplyFlag(arg, options);
    ++next;
  }
  return ParseOutcome::kContinue;
}

void PrintHelp(std::ostream& out) {
  for (const auto& [label, text] : kHelp) {
    out << label << '\t' << text << '\n' << std::flush;
  }
}

int32_t ReadInteger(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // 64 bits hold any value reached before the loop stops, as well as its negation.
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Stopping here keeps long digit strings from overflowing: "99999999999" stops at 9999999999
    // and is returned as 2147483647.
    if (value > int64_t{INT32_MAX} + 1) break;  // clamped below
  }
  // The sign is applied before clamping so that "-2147483648" is returned exactly.
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

std::string StripArgumentQuotes(const std::string& arg) {
  if (arg.empty() || arg.front() != '"') return arg;
  if (arg.size() < 2) return {};
  // The last character goes without being checked: "a b" in quotes gives a b, but an opening quote
  // followed by abc gives ab.
  return arg.substr(1, arg.size() - 2);
}

std::string MakeAbsolutePath(const std::string& path, const std::string& currentDir) {
  // The length test guards path[1]. With "/home/u" as the current directory, "a.pdf" becomes
  // "/home/u/a.pdf", while "docs/a.pdf" is returned as it is.
  if (path.size() < 2 || (path[0] != '.' && path[1] != '.')) return path;
  // An absolute path stays as it is even when a "." follows the root.
  if (path[0] == '/') return path;
  std::string dir = currentDir;
  std::string_view rest = path;
  if (rest[0] == '.') {
    // Each "../" cuts one component from `dir`: "../out/" against "/home/u" leaves "/home" and
    // gives "/home/out/". A leading "./" is not removed.
    while (rest.starts_with("../")) {
      const size_t slash = dir.find_last_of('/');
      // Climbing stops at the root.
      dir.resize(slash == std::string::npos || slash == 0 ? std::min<size_t>(dir.size(), 1)
                                                          : slash);
      rest.remove_prefix(3);
    }
  }
  // At the root `dir` already ends in a slash, and a second one must not be added.
  if (dir.empty() || dir.back() != '/') dir += '/';
  dir += rest;
  return dir;
}

std::string MakeAbsolutePath(const std::string& path) {
  std::string cwd;
  std::array<char, PATH_MAX> buffer{};
  if (getcwd(buffer.data(), buffer.size())) cwd = buffer.data();
  // When getcwd fails the path is returned unchanged, still relative.
  if (cwd.empty()) return path;
  return MakeAbsolutePath(path, cwd);
}

std::string TrimResourceDir(std::string dir) {
  // Only one slash is removed: "res//" becomes "res/".
  if (!dir.empty() && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace quorvel
