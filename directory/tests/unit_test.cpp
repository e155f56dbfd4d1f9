// Pieces of dirbind that need no directory: the system-version switch, the
// registry toggle it guards, locales and display-specifier order numbers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "dirbind/dirbind.h"
#include "display_specifier.h"
#include "meetrix/platform/registry.h"
#include "meetrix/testing/testkit.h"
#include "schema.h"

namespace dirbind {
namespace {

namespace registry = meetrix::platform::registry;
namespace com = meetrix::platform::com;
namespace directory = meetrix::platform::directory;

constexpr char kParameters[] =
    "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\NTDS\\Parameters";
constexpr char kValue[] = "Schema Update Allowed";

// Makes the code under test believe it runs on Windows 2000 and keeps its registry in a scratch
// folder, so the toggle really writes but touches nothing outside the test.
class Windows2000Test : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("MEETRIX_REGISTRY_ROOT", m_root.c_str(), 1);
    SetWindows2000Check([] { return true; });
  }
  // Takes the fixed answer away again; a later test relies on the toggle seeing another system.
  void TearDown() override { SetWindows2000Check(nullptr); }
  meetrix::testing::TempDir m_scratch;
  // Has to follow m_scratch: members are initialised in the order of declaration, and this one
  // reads the folder's path.
  const std::filesystem::path m_root = m_scratch.path();
};

TEST_F(Windows2000Test, SchemaUpdateToggleRestoresWhatWasThere) {
  const struct {
    const char* name;
    // No value means that the registry entry is absent, which is a different starting state from a
    // stored 0.
    std::optional<std::uint32_t> before;
    bool restorable;
  } cases[] = {
      {"absent", std::nullopt, true},
      {"zero", 0u, true},
      {"seven", 7u, true},
      {"already one", 1u, false},
  };
  for (const auto& c : cases) {
    // Clears what the last round left, so that the absent case really starts without the value.
    registry::Key::DeleteTree(kParameters);
    const auto key = registry::Key::Create(kParameters);
    if (c.before) key.Set(kValue, registry::Value::Dword(*c.before));

    const SchemaUpdateState previous = SetSchemaUpdateAllowed(SchemaUpdateRequest::Allow);
    EXPECT_EQ(key.Get(kValue), registry::Value::Dword(1)) << c.name;
    // A value that is already 1 needs no undoing, so the toggle reports nothing to restore. For 7
    // the value goes from 7 to 1 and back to 7.
    EXPECT_EQ(previous.kind != SchemaUpdateState::Kind::NothingToRestore, c.restorable) << c.name;
    if (previous.kind != SchemaUpdateState::Kind::NothingToRestore) {
      SetSchemaUpdateAllowed(SchemaUpdateRequest::Restore, previous);
    }
    if (c.before) {
      EXPECT_EQ(key.Get(kValue), registry::Value::Dword(*c.before)) << c.name;
    } else {
      // Restoring an absent value means deleting it again, not writing 0.
      EXPECT_FALSE(key.Get(kValue).has_value()) << c.name;
    }
  }
}

TEST_F(Windows2000Test, SchemaExtensionIsSkipped) {
  int posts = 0;
  // The first member is handed back to the callback as its first argument, which is how the lambda
  // without captures reaches the counter.
  DirbindProgressSink sink{&posts,
                           [](void* c, uint32_t, uintptr_t, intptr_t) { ++*static_cast<int*>(c); }};
  // Nobody is expected to listen on this port, so a result of 0 shows that the call returned
  // before trying to connect.
  EXPECT_EQ(ExtendXMPPSchema("u", "p", "127.0.0.1:1", &sink), 0);
  EXPECT_EQ(posts, 0);
}

TEST(SchemaUpdateToggleTest, DoesNothingOnOtherSystems) {
  const meetrix::testing::TempDir scratch;
  setenv("MEETRIX_REGISTRY_ROOT", scratch.path().c_str(), 1);
  EXPECT_EQ(SetSchemaUpdateAllowed(SchemaUpdateRequest::Allow).kind,
            SchemaUpdateState::Kind::NothingToRestore);
  // Not even the key is created, so the toggle leaves no trace on other systems.
  EXPECT_FALSE(registry::Key::Exists(kParameters));
}

