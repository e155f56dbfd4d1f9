#pragma once
// The deployment's settings of single sign-on, read from a root-only file
// ("name = value" lines, "#" comments): MEETRIX_DIRBIND_SETTINGS names it,
// else /etc/meetrix/dirbind.conf. The file holds a secret, so it is refused
// unless it is a regular file owned by root (or by the user running the
// set-up) that no one else may read or write.

#include <cstdint>
#include <optional>
#include <string>

namespace dirbind {

struct SsoDeploymentSettings {
  // The passphrase the presence server decrypts the keytab text with.
  std::optional<std::string> keytab_passphrase;
  // Used only when the system has no random source.
  std::optional<std::string> fallback_password;
  // The account attribute the keytab text is stored in.
  std::string keytab_attribute = "userParameters";
};

std::string SettingsPath();

// Reads the settings; a missing file gives the defaults. Answers 0 or a
// system error code, with the reason in `error`.
std::uint32_t ReadSettings(SsoDeploymentSettings& out, std::string& error);

// The file's text, `path` naming it in errors.
std::uint32_t ParseSettings(const std::string& text, const std::string& path,
                            SsoDeploymentSettings& out, std::string& error);

// The form the passphrase must have: a GUID text without braces.
bool IsGuidText(const std::string& text);

}  // namespace dirbind
