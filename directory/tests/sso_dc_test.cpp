// Against the domain controller the fixture started (after the schema
// tests, before the DC is halted): the user page's front end, the locator
// and name translation, and the single sign-on set-up, each checked with
// ldapsearch, dig, kinit and kvno.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "dc_support.h"
#include "keytab_crypto.h"
#include "meetrix/platform/locator.h"
#include "meetrix/platform/name_translate.h"
#include "meetrix/platform/shared_library.h"
#include "sso.h"

namespace dirbind {
namespace {

namespace directory = meetrix::platform::directory;

constexpr char kUsers[] = "CN=Users,DC=test,DC=lan";
// Written into the settings file by the tests and used again in CheckKeytabText to decrypt; the
// two uses must agree or no keytab can be read back.
constexpr char kPassphrase[] = "6F1C2D3E-4A5B-4C6D-8E9F-A0B1C2D3E4F5";
constexpr char kTester[] = "ssotester";
// Goes unquoted through echo in AsTester, so it must contain no spaces, quotes or other characters
// the shell acts on.
constexpr char kTesterPassword[] = "Tester-Pa55word-9";
// Made up of the service account's name, the serviceHost and domainName that Fill sets, and the
// realm in upper case.
constexpr char kServicePrincipal[] = "KVQSSOService/dc1.test.lan@TEST.LAN";

std::string Bin(const std::string& name) {
  const char* bin = std::getenv("MEETRIX_BIN");
  return std::string(bin ? bin : ".") + "/" + name;
}

// Active Directory takes unicodePwd as the password in double quotes, encoded as UTF-16LE. A zero
// byte after each character gives that for ASCII only. For "ab" the quoted text has 4 characters,
// so 8 bytes, which are 11 base64 digits and one '='.
std::string UnicodePassword(const std::string& password) {
  std::string quoted = "\"" + password + "\"", wide;
  for (const char c : quoted) {
    wide += c;
    wide += '\0';
  }
  std::string text;
  const Bytes bytes(wide.begin(), wide.end());
  Base64EncodeBuffer(bytes.data(), bytes.size(), text);
  while (text.size() % 4) text += '=';
  return text;
}

// A user with a password, enabled; made once.
void AddUser(const std::string& name, const std::string& password) {
  // SetUp calls this before every test, so an existing user is left as it is.
  if (!Search(std::string("CN=") + name + "," + kUsers, "base", "(objectClass=*)").empty()) return;
  const CommandResult added = RunCommand(
      "ldapadd" + kLdapClient,
      "dn: CN=" + name + "," + kUsers + "\nobjectClass: user\nsAMAccountName: " + name + "\n");
  ASSERT_EQ(added.status, 0) << added.output;
  // The account is created first, without a password. This change then sets the password before
  // userAccountControl becomes 512, a normal enabled account, because a domain's password policy
  // can refuse to enable an account that has none.
  Modify("dn: CN=" + name + "," + kUsers + "\nchangetype: modify\nreplace: unicodePwd\n" +
         "unicodePwd:: " + UnicodePassword(password) +
         "\n-\nreplace: userAccountControl\nuserAccountControl: 512\n");
}

// A command run as the test user, not the administrator.
std::string AsTester(const std::string& command) {
  // A ticket cache of its own keeps the administrator's ticket, which the other commands use, from
  // being overwritten. The command runs only if kinit succeeds, and as it stands inside single
  // quotes it must not contain any.
  const std::string cache = (State() / "tester.ccache").string();
  return "KRB5CCNAME=FILE:" + cache + " sh -c 'echo " + kTesterPassword + " | kinit " + kTester +
         "@TEST.LAN >/dev/null && " + command + "'";
}

class SsoDomainTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_skip = LoadEnvironment();
    if (!s_skip.empty()) return;
    // Read after LoadEnvironment, which brings the fixture's settings into this process.
    setenv("MEETRIX_NAME_SERVER", std::getenv("MEETRIX_DC_DNS"), 1);
    s_settings = State() / "dirbind.conf";
    // The path is fixed for the whole suite; the SSO tests change the contents through
    // WriteSettings before they install.
    setenv("MEETRIX_DIRBIND_SETTINGS", s_settings.c_str(), 1);
    s_library = std::make_unique<meetrix::platform::SharedLibrary>(Bin("dirbind.so"));
    // The page needs the schema's two attributes.
    auto extend = s_library->Find<decltype(&ExtendXMPPSchema)>("ExtendXMPPSchema");
    // Lets this suite run without the schema tests before it. If the attributes are there already,
    // the call still succeeds.
    ASSERT_EQ(extend(nullptr, nullptr, "127.0.0.1", nullptr), 0);
  }
  static void TearDownTestSuite() { s_library.reset(); }
  void SetUp() override {
    if (!s_skip.empty()) GTEST_SKIP() << "no domain controller: " << s_skip;
    // Reached only when the skip above did not return.
    AddUser(kTester, kTesterPassword);
  }

