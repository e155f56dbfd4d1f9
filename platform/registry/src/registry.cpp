/*
 * Stores registry keys as folders and values as small files, matching names without regard to
 * ASCII case. Key's static functions turn a path into a folder through Resolve, which walks it one
 * part at a time with FindEntry; the value methods use the same FindEntry inside that folder.
 * Serialise and Parse are the two halves of the file format and must change together. A Key caches
 * nothing but its folder path, so each call sees the current state on disk.
 */
#include "meetrix/platform/registry.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace meetrix::platform::registry {
namespace {

// The prefixes let a key and a value of the same name share a folder. They also hide Set's
// temporary files, whose names start with ".tmp." and so match neither prefix.
constexpr std::string_view kKeyPrefix = "k_";
constexpr std::string_view kValuePrefix = "v_";

// Only A to Z are folded; bytes of non-ASCII characters must match exactly.
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Folder and file names hold any registry name: bytes outside a safe set are
// written as %XX, so "..", "/" and control characters never reach the file system.
std::string Encode(std::string_view name) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that bytes from 0x80 up pass the range test and the shift below yields an index
  // from 0 to 15. A dot becomes "%2E", and "%" is escaped too: a name "%41" is stored as "%2541"
  // and does not come back as "A".
  for (unsigned char c : name) {
    const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-' || c == ' ' || c == '{' || c == '}' || c >= 0x80;
    if (safe) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reverses Encode. A "%" without two hex digits after it is kept as it stands, so "%4" stays "%4".
std::string Decode(std::string_view encoded) {
  std::string out;
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%' && i + 2 < encoded.size() && HexDigit(encoded[i + 1]) >= 0 &&
        HexDigit(encoded[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexDigit(encoded[i + 1]) * 16 + HexDigit(encoded[i + 2])));
      i += 2;
    } else {
      out.push_back(encoded[i]);
    }
  }
  return out;
}

// Empty parts are dropped, so "a//b\" gives a and b. A path of separators alone gives no parts,
// which Resolve treats as the root.
std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      if (!current.empty()) parts.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

// The entry of folder whose decoded name matches name ignoring case, or the
// entry to create when none does.
fs::path FindEntry(const fs::path& folder, std::string_view prefix, std::string_view name,
                   bool* found) {
  // With the error code, a folder that cannot be opened looks empty instead of throwing, so the
  // name counts as not found.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string file = entry.path().filename().string();
    // The stored case may differ from the requested one, so the path cannot be built directly and
    // the folder is scanned.
    if (file.compare(0, prefix.size(), prefix) == 0 &&
        EqualFold(Decode(std::string_view(file).substr(prefix.size())), name)) {
      *found = true;
      return entry.path();
    }
  }
  *found = false;
  // The new entry takes the caller's spelling, which later lookups in another case then find and
  // keep.
  return folder / (std::string(prefix) + Encode(name));
}

// Names come back decoded and in directory order, which is unspecified; callers that need an order
// must sort.
std::vector<std::string> ListNames(const fs::path& folder, std::string_view prefix) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string file = entry.path().filename().string();
    if (file.compare(0, prefix.size(), prefix) == 0)
      names.push_back(Decode(std::string_view(file).substr(prefix.size())));
  }
  return names;
}

// These tags are written to disk and compared in Parse, so changing one makes existing values of
// that type unreadable.
const char* TypeName(ValueType type) {
  switch (type) {
    case ValueType::String:
      return "sz";
    case ValueType::ExpandString:
      return "expand_sz";
    case ValueType::MultiString:
      return "multi_sz";
    case ValueType::Dword:
      return "dword";
    case ValueType::Qword:
      return "qword";
    case ValueType::Binary:
      return "binary";
  }
  return "binary";
}

// The form is the type tag, a newline and the payload: a Dword of 5 is "dword\n5", and bytes 0x0A
// 0xFF are "binary\n0aff".
std::string Serialise(const Value& value) {
  std::string out = std::string(TypeName(value.type)) + "\n";
  switch (value.type) {
    case ValueType::String:
    case ValueType::ExpandString:
      out += value.text;
      break;
    case ValueType::MultiString:
      for (size_t i = 0; i < value.strings.size(); ++i) {
        // NUL goes between strings, not after the last: "a" and "b" are stored as a, NUL, b.
        if (i != 0) out.push_back('\0');
        out += value.strings[i];
      }
      break;
    case ValueType::Dword:
      // The field is 64 bits wide, so the cast keeps just the low 32 bits for a Dword.
      out += std::to_string(static_cast<std::uint32_t>(value.number));
      break;
    case ValueType::Qword:
      out += std::to_string(value.number);
      break;
    case ValueType::Binary: {
      static const char* hex = "0123456789abcdef";
      for (auto b : value.bytes) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
      }
      break;
    }
  }
  return out;
}

