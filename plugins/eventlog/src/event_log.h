#pragma once
// The event log behind the JNI natives: event sources registered by name and
// known by a small integer handle, their registry entries, and events written
// to the system log.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "meetrix/platform/syslog.h"

namespace meetrix::eventlog {

enum EventType : int { kErrorType = 1, kWarningType = 2, kInformationType = 4 };

constexpr int kEventId = 4096;
constexpr std::string_view kDefaultSource = "LogKit";
constexpr std::string_view kApplicationKey =
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

int PriorityToEventType(int priority);
int PriorityToCategory(int priority);
platform::syslog::Severity EventTypeToSeverity(int event_type);
// The category's text in the library's message table ("Debug" ... "Fatal").
const char* CategoryName(int category);

// Why a source name cannot name a registry key or a log source, or nothing
// when it can: empty, over 200 characters, "/", "\", "..", control characters.
std::optional<std::string> SourceNameProblem(std::string_view name);

// Creates the source's registry key and, only when it is new, its values.
// Registry failures are left unreported: the source still logs.
void SetUpEventSource(std::string_view name);

// Handles are indexes into a process-wide table, never addresses. 0 is
// never a handle.
std::int32_t RegisterSource(std::string_view name);
bool DeregisterSource(std::int32_t handle);
std::optional<std::string> SourceName(std::int32_t handle);

// Writes one event: handle 0 reports under "LogKit"; an unknown handle
// writes nothing. Answers whether the system log took the event.
bool ReportEvent(std::int32_t handle, std::string_view message, int priority);

// The system-log message of one event of the named source.
platform::syslog::Message EventMessage(std::string_view source, std::string_view message,
                                       int priority);

}  // namespace meetrix::eventlog
