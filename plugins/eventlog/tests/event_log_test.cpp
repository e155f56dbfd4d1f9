/*
 * Tests the event log's parts inside the test process, with no Java and no message sent to the
 * system log. Mapping and name rules are checked from tables, the latter by acceptance alone and
 * not by wording. The handle table lives as long as the process, so its test frees what it
 * registers. The registry test points the registry at a temporary directory through an environment
 * variable and clears it at the end.
 */
#include "event_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "meetrix/platform/registry.h"
#include "meetrix/testing/testkit.h"

namespace meetrix::eventlog {
namespace {

using platform::syslog::Severity;

TEST(Priorities, MapToEventTypeCategoryAndSeverity) {
  struct Case {
    int priority;
    int event_type;
    int category;
    Severity severity;
    const char* category_name;
  };
  // The type and the category are listed separately because they do not move together: 15 is a
  // warning and 20 an error, both under "Info". The last row, -1, takes the default branch of
  // every mapping.
  const Case cases[] = {
      {5, kInformationType, 10000, Severity::kInformational, "Debug"},
      {10, kInformationType, 20000, Severity::kInformational, "Info"},
      {15, kWarningType, 20000, Severity::kWarning, "Info"},
      {20, kErrorType, 20000, Severity::kError, "Info"},
      {25, kErrorType, 50000, Severity::kError, "Fatal"},
      {-1, kInformationType, 20000, Severity::kInformational, "Info"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PriorityToEventType(c.priority), c.event_type) << c.priority;
    EXPECT_EQ(PriorityToCategory(c.priority), c.category) << c.priority;
    // Only builds the message, so its fields can be compared without a log to receive it.
    const auto message = EventMessage("Src", "text", c.priority);
    EXPECT_EQ(message.severity, c.severity) << c.priority;
    EXPECT_EQ(message.msg_id, "4096");
    EXPECT_EQ(message.app_name, "Src");
    ASSERT_EQ(message.data.size(), 1u);
    EXPECT_EQ(message.data[0].params,
              (std::vector<std::pair<std::string, std::string>>{
                  {"category", std::to_string(c.category)}, {"categoryName", c.category_name}}));
  }
}

TEST(SourceNameProblem, RefusesNamesThatCouldEscapeTheirKey) {
  // The fourth name has 100 + 50 + 1 + 49 = 200 characters but 201 bytes, as its "é" takes two. It
  // passes only if the limit counts characters.
  const std::pair<std::string, bool> cases[] = {
      {"MyApp", true},
      {"My App 2.0", true},
      {std::string(200, 'a'), true},
      {std::string(100, 'a') + std::string(50, 'a') + "\xC3\xA9" + std::string(49, 'b'), true},
      {std::string(201, 'a'), false},
      {"", false},
      {"a/b", false},
      {"a\\b", false},
      {"..", false},
      {"a..b", false},
      {"tab\there", false},
      {"nl\n", false},
      {"del\x7F", false},
  };
  for (const auto& [name, acceptable] : cases)
    EXPECT_EQ(!SourceNameProblem(name).has_value(), acceptable) << name;
}

TEST(SourceTable, HandlesAreSmallIndexesThatAreReused) {
  const std::int32_t a = RegisterSource("A");
  const std::int32_t b = RegisterSource("B");
  EXPECT_GT(a, 0);
  // Holds while no freed slot lies in the table, so a test that ran earlier must not leave gaps.
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(SourceName(b), "B");
  EXPECT_TRUE(DeregisterSource(a));
  EXPECT_FALSE(DeregisterSource(a));
  EXPECT_EQ(SourceName(a), std::nullopt);
  // The new source gets the freed slot and not a third one, so an old handle may later name
  // another source.
  EXPECT_EQ(RegisterSource("C"), a);
  EXPECT_EQ(SourceName(a), "C");
  // The zero, the negative and the past-the-end handle each have to be turned away before the
  // table is indexed.
  for (std::int32_t bad : {0, -1, b + 1000}) {
    EXPECT_FALSE(DeregisterSource(bad)) << bad;
    EXPECT_EQ(SourceName(bad), std::nullopt) << bad;
  }
  EXPECT_FALSE(ReportEvent(b + 1000, "to nobody", 10));
  DeregisterSource(a);
  DeregisterSource(b);
}

TEST(SetUpEventSource, WritesValuesOnlyForANewSource) {
  namespace registry = platform::registry;
  const testing::TempDir scratch;
  const std::filesystem::path& root = scratch.path();
  // Must be set before the first call below, which is given no root of its own.
  setenv("MEETRIX_REGISTRY_ROOT", root.c_str(), 1);
  const std::string key = std::string(kApplicationKey) + "Fresh";

  SetUpEventSource("Fresh");
  const auto fresh = registry::Key::Open(key, root);
  EXPECT_EQ(fresh.Get("TypesSupported"), registry::Value::Dword(7));
  EXPECT_EQ(fresh.Get("CategoryCount"), registry::Value::Dword(8));
  // Two missing values would also compare equal in the next check, so one has to be present.
  ASSERT_TRUE(fresh.Get("EventMessageFile"));
  EXPECT_EQ(fresh.Get("EventMessageFile"), fresh.Get("CategoryMessageFile"));

  // One value changed and one deleted: a second setup that wrote anything would undo at least one
  // of them.
  fresh.Set("CategoryCount", registry::Value::Dword(3));
  fresh.DeleteValue("TypesSupported");
  SetUpEventSource("fresh");  // the same key: names ignore case
  EXPECT_EQ(fresh.Get("CategoryCount"), registry::Value::Dword(3));
  EXPECT_EQ(fresh.Get("TypesSupported"), std::nullopt);

  // A root that cannot be written does not stop the source.
  setenv("MEETRIX_REGISTRY_ROOT", "/proc/no-registry-here", 1);
  EXPECT_NO_THROW(SetUpEventSource("Other"));
  // The variable belongs to the whole process, and the unusable root would otherwise reach later
  // tests.
  unsetenv("MEETRIX_REGISTRY_ROOT");
}

}  // namespace
}  // namespace meetrix::eventlog