Value Parse(const std::string& data, const fs::path& file) {
  // Only the first newline separates tag from payload; later ones belong to the text.
  const auto newline = data.find('\n');
  if (newline == std::string::npos)
    throw RegistryError(kInvalidData, "malformed registry value " + file.string());
  const std::string type = data.substr(0, newline);
  const std::string payload = data.substr(newline + 1);
  // std::stoul and its relatives throw invalid_argument or out_of_range, both logic_error.
  // Catching them, like an unknown tag or an odd number of hex digits, leads to the single
  // kInvalidData error at the end.
  try {
    if (type == "sz") return Value::String(payload);
    if (type == "expand_sz") return Value::ExpandString(payload);
    if (type == "multi_sz") {
      std::vector<std::string> strings;
      if (!payload.empty()) {
        std::string current;
        for (char c : payload) {
          if (c == '\0') {
            strings.push_back(std::move(current));
            current.clear();
          } else {
            current.push_back(c);
          }
        }
        // The last string has no NUL after it, so it is added once the loop is done.
        strings.push_back(std::move(current));
      }
      return Value::MultiString(std::move(strings));
    }
    if (type == "dword") return Value::Dword(static_cast<std::uint32_t>(std::stoul(payload)));
    if (type == "qword") return Value::Qword(std::stoull(payload));
    if (type == "binary" && payload.size() % 2 == 0) {
      std::vector<std::uint8_t> bytes;
      for (size_t i = 0; i < payload.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(payload.substr(i, 2), nullptr, 16)));
      return Value::Binary(std::move(bytes));
    }
  } catch (const std::logic_error&) {
  }
  throw RegistryError(kInvalidData, "malformed registry value " + file.string());
}

// Resolves a key path to its folder, creating missing keys when asked.
fs::path Resolve(std::string_view path, const fs::path& root, bool create) {
  // Each part is matched on its own, since any level may be stored in a different case. When
  // creating, parents made before a failure stay in place.
  fs::path folder = root;
  if (create) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw RegistryError(kAccessDenied, "cannot create registry root " + root.string());
  }
  for (const auto& part : SplitPath(path)) {
    bool found = false;
    fs::path next = FindEntry(folder, kKeyPrefix, part, &found);
    if (!found) {
      if (!create) throw RegistryError(kFileNotFound, "no registry key " + std::string(path));
      std::error_code ec;
      fs::create_directory(next, ec);
      // create_directory reports no error if the folder has meanwhile been created by another
      // process, so only ec decides.
      if (ec) throw RegistryError(kAccessDenied, "cannot create registry key " + std::string(path));
    }
    folder = std::move(next);
  }
  return folder;
}

}  // namespace

// An empty variable counts as unset. As a default argument this runs on every call, so a changed
// variable takes effect at once.
fs::path DefaultRoot() {
  const char* root = std::getenv("MEETRIX_REGISTRY_ROOT");
  return (root != nullptr && *root != '\0') ? fs::path(root)
                                            : fs::path("/var/lib/meetrix/registry");
}

Key Key::Open(std::string_view path, const fs::path& root) {
  return Key(Resolve(path, root, false));
}

Key Key::Create(std::string_view path, const fs::path& root) {
  return Key(Resolve(path, root, true));
}

// Any RegistryError from the lookup becomes false; nothing is created.
bool Key::Exists(std::string_view path, const fs::path& root) {
  try {
    Resolve(path, root, false);
    return true;
  } catch (const RegistryError&) {
    return false;
  }
}

bool Key::DeleteTree(std::string_view path, const fs::path& root) {
  fs::path folder;
  try {
    folder = Resolve(path, root, false);
  } catch (const RegistryError&) {
    return false;
  }
  // A path such as "" or "/" resolves to the root, where remove_all would wipe every key.
  if (SplitPath(path).empty())
    throw RegistryError(kAccessDenied, "refusing to delete the registry root");
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec) throw RegistryError(kAccessDenied, "cannot delete registry key " + std::string(path));
  return true;
}

// A missing value is nullopt, while one that exists but cannot be read or parsed throws.
std::optional<Value> Key::Get(std::string_view name) const {
  bool found = false;
  const fs::path file = FindEntry(m_folder, kValuePrefix, name, &found);
  if (!found) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) throw RegistryError(kAccessDenied, "cannot read registry value " + file.string());
  std::ostringstream data;
  data << in.rdbuf();
  return Parse(data.str(), file);
}

void Key::Set(std::string_view name, const Value& value) const {
  bool found = false;
  // An existing value keeps its file: after "Foo" is set, writing "foo" replaces the data and
  // ValueNames still answers "Foo".
  const fs::path file = FindEntry(m_folder, kValuePrefix, name, &found);
  // Written beside the value and renamed over it, so a reader never sees half a value.
  const fs::path temp = m_folder / (".tmp." + std::to_string(::getpid()) + "." + Encode(name));
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    const std::string data = Serialise(value);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // Flushing brings out write errors, such as a full disk, while the old value is still intact.
    // The enclosing block then closes the stream before the rename.
    if (!out.flush()) {
      std::error_code ignored;
      fs::remove(temp, ignored);
      throw RegistryError(kAccessDenied, "cannot write registry value " + file.string());
    }
  }
  std::error_code ec;
  // Both names are in the same folder, so the rename stays within one file system and replaces the
  // old file in one step.
  fs::rename(temp, file, ec);
  if (ec) {
    fs::remove(temp, ec);
    throw RegistryError(kAccessDenied, "cannot write registry value " + file.string());
  }
}

bool Key::DeleteValue(std::string_view name) const {
  bool found = false;
  const fs::path file = FindEntry(m_folder, kValuePrefix, name, &found);
  if (!found) return false;
  std::error_code ec;
  // If the file vanishes after the lookup, remove sets no error and the answer is still true.
  fs::remove(file, ec);
  if (ec) throw RegistryError(kAccessDenied, "cannot delete registry value " + file.string());
  return true;
}

// Once the key's folder has been deleted this gives an empty list, not an error.
std::vector<std::string> Key::SubKeyNames() const {
  return ListNames(m_folder, kKeyPrefix);
}

std::vector<std::string> Key::ValueNames() const {
  return ListNames(m_folder, kValuePrefix);
}

}  // namespace meetrix::platform::registry
