#pragma once
// Single sign-on set-up: the service account, its keytab (made by the
// keytab tool beside the library) and the keytab text stored on it.

#include <cstdint>
#include <string>
#include <string_view>

#include "dirbind/dirbind.h"
#include "meetrix/platform/com.h"

namespace dirbind {

using meetrix::platform::com::HRESULT;

inline constexpr char kServiceAccountName[] = "KVQSSOService";
inline constexpr char kServiceAccountDescription[] = "Single Sign On Service for Quorvale Systems";
inline constexpr char kKeytabToolName[] = "ktpass";
inline constexpr char kKeytabFileName[] = "imsvc.keytab";
inline constexpr int kKeytabToolSeconds = 10;

// System error codes the set-up answers besides the directory's HRESULTs.
inline constexpr std::int32_t kErrorInvalidParameter = 87;
inline constexpr std::int32_t kErrorFileNotFound = 2;
inline constexpr std::int32_t kErrorInvalidData = 13;
inline constexpr std::int32_t kErrorTimeout = 1460;
inline constexpr std::int32_t kErrorFunctionFailed = 1627;
inline constexpr std::int32_t kErrorBadConfiguration = 1610;
inline constexpr std::int32_t kErrorEncryptionFailed = 6000;

std::int32_t InstallSso(SsoSettings* settings);
std::int32_t CreateServiceAccount(SsoSettings* settings);
// `module_folder` is the folder of the library's file, with its tool.
std::int32_t MakeEncryptedKeytab(SsoSettings* settings, const std::string& module_folder);
std::int32_t StoreKeytabInDirectory(SsoSettings* settings);

// Splits a controller's DNS name (leading backslashes allowed) into the
// host label and the domain; false when it holds no ".".
bool SplitControllerName(std::string_view name, std::string& host, std::string& domain);
// Letters, digits, "-" and "." only (leading backslashes allowed): a name
// from DNS that could carry path or filter syntax is refused.
bool IsHostName(std::string_view name);
// "DC=" + the domain with every "." replaced by ",DC=".
std::string DomainDn(std::string_view domain);
// The realm: the domain upper-cased, letters beyond A to Z included.
std::string RealmOf(std::string_view domain);
// A fresh random password: 28 characters with capitals, small letters,
// digits and symbols. False when the system has no random source.
bool GeneratePassword(std::string& out);

// Replaces an owned text field of the record (the old text wiped).
void SetField(char*& field, std::string_view text);
std::string FieldText(const char* field);

void SetErrorText(std::string text);
const std::string& ErrorText();

}  // namespace dirbind