  static void WriteSettings(const std::string& text) {
    // Truncates the file, so a setting from an earlier test cannot linger, and closes it before
    // anything reads it. Afterwards just the owner may read or write it.
    std::ofstream(s_settings) << text;
    fs::permissions(s_settings, fs::perms::owner_read | fs::perms::owner_write);
  }
  static std::int32_t Install(SsoSettings* settings) {
    return s_library->Find<decltype(&InstallSSO)>("InstallSSO")(settings);
  }
  // The caller's record for the fixture's domain, with progress posts.
  static void Fill(SsoSettings& settings, Progress& progress) {
    // The record points into the caller's Progress, which therefore has to outlive the call to
    // Install. The administrator fields are left unset here; a test fills them when it wants a
    // password bind instead of its ticket.
    settings.progressWindow = &progress.sink;
    settings.progressMessage = 0x0400 + 7;
    SetField(settings.domainName, "test.lan");
    SetField(settings.domainController, "127.0.0.1");
    SetField(settings.domainDn, "DC=test,DC=lan");
    SetField(settings.serviceHost, "dc1");
  }
  static std::vector<std::uint64_t> Codes(const Progress& progress) {
    std::vector<std::uint64_t> codes;
    for (const auto& post : progress.posts) {
      // Each post must carry the message number that Fill put into the record. Codes returns the
      // second value; the third, which can hold an error, is left to the tests.
      EXPECT_EQ(post[0], 0x0400u + 7);
      codes.push_back(post[1]);
    }
    return codes;
  }

  // Decrypts keytab text into a keytab file and asks the KDC for a ticket
  // to the service as the test user, checked against that keytab.
  static CommandResult CheckKeytabText(const std::string& text) {
    Bytes cipher, keytab;
    EXPECT_TRUE(Base64DecodeBuffer(text, cipher));
    // The size less one drops the terminating zero, which would otherwise become part of the
    // passphrase.
    std::u16string passphrase(kPassphrase, kPassphrase + sizeof kPassphrase - 1);
    EXPECT_TRUE(DecryptBase(passphrase, cipher.data(), cipher.size(), keytab));
    const fs::path file = State() / "service.keytab";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(keytab.data()),
               static_cast<std::streamsize>(keytab.size()));
    // The client gets a service ticket from the KDC, and -k has it decrypted with the keytab. That
    // works only if the keytab's key matches the one the domain holds for the account, so a
    // well-formed file with a wrong key fails.
    return RunCommand(AsTester("kvno -k " + file.string() + " " + kServicePrincipal));
  }

  static inline std::string s_skip;
  static inline fs::path s_settings;
  static inline std::unique_ptr<meetrix::platform::SharedLibrary> s_library;
};

