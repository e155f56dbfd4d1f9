/*
 * Checks the directory layer's error mapping, path parsing and bind failures without needing a
 * live server. The first two groups are table-driven and touch no network. The bind test runs in a
 * fixture that points Kerberos at a dead local address through environment variables and puts the
 * old values back afterwards.
 */
#include "meetrix/platform/directory.h"

#include <gtest/gtest.h>
#include <ldap.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "meetrix/testing/testkit.h"

namespace meetrix::platform::directory {
namespace {

// Failure HRESULTs have the top bit set and are negative as signed numbers; the cast lets them be
// compared with the unsigned hex literals.
std::uint32_t Bits(HRESULT hr) {
  return static_cast<std::uint32_t>(hr);
}

// A Win32 code lands in the low 16 bits under 0x8007: the diagnostic "0000052d: ..." must give
// 0x8007052D, although the table alone gives 0x8007202F for the same LDAP result. The lower-case
// digit in it also has to be accepted.
TEST(MapLdapResultTest, ServerCodeFirstThenTable) {
  const struct {
    int ldap;
    const char* diagnostic;
    std::uint32_t expected;
  } cases[] = {
      {LDAP_SUCCESS, "", 0},
      {LDAP_ALREADY_EXISTS, "Entry CN=Users,DC=test,DC=lan already exists", 0x80071392},
      {LDAP_NO_SUCH_OBJECT, "", 0x80072030},
      {LDAP_INSUFFICIENT_ACCESS, "", 0x80072098},
      {LDAP_INVALID_CREDENTIALS, "", 0x8007052E},
      {LDAP_CONSTRAINT_VIOLATION, "", 0x8007202F},
      {LDAP_UNWILLING_TO_PERFORM, "", 0x80072035},
      {LDAP_TYPE_OR_VALUE_EXISTS, "", 0x8007200D},
      {LDAP_NO_SUCH_ATTRIBUTE, "attribute 'x': no matching attribute value", 0x8007200A},
      {LDAP_SERVER_DOWN, "", 0x8007203A},
      // The server's own Win32 code wins over the table.
      {LDAP_INVALID_SYNTAX, "0000200B: objectclass_attrs: invalid value", 0x8007200B},
      {LDAP_NO_SUCH_OBJECT, "00002030: parent does not exist!", 0x80072030},
      {LDAP_CONSTRAINT_VIOLATION, "0000052d: password too short", 0x8007052D},
      // Not a code: eight characters before the colon that are not all hex,
      // or a zero code, fall back to the table.
      {LDAP_ALREADY_EXISTS, "0000XY00: odd", 0x80071392},
      {LDAP_ALREADY_EXISTS, "00000000: none", 0x80071392},
      {LDAP_OTHER, "no code here", 0x80004005},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Bits(MapLdapResult(c.ldap, c.diagnostic)), c.expected)
        << c.ldap << " " << c.diagnostic;
  }
}

// A slash ends the server part only when what precedes it is not itself part of a distinguished
// name: "dc1.test.lan/rootDSE" splits, while "CN=a/b,DC=x" stays whole with an empty server.
// rootDSE is reported as an empty dn.
TEST(PathTest, ServerAndDistinguishedName) {
  const struct {
    const char* text;
    const char* server;
    const char* dn;
  } cases[] = {
      {"LDAP://rootDSE", "", ""},
      {"LDAP://dc1.test.lan/rootDSE", "dc1.test.lan", ""},
      {"LDAP://127.0.0.1:3890/CN=User,CN=Schema,DC=x", "127.0.0.1:3890", "CN=User,CN=Schema,DC=x"},
      {"LDAP://CN=a/b,DC=x", "", "CN=a/b,DC=x"},
      {"ldap://cn=409,cn=DisplaySpecifiers,DC=x", "", "cn=409,cn=DisplaySpecifiers,DC=x"},
  };
  for (const auto& c : cases) {
    Path path;
    // ASSERT rather than EXPECT, since the fields of a path that failed to parse are not worth
    // comparing.
    ASSERT_EQ(ParsePath(c.text, path), com::S_OK) << c.text;
    EXPECT_EQ(path.server, c.server) << c.text;
    EXPECT_EQ(path.dn, c.dn) << c.text;
  }
  Path path;
  // Another scheme and an empty server before the slash are both refused. In the other direction,
  // MakePath with no server must also leave out the slash.
  EXPECT_EQ(ParsePath("GC://rootDSE", path), kBadPathName);
  EXPECT_EQ(ParsePath("LDAP:///CN=x", path), kBadPathName);
  EXPECT_EQ(MakePath("dc1", "rootDSE"), "LDAP://dc1/rootDSE");
  EXPECT_EQ(MakePath("", "rootDSE"), "LDAP://rootDSE");
}

// A directory that is not there: nothing listens on port 1 of loopback, and
// the Kerberos realm's KDC is that same dead address.
class DeadDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // KRB5_CONFIG points at it.
    std::ofstream(m_folder / "krb5.conf") << "[libdefaults]\n default_realm = DEAD.LAN\n"
                                             " dns_lookup_kdc = false\n"
                                             "[realms]\n DEAD.LAN = {\n  kdc = 127.0.0.1:1\n }\n";
    SaveAndSet("KRB5_CONFIG", (m_folder / "krb5.conf").string());
    // This cache file is never created, so tickets of the user running the tests cannot influence
    // the bind.
    SaveAndSet("KRB5CCNAME", "FILE:" + (m_folder / "no-ccache").string());
  }
  // A variable that was unset before the test is removed again rather than left as an empty
  // string.
  void TearDown() override {
    for (auto& [name, value] : m_saved) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  void SaveAndSet(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    // The old value is copied before setenv runs, because setenv may invalidate the pointer getenv
    // returned.
    m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }
  testing::TempDir m_scratch;
  // Initialised from m_scratch, so it must stay declared after it.
  const std::filesystem::path m_folder = m_scratch.path();
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Default and explicit credentials take the same expected result, 0x8007203A, and the first failed
// bind must leave the object null.
TEST_F(DeadDirectoryTest, BindsReportTheServerDown) {
  std::unique_ptr<DirectoryObject> object;
  EXPECT_EQ(Bits(DirectoryObject::Bind("LDAP://127.0.0.1:1/rootDSE", {}, object)), 0x8007203Au)
      << LastErrorText();
  EXPECT_EQ(object, nullptr);
  Credentials explicit_user{"administrator", "secret"};
  EXPECT_EQ(Bits(DirectoryObject::Bind("LDAP://127.0.0.1:1/rootDSE", explicit_user, object)),
            0x8007203Au)
      << LastErrorText();
  // The error text may end up in logs, so the password must not appear in it.
  EXPECT_EQ(LastErrorText().find("secret"), std::string::npos);
}

}  // namespace
}  // namespace meetrix::platform::directory
