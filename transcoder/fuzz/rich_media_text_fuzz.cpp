// libFuzzer harness: text from a document (a link address with a base, a
// variables string, a name-tree key) through the rich-media text functions.
// An address that becomes clickable has no control character and a scheme
// the player may open; a name that passes the check names a file inside the
// output folder; the configuration text keeps its framing.

#include <cstdint>
#include <string>
#include <string_view>

#include "configuration_text.h"
#include "safe_names.h"

namespace {

bool Opens(const std::string& address) {
  const size_t colon = address.find(':');
  if (colon == std::string::npos || address.find_first_of("/?#") < colon) return true;
  std::string scheme = address.substr(0, colon);
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // Three pieces split at the first two NUL bytes.
  const size_t first = input.find('\0');
  const size_t second = first == std::string::npos ? first : input.find('\0', first + 1);
  const std::string address = input.substr(0, first);
  const std::string base =
      first == std::string::npos ? "" : input.substr(first + 1, second - first - 1);
  const std::string rest = second == std::string::npos ? "" : input.substr(second + 1);

  quorvel::ConfigurationText text;
  if (const auto target = quorvel::LinkTarget(address, base, nullptr)) {
    for (char c : *target) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
    }
    if (!Opens(*target)) __builtin_trap();
    text.AddLink({0, 0, 1, 1}, *target);
  }
  const std::string name = quorvel::NameFromPdfKey(rest);
  if (quorvel::UnsafeNameReason(name).empty()) {
    if (name.find('/') != std::string::npos || name == "." || name == "..") __builtin_trap();
    quorvel::InstanceAsset asset{quorvel::AssetAddress(name), base, {}};
    asset.variables = quorvel::SplitVariables(rest, nullptr);
    text.BeginClip(1);
    text.AddInstance({0, 0, 1, 1}, true, &asset);
    text.EndClip();
  }
  const std::string out = text.Finish();
  if (out.rfind("<Configurations>", 0) != 0 || out.find('\0') != std::string::npos) {
    __builtin_trap();
  }
  return 0;
}
