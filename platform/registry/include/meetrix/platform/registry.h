#pragma once
// The registry as a file-backed tree. A key is a folder under the root; a
// value is one small text file in its key's folder, replaced atomically on
// every write. Key and value names compare case-insensitively (ASCII), keep
// the case they were created with, and accept "/" or "\" between key names.
//
// The root comes from MEETRIX_REGISTRY_ROOT, default /var/lib/meetrix/registry;
// tests point it at a temporary folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace meetrix::platform::registry {

enum class ValueType { String, ExpandString, MultiString, Dword, Qword, Binary };

struct Value {
  ValueType type = ValueType::String;
  std::string text;                  // String, ExpandString
  std::vector<std::string> strings;  // MultiString
  std::uint64_t number = 0;          // Dword, Qword
  std::vector<std::uint8_t> bytes;   // Binary

  static Value String(std::string s) { return {ValueType::String, std::move(s), {}, 0, {}}; }
  static Value ExpandString(std::string s) {
    return {ValueType::ExpandString, std::move(s), {}, 0, {}};
  }
  static Value MultiString(std::vector<std::string> v) {
    return {ValueType::MultiString, {}, std::move(v), 0, {}};
  }
  static Value Dword(std::uint32_t n) { return {ValueType::Dword, {}, {}, n, {}}; }
  static Value Qword(std::uint64_t n) { return {ValueType::Qword, {}, {}, n, {}}; }
  static Value Binary(std::vector<std::uint8_t> b) {
    return {ValueType::Binary, {}, {}, 0, std::move(b)};
  }
  bool operator==(const Value&) const = default;
};

// Win32-style status codes, so callers can answer what the original answered.
enum Status : long {
  kSuccess = 0,
  kFileNotFound = 2,
  kAccessDenied = 5,
  kInvalidData = 13,
  kInvalidParameter = 87,
};

class RegistryError : public std::runtime_error {
 public:
  RegistryError(long status, const std::string& what)
      : std::runtime_error(what), m_status(status) {}
  long status() const { return m_status; }

 private:
  long m_status;
};

std::filesystem::path DefaultRoot();

class Key {
 public:
  // Opens an existing key; throws RegistryError(kFileNotFound) when absent.
  static Key Open(std::string_view path, const std::filesystem::path& root = DefaultRoot());
  // Opens or creates the key and every missing parent.
  static Key Create(std::string_view path, const std::filesystem::path& root = DefaultRoot());
  static bool Exists(std::string_view path, const std::filesystem::path& root = DefaultRoot());
  // Removes the key with its values and sub-keys; false when it was absent.
  static bool DeleteTree(std::string_view path, const std::filesystem::path& root = DefaultRoot());

  std::optional<Value> Get(std::string_view name) const;
  void Set(std::string_view name, const Value& value) const;
  bool DeleteValue(std::string_view name) const;

  std::vector<std::string> SubKeyNames() const;
  std::vector<std::string> ValueNames() const;
  const std::filesystem::path& folder() const { return m_folder; }

 private:
  explicit Key(std::filesystem::path folder) : m_folder(std::move(folder)) {}
  std::filesystem::path m_folder;
};

}  // namespace meetrix::platform::registry