TEST_F(SsoDomainTest, TheLocatorFindsThePrimaryControllerAsDnsAnswers) {
  directory::DomainControllerInfo info;
  // The empty name leaves the choice of domain to the locator; the last check names one that does
  // not exist.
  ASSERT_EQ(directory::GetDcName("", 0x40000280, info), 0u) << directory::LocatorErrorText();
  EXPECT_EQ(info.name, "\\\\dc1.test.lan");
  EXPECT_EQ(info.address, "\\\\127.0.0.1");
  const std::string dns = std::getenv("MEETRIX_DC_DNS");
  const std::string port = dns.substr(dns.find(':') + 1);
  const CommandResult srv =
      RunCommand("dig +short -p " + port + " @127.0.0.1 SRV _ldap._tcp.pdc._msdcs.test.lan");
  // The fields are priority, weight, port and target. The target, without its final dot, must be
  // the name the locator gave.
  EXPECT_EQ(srv.output, "0 100 389 dc1.test.lan.\n");
  const CommandResult a = RunCommand("dig +short -p " + port + " @127.0.0.1 A dc1.test.lan");
  EXPECT_EQ(a.output, "127.0.0.1\n");
  EXPECT_EQ(directory::GetDcName("nosuch.lan", 0x40000280, info), directory::kErrorNoSuchDomain);
}

TEST_F(SsoDomainTest, NameTranslationBetweenDistinguishedAndDomainNames) {
  directory::NameTranslate names;
  ASSERT_EQ(names.Init("dc1.test.lan", {}), 0) << directory::LastErrorText();
  std::string out;
  ASSERT_EQ(names.Set(directory::NameFormat::DistinguishedName, "DC=test,DC=lan"), 0);
  ASSERT_EQ(names.Get(directory::NameFormat::Nt4, out), 0);
  // A domain without an account is written with the backslash and nothing after it.
  EXPECT_EQ(out, "TEST\\");
  ASSERT_EQ(names.Set(directory::NameFormat::Nt4, "TEST\\Administrator"), 0);
  ASSERT_EQ(names.Get(directory::NameFormat::DistinguishedName, out), 0);
  EXPECT_EQ(out, "CN=Administrator,CN=Users,DC=test,DC=lan");
  // One Set serves several Gets: the same name is read here in a second format.
  ASSERT_EQ(names.Get(directory::NameFormat::Nt4, out), 0);
  EXPECT_EQ(out, "TEST\\Administrator");
  // A wildcard is a name, not a pattern.
  EXPECT_EQ(names.Set(directory::NameFormat::Nt4, "TEST\\Admin*"), directory::kNameNotFound);
  // The account exists, but not in this domain; the domain part must not be ignored.
  EXPECT_EQ(names.Set(directory::NameFormat::Nt4, "OTHER\\Administrator"),
            directory::kNameNotFound);
}

TEST_F(SsoDomainTest, ThePageFrontEndWritesChecksAndClears) {
  AddUser("pageuser", "Page-Pa55word-1");
  const std::string dn = std::string("CN=pageuser,") + kUsers;
  // Ends in a space because each command is appended to it.
  const std::string page = Bin("dirbind-page") + " --server 127.0.0.1 ";

  CommandResult r = RunCommand(page +
                               "apply pageuser --enable --address Alice@HostA/Desk "
                               "--home-server admin@Chat.Test.LAN/x");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ValuesOf(dn, "xmppUserAddress"), std::vector<std::string>{"Alice@HostA/Desk"});
  // The value is kept as typed, with its user part, capitals and trailing part.
  EXPECT_EQ(ValuesOf(dn, "xmppUserHomeServer"), std::vector<std::string>{"admin@Chat.Test.LAN/x"});

  const struct {
    const char* arguments;
    const char* message;
  } refused[] = {
      {"--address alice@@x --home-server chat.test.lan",
       "Error: Please enter a valid IM address.\n"},
      {"--address alice@test.lan --home-server 'bad server'",
       "Error: Please enter or select a valid home server.\n"},
      {"--address '' --home-server chat.test.lan", "Error: Please enter a valid IM address.\n"},
  };
  for (const auto& c : refused) {
    // The literal's four backslashes reach the shell as two, which it turns into one:
    // TEST\pageuser.
    r = RunCommand(page + "apply TEST\\\\pageuser --enable " + c.arguments);
    EXPECT_EQ(r.status, 3) << c.arguments;
    EXPECT_EQ(r.output, c.message) << c.arguments;
    // The input is checked before anything is written, so the address from the first call must
    // still be there. Status 3 marks refused input; a directory error below ends with 1.
    EXPECT_EQ(ValuesOf(dn, "xmppUserAddress"), std::vector<std::string>{"Alice@HostA/Desk"});
  }

  r = RunCommand(page + "show '" + dn + "'");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output,
            "enabled: yes\naddress: Alice@HostA/Desk\nhome server: admin@Chat.Test.LAN/x\n"
            "home servers: 127.0.0.1 admin@Chat.Test.LAN/x\n");

  // A user without the rights to write sees the page's error box.
  r = RunCommand(AsTester(page + "apply pageuser --disable"));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(r.output,
            "Error: There was an error updating the XMPP settings for the user.\n"
            "Error code: 0x80072098\n");

  r = RunCommand(page + "apply pageuser --disable");
  ASSERT_EQ(r.status, 0) << r.output;
  // The refused attempt above left the values in place, so it is this call that clears them.
  EXPECT_TRUE(ValuesOf(dn, "xmppUserAddress").empty());
  EXPECT_TRUE(ValuesOf(dn, "xmppUserHomeServer").empty());
}