TEST(CreateAttributeSchemaTest, ArgumentsAreCheckedBeforeAnyBind) {
  std::unique_ptr<DirectoryObject> object;
  // A bind to this address would end in a different error, so the argument codes below show that
  // the checks come first.
  const Binding dead = Binding::From(nullptr, nullptr, "127.0.0.1:1");
  EXPECT_EQ(CreateAttributeSchema("cn", "n", "1.2", nullptr, "2.5.5.12", 64, "d", true, true, true,
                                  nullptr, dead),
            com::E_POINTER);
  // Each row spoils a single argument, with 0 counting as a missing number.
  const struct {
    const char *cn, *id, *syntax;
    int om;
  } cases[] = {{nullptr, "1.2", "2.5.5.12", 64},
               {"cn", nullptr, "2.5.5.12", 64},
               {"cn", "1.2", nullptr, 64},
               {"cn", "1.2", "2.5.5.12", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(CreateAttributeSchema(c.cn, "n", c.id, nullptr, c.syntax, c.om, "d", true, true, true,
                                    &object, dead),
              com::E_INVALIDARG);
    EXPECT_EQ(object, nullptr);
  }
}

// A server no host name can be would split the path elsewhere: "a=b" reads
// as part of the name and the bind goes to the configured directory instead.
TEST(ExtendSchemaTest, ServerThatCannotBeAHostIsRefusedBeforeAnyBind) {
  const char* saved_uri = std::getenv("LDAPURI");
  // The text is copied at once because setenv may invalidate the pointer from getenv. After that
  // the pointer only tells whether the variable was set.
  const std::string saved = saved_uri ? saved_uri : "";
  setenv("LDAPURI", "ldap://127.0.0.1:1", 1);  // the configured directory: nobody there
  // The last row is the counter-check: a well-formed server passes the name test and fails only
  // because nobody answers.
  const struct {
    const char* server;
    HRESULT result;
  } cases[] = {{"127.0.0.1:1/x", directory::kBadPathName},
               {"cn=x", directory::kBadPathName},
               {"dc=x/127.0.0.1:2", directory::kBadPathName},
               {"127.0.0.1:2", directory::kServerDown}};
  for (const auto& c : cases)
    EXPECT_EQ(ExtendXMPPSchema(nullptr, nullptr, c.server, nullptr), c.result) << c.server;
  if (saved_uri)
    setenv("LDAPURI", saved.c_str(), 1);
  else
    unsetenv("LDAPURI");
}

TEST(DisplaySpecifierTest, LocaleContainerPath) {
  // The container is named by the locale number in hex without leading zeros: 1033 is 4 * 256 + 9,
  // hence 409.
  EXPECT_EQ(DisplaySpecifierContainerPath(1033, "CN=Configuration,DC=x"),
            "LDAP://cn=409,cn=DisplaySpecifiers,CN=Configuration,DC=x");
  EXPECT_EQ(DisplaySpecifierContainerPath(1031, "CN=Configuration,DC=x"),
            "LDAP://cn=407,cn=DisplaySpecifiers,CN=Configuration,DC=x");
  std::uint32_t locale = 0x7FFF;  // not a locale
  std::unique_ptr<DirectoryObject> container;
  EXPECT_EQ(OpenDisplaySpecifierContainer(&locale, &container), com::E_INVALIDARG);
  EXPECT_EQ(OpenDisplaySpecifierContainer(nullptr, &container), com::E_POINTER);
  EXPECT_EQ(OpenDisplaySpecifierContainer(&locale, nullptr), com::E_POINTER);
  EXPECT_EQ(BindDisplaySpecifier(nullptr, "user-Display", &container), com::E_POINTER);
}

TEST(DisplaySpecifierTest, SystemDefaultLocaleFromTheEnvironment) {
  // The character set after the dot and the modifier after the at sign do not matter. C and POSIX
  // count as US English, and an unknown language gives 0.
  const struct {
    const char* lang;
    std::uint32_t id;
  } cases[] = {{"de_DE.UTF-8", 1031}, {"en_US.UTF-8", 1033}, {"C.UTF-8", 1033},
               {"POSIX", 1033},       {"fr_FR@euro", 1036},  {"xx_YY.UTF-8", 0}};
  const char* saved_all = std::getenv("LC_ALL");
  const std::string saved = saved_all ? saved_all : "";
  for (const auto& c : cases) {
    // LC_ALL outranks LANG and the other locale variables, so the machine's own settings cannot
    // interfere.
    setenv("LC_ALL", c.lang, 1);
    EXPECT_EQ(SystemDefaultLocaleId(), c.id) << c.lang;
  }
  if (saved_all)
    setenv("LC_ALL", saved.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

TEST(DisplaySpecifierTest, OrderNumbers) {
  // The order is the leading integer, read past blanks and a sign up to the first character that
  // is not a digit. Without digits it is 0, and a number too long for the type stops at a fixed
  // ceiling and does not wrap around.
  const struct {
    const char* value;
    long long order;
  } cases[] = {
      {"10,{4363EB25-B2CF-458F-A810-1A2BFB4D00DC}", 10},
      {"  7,{X}", 7},
      {"+3,{X}", 3},
      {"-2,{X}", -2},
      {"12abc,{X}", 12},
      {"{X}", 0},
      {"", 0},
      {"99999999999999999999999,{X}", 999999999999999999},
  };
  for (const auto& c : cases) EXPECT_EQ(AdminPageOrder(c.value), c.order) << c.value;
}

}  // namespace
}  // namespace dirbind
