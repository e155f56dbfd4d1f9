#pragma once
// The allowed-origins file and the origin named in a connection URI.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace meetrix::access {

// Origins in file order: every non-empty trimmed line inside a section. A
// line holding "ALLOWED_ORIGINS" opens a section, an empty line closes it.
std::vector<std::string> ParseAllowedOrigins(std::string_view text);

struct ConfigFile {
  std::vector<std::string> origins;
  // Set when the file exists but could not be read; says why.
  std::optional<std::string> error;
};

// A missing file gives an empty list and no error.
ConfigFile ReadConfigFile(const std::string& path);

// The origin host a connection URI names after its "?", or nothing when the
// URI names none and the connection is let in unchecked.
std::optional<std::string_view> OriginHost(std::string_view uri);

}  // namespace meetrix::access