TEST_F(SsoDomainTest, FirstRunCreatesTheAccountAndStoresAWorkingKeytab) {
  // Names the attribute that receives the keytab. The next test leaves that setting out and runs
  // into the server's refusal.
  WriteSettings(std::string("keytab_passphrase = ") + kPassphrase + "\nkeytab_attribute = info\n");
  SsoSettings settings;
  Progress progress;
  Fill(settings, progress);
  SetField(settings.adminUser, "Administrator");
  SetField(settings.adminPassword, AdminPassword());
  ASSERT_EQ(Bits(Install(&settings)), 0u) << ErrorText();
  // The account must not exist yet. Later runs, which find it, post 204, 205 and 206 between 202
  // and 207; here they must be absent.
  EXPECT_EQ(Codes(progress), (std::vector<std::uint64_t>{200, 202, 207, 208, 209, 305, 307, 309}));
  EXPECT_STREQ(settings.accountName, "KVQSSOService");

  const std::string dn = std::string("CN=KVQSSOService,") + kUsers;
  const auto entries = Search(dn, "base", "(objectClass=user)",
                              "sAMAccountName userPrincipalName description userAccountControl "
                              "servicePrincipalName info");
  ASSERT_EQ(entries.size(), 1u);
  const Entry& account = entries.front();
  EXPECT_EQ(account.at("samaccountname"), std::vector<std::string>{"KVQSSOService"});
  EXPECT_EQ(account.at("userprincipalname"), std::vector<std::string>{"KVQSSOService@test.lan"});
  EXPECT_EQ(account.at("description"),
            std::vector<std::string>{"Single Sign On Service for Quorvale Systems"});
  // 66048 is 512, a normal enabled account, plus 65536, a password that does not expire.
  EXPECT_EQ(account.at("useraccountcontrol"), std::vector<std::string>{"66048"});
  EXPECT_EQ(account.at("serviceprincipalname"),
            std::vector<std::string>{"KVQSSOService/dc1.test.lan"});
  // The text stored in the directory must be the very text handed back to the caller.
  EXPECT_EQ(account.at("info"), std::vector<std::string>{settings.keytabText});

  // The password handed back is the account's, and the keytab works.
  const CommandResult login =
      RunCommand(std::string("KRB5CCNAME=MEMORY: sh -c 'echo \"") + settings.accountPassword +
                 "\" | kinit KVQSSOService@TEST.LAN'");
  EXPECT_EQ(login.status, 0) << login.output;
  const CommandResult kvno = CheckKeytabText(settings.keytabText);
  EXPECT_EQ(kvno.status, 0) << kvno.output;
  EXPECT_NE(kvno.output.find("keytab entry valid"), std::string::npos) << kvno.output;
}

