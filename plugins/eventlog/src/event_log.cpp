/*
 * Keeps a process-wide table of source names reached by small handles, and turns a text with its
 * priority into one system-log message. A report copies the source's name out under the table's
 * lock, derives severity and category from the priority, and sends with the lock released. The
 * registry entries stand apart: neither the table nor the sending reads them. Registering does not
 * check the name, so callers pass it through SourceNameProblem first.
 */
#include "event_log.h"

#include <dlfcn.h>

#include <mutex>
#include <vector>

#include "meetrix/platform/registry.h"

namespace meetrix::eventlog {
namespace {

constexpr size_t kMaxSourceNameLength = 200;
constexpr size_t kMaxSources = 65536;

// An empty slot is a freed handle. Slots are emptied but never erased, since erasing one would
// shift the handles behind it.
struct SourceTable {
  std::mutex lock;
  std::vector<std::optional<std::string>> slots;  // handle n is slot n-1
};

SourceTable& Sources() {
  static SourceTable table;
  return table;
}

// Made when the first event is sent, then shared by all later ones.
const platform::syslog::Client& LogClient() {
  static const platform::syslog::Client client;
  return client;
}

// The file name this library was loaded from, which the registry values name
// as the source of the message texts.
std::string LibraryFileName() {
  Dl_info info{};
  // Asks the loader which file holds this very function, which gives the library and not the
  // program that loaded it.
  if (dladdr(reinterpret_cast<void*>(&LibraryFileName), &info) != 0 && info.dli_fname != nullptr) {
    const std::string path = info.dli_fname;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    return path.substr(path.rfind('/') + 1);
  }
  return "libJournalSink.so";
}

// Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx). "é" is C3 A9: C3 is
// counted, A9 is not, so it makes one character.
size_t CountCharacters(std::string_view utf8) {
  size_t count = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

}  // namespace

int PriorityToEventType(int priority) {
  switch (priority) {
    case 15:
      return kWarningType;
    case 20:
    case 25:
      return kErrorType;
    default:
      return kInformationType;
  }
}

// Chosen apart from the event type: 15 is a warning and 20 an error by type, yet both fall in
// category 20000.
int PriorityToCategory(int priority) {
  switch (priority) {
    case 5:
      return 10000;
    case 25:
      return 50000;
    default:
      return 20000;
  }
}

platform::syslog::Severity EventTypeToSeverity(int event_type) {
  using platform::syslog::Severity;
  switch (event_type) {
    case kErrorType:
      return Severity::kError;
    case kWarningType:
      return Severity::kWarning;
    default:
      return Severity::kInformational;
  }
}

const char* CategoryName(int category) {
  switch (category) {
    case 10000:
      return "Debug";
    case 20000:
      return "Info";
    case 30000:
      return "Warn";
    case 40000:
      return "Error";
    case 50000:
      return "Fatal";
    default:
      return "";
  }
}

// The answer is the first rule broken, worded to follow "it" in the caller's message. Bytes from
// 0x80 up pass, so names outside ASCII are allowed.
std::optional<std::string> SourceNameProblem(std::string_view name) {
  if (name.empty()) return "is empty";
  if (CountCharacters(name) > kMaxSourceNameLength) return "is longer than 200 characters";
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos)
    return "holds a path separator";
  if (name.find("..") != std::string_view::npos) return "holds \"..\"";
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return "holds a control character";
  return std::nullopt;
}

// The name is appended to the key path as it is, so it must already have passed SourceNameProblem.
void SetUpEventSource(std::string_view name) {
  namespace registry = platform::registry;
  const std::string path = std::string(kApplicationKey) + std::string(name);
  try {
    if (registry::Key::Exists(path)) return;  // an existing source keeps its values
    const registry::Key key = registry::Key::Create(path);
    const std::string file = LibraryFileName();
    key.Set("EventMessageFile", registry::Value::String(file));
    key.Set("CategoryMessageFile", registry::Value::String(file));
    key.Set("TypesSupported", registry::Value::Dword(7));
    key.Set("CategoryCount", registry::Value::Dword(8));
  } catch (const std::exception&) {
    // The event log works without its registry entries; only the viewer's
    // texts are missing then.
  }
}

// Takes the lowest free slot before growing the table: with 1 and 2 in use, freeing 1 makes 1 the
// next handle. Names are not compared, so registering one twice gives two handles.
std::int32_t RegisterSource(std::string_view name) {
  SourceTable& table = Sources();
  std::lock_guard guard(table.lock);
  for (size_t i = 0; i < table.slots.size(); ++i) {
    if (!table.slots[i]) {
      table.slots[i] = std::string(name);
      return static_cast<std::int32_t>(i + 1);
    }
  }
  // Reached only when no slot is free; 0 tells the caller that the table is full.
  if (table.slots.size() >= kMaxSources) return 0;
  table.slots.emplace_back(std::string(name));
  return static_cast<std::int32_t>(table.slots.size());
}

bool DeregisterSource(std::int32_t handle) {
  SourceTable& table = Sources();
  std::lock_guard guard(table.lock);
  // The sign is tested first, because a negative handle cast to size_t would become a huge index.
  if (handle <= 0 || static_cast<size_t>(handle) > table.slots.size()) return false;
  auto& slot = table.slots[static_cast<size_t>(handle) - 1];
  if (!slot) return false;
  slot.reset();
  return true;
}

std::optional<std::string> SourceName(std::int32_t handle) {
  SourceTable& table = Sources();
  std::lock_guard guard(table.lock);
  if (handle <= 0 || static_cast<size_t>(handle) > table.slots.size()) return std::nullopt;
  // Returns a copy, which stays valid after the lock is released and the slot reused.
  return table.slots[static_cast<size_t>(handle) - 1];
}

platform::syslog::Message EventMessage(std::string_view source, std::string_view message,
                                       int priority) {
  const int category = PriorityToCategory(priority);
  platform::syslog::Message out;
  // Severity goes by way of the event type, category straight from the priority: 25 gives kError
  // with "50000" and "Fatal".
  out.severity = EventTypeToSeverity(PriorityToEventType(priority));
  out.app_name = std::string(source);
  out.msg_id = std::to_string(kEventId);
  out.data.push_back(
      {"journal@32473",
       {{"category", std::to_string(category)}, {"categoryName", CategoryName(category)}}});
  out.text = std::string(message);
  return out;
}

bool ReportEvent(std::int32_t handle, std::string_view message, int priority) {
  std::string source;
  // Handle 0 bypasses the table, so the default source works without any registration.
  if (handle == 0) {
    source = std::string(kDefaultSource);
  } else if (auto name = SourceName(handle)) {
    source = std::move(*name);
  } else {
    return false;
  }
  return LogClient().Send(EventMessage(source, message, priority)) == 0;
}

}  // namespace meetrix::eventlog
