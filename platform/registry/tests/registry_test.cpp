/*
 * Checks registry keys and values below a root folder in a temporary directory, which is passed to
 * the key calls in place of the default root. Values are written through one handle and read back
 * through a second handle or another spelling of the name, so the tests cover what was stored and
 * how names are matched. The last test works on the process environment instead and removes its
 * variable again.
 */
#include "meetrix/platform/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "meetrix/testing/testkit.h"

namespace fs = std::filesystem;

namespace meetrix::platform::registry {
namespace {

class RegistryTest : public ::testing::Test {
 protected:
  testing::TempDir m_scratch;
  // Must stay declared after m_scratch: members are initialised in declaration order, and this one
  // calls path() on it.
  const fs::path m_root = m_scratch.path();
};

TEST_F(RegistryTest, EveryValueTypeRoundTrips) {
  const Key key = Key::Create("HKEY_LOCAL_MACHINE\\SOFTWARE\\Meetrix", m_root);
  const struct {
    const char* name;
    Value value;
  } cases[] = {
      {"", Value::String("default value")},
      {"Text", Value::String("line one\nline two \xE2\x82\xAC")},
      {"Path", Value::ExpandString("%SystemRoot%\\x.dll")},
      {"List", Value::MultiString({"a", "", "c"})},
      {"EmptyList", Value::MultiString({})},
      {"TypesSupported", Value::Dword(7)},
      {"Big", Value::Qword(0xFFFFFFFFFFFFFFFFULL)},
      {"Blob", Value::Binary({0x00, 0xFF, 0x10})},
      {"../escape/attempt", Value::String("stays inside")},
  };
  for (const auto& c : cases) key.Set(c.name, c.value);
  // Lower case and forward slashes must lead to the key created above with capitals and
  // backslashes.
  const Key reopened = Key::Open("hkey_local_machine/software/meetrix", m_root);
  for (const auto& c : cases) {
    auto got = reopened.Get(c.name);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(*got, c.value) << c.name;
  }
  // The value named "../escape/attempt" must not become a path step, so no entry's path may
  // contain "..".
  for (const auto& entry : fs::recursive_directory_iterator(m_root))
    EXPECT_EQ(entry.path().string().find(".."), std::string::npos) << entry.path();
}

TEST_F(RegistryTest, NamesAreCaseInsensitiveAndKeepTheirCase) {
  const Key key = Key::Create("A/Events", m_root);
  key.Set("CategoryCount", Value::Dword(5));
  // Overwrites the number but not the stored spelling: one name is listed, as first written, and
  // its number is 6.
  key.Set("categorycount", Value::Dword(6));
  EXPECT_EQ(key.ValueNames(), std::vector<std::string>{"CategoryCount"});
  EXPECT_EQ(key.Get("CATEGORYCOUNT")->number, 6u);
  Key::Create("a/EVENTS/Child", m_root);
  EXPECT_EQ(key.SubKeyNames(), std::vector<std::string>{"Child"});
}

TEST_F(RegistryTest, MissingKeysValuesAndDeletion) {
  EXPECT_FALSE(Key::Exists("No/Such/Key", m_root));
  try {
    Key::Open("No/Such/Key", m_root);
    FAIL();
  } catch (const RegistryError& e) {
    EXPECT_EQ(e.status(), kFileNotFound);
  }
  const Key key = Key::Create("Top/Sub", m_root);
  EXPECT_FALSE(key.Get("absent").has_value());
  EXPECT_FALSE(key.DeleteValue("absent"));
  key.Set("x", Value::String("1"));
  EXPECT_TRUE(key.DeleteValue("X"));
  // Deleting "top" must take "Top/Sub" with it. A second delete finds nothing and answers false,
  // while an empty path throws.
  EXPECT_TRUE(Key::DeleteTree("top", m_root));
  EXPECT_FALSE(Key::Exists("Top/Sub", m_root));
  EXPECT_FALSE(Key::DeleteTree("top", m_root));
  EXPECT_THROW(Key::DeleteTree("", m_root), RegistryError);
}

TEST_F(RegistryTest, DefaultRootFollowsTheSetting) {
  setenv("MEETRIX_REGISTRY_ROOT", m_root.c_str(), 1);
  EXPECT_EQ(DefaultRoot(), m_root);
  unsetenv("MEETRIX_REGISTRY_ROOT");
  EXPECT_EQ(DefaultRoot(), fs::path("/var/lib/meetrix/registry"));
}

}  // namespace
}  // namespace meetrix::platform::registry