TEST_F(SsoDomainTest, SambaRefusesUserParametersOverLdap) {
  WriteSettings(std::string("keytab_passphrase = ") + kPassphrase + "\n");
  SsoSettings settings;
  Progress progress;
  Fill(settings, progress);
  // No administrator fields are set, so this run binds with the caller's own ticket.
  EXPECT_EQ(Bits(Install(&settings)), 0x8007202Fu) << ErrorText();
  // A second run finds the account; the storing step fails with the code.
  EXPECT_EQ(Codes(progress),
            (std::vector<std::uint64_t>{200, 202, 204, 205, 206, 207, 208, 209, 305, 307, 303}));
  // The error code travels as a signed value: 0x8007202F is negative in 32 bits, so widening it to
  // 64 fills the upper half with ones.
  EXPECT_EQ(progress.posts.back()[2], 0xFFFFFFFF8007202Full);
  // The principal name of the account is not rewritten.
  EXPECT_EQ(ValuesOf(std::string("CN=KVQSSOService,") + kUsers, "userPrincipalName"),
            std::vector<std::string>{"KVQSSOService@test.lan"});
}

TEST_F(SsoDomainTest, AFailingKeytabStepLeavesTheAccountAndNoText) {
  WriteSettings("keytab_attribute = info\n");
  // Read before the run, since an earlier test may have stored a keytab here and it must not be
  // touched.
  const std::vector<std::string> stored_before =
      ValuesOf(std::string("CN=KVQSSOService,") + kUsers, "info");
  SsoSettings settings;
  Progress progress;
  Fill(settings, progress);
  EXPECT_EQ(Install(&settings), kErrorBadConfiguration);
  // The posts stop after 209, before 305: the account steps are done, and the missing passphrase
  // ends the run ahead of any storing.
  EXPECT_EQ(Codes(progress), (std::vector<std::uint64_t>{200, 202, 204, 205, 206, 207, 208, 209}));
  EXPECT_STREQ(settings.accountName, "KVQSSOService");
  // The account name is filled in, but the text stays null, so a caller has to expect a record
  // that is only partly filled.
  EXPECT_EQ(settings.keytabText, nullptr);
  EXPECT_EQ(ValuesOf(std::string("CN=KVQSSOService,") + kUsers, "info"), stored_before);

  // Administrator fields with an empty user bind as "domain\" alone.
  SsoSettings nameless;
  Progress refused;
  Fill(nameless, refused);
  SetField(nameless.adminPassword, AdminPassword());
  EXPECT_EQ(Bits(Install(&nameless)), 0x8007052Eu);
  // 201 comes where a successful bind posts 202, and nothing follows it.
  EXPECT_EQ(Codes(refused), (std::vector<std::uint64_t>{200, 201}));
}

TEST_F(SsoDomainTest, SsoSetupAsAProcess) {
  WriteSettings(std::string("keytab_passphrase = ") + kPassphrase + "\nkeytab_attribute = info\n");
  // The process inherits the settings path from this one. Its arguments must make no difference,
  // and success prints nothing.
  CommandResult r = RunCommand(Bin("ssosetup") + " ignored arguments");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
  const auto text = ValuesOf(std::string("CN=KVQSSOService,") + kUsers, "info");
  // Exactly one value: a new run replaces the stored text instead of adding to it. The ticket
  // check then shows that this text fits the account's present key.
  ASSERT_EQ(text.size(), 1u);
  const CommandResult kvno = CheckKeytabText(text.front());
  EXPECT_NE(kvno.output.find("keytab entry valid"), std::string::npos) << kvno.output;

  // No controller for the computer's domain: 87, said in full.
  r = RunCommand("MEETRIX_COMPUTER_DOMAIN=nosuch.lan " + Bin("ssosetup"));
  EXPECT_EQ(r.status, 87);
  // Compares the first line with its newline; 0x57 is 87, the exit status above. Output without a
  // newline gives an empty string here, which fails the check.
  EXPECT_EQ(r.output.substr(0, r.output.find('\n') + 1), "Error code: 0x00000057\n");
}

}  // namespace
}  // namespace dirbind
