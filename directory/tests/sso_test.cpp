// Single sign-on pieces that need no domain: the keytab text's encryption
// and encoding (checked against the openssl command), the deployment
// settings file, the keytab tool's run over stand-in tools, and the names
// the set-up derives from a controller's.

#include "sso.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dirbind/dirbind.h"
#include "keytab_crypto.h"
#include "meetrix/testing/run_program.h"
#include "meetrix/testing/testkit.h"
#include "settings.h"

namespace dirbind {
namespace {

namespace fs = std::filesystem;

// The tests below repeat these characters as a UTF-16 literal, so both spellings must change
// together. Capitals and small letters are mixed on purpose: the test of case sensitivity depends
// on it.
constexpr char kPassphrase[] = "0123ABCD-4567-89ab-cdef-0123456789AB";

// A file that is missing or cannot be opened reads as an empty string, so it shows up as a failed
// comparison and not as an exception.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Two lower-case digits a byte with no separators, the form that od gives once its blanks and line
// breaks are removed. 0x5A becomes "5a".
std::string Hex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const auto b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// The command runs under sh so that pipes and quoting work. Only standard output comes back and
// the exit status is dropped, so a failing command is noticed by its empty or short output.
std::string Shell(const std::string& command) {
  std::string output = meetrix::testing::RunProgram({"sh", "-c", command}).out;
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

// A std::string argument keeps its zero bytes, while a plain C string ends at its first one.
Bytes Of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

using meetrix::testing::TempDir;

// Points the settings at a file of ours for one test.
class SettingsFile {
 public:
  // The variable belongs to the whole process, so the object must stay alive as long as the code
  // under test may read the settings. The default mode, 0600, is one the reader accepts.
  SettingsFile(const fs::path& folder, const std::string& text, mode_t mode = 0600)
      : m_path(folder / "dirbind.conf") {
    // The unnamed stream closes at the end of this statement, so the text is on disk before
    // anything reads it.
    std::ofstream(m_path) << text;
    // The mode is set explicitly because the umask shapes that of a new file, and a file rewritten
    // at the same path keeps its old one.
    chmod(m_path.c_str(), mode);
    setenv("MEETRIX_DIRBIND_SETTINGS", m_path.c_str(), 1);
  }
  ~SettingsFile() { unsetenv("MEETRIX_DIRBIND_SETTINGS"); }
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

TEST(KeytabTextTest, MatchesTheOpensslCommandAndDecryptsBack) {
  // Zero bytes inside and a high byte at the end catch code that treats the keytab as a C string
  // or as signed text.
  static const char kKeytab[] = "\x05\x02\x00\x00\x00\x4e keytab bytes \x00\xff";
  // The explicit length keeps the inner zero bytes, and the minus one drops the literal's own
  // terminator, which leaves 22 bytes.
  const std::string keytab(kKeytab, sizeof kKeytab - 1);
  Bytes cipher;
  ASSERT_TRUE(EncryptBase(u"0123ABCD-4567-89ab-cdef-0123456789AB",
                          reinterpret_cast<const std::uint8_t*>(keytab.data()), keytab.size(),
                          cipher));
  // RC4 is a stream cipher: 22 bytes in give 22 bytes out, with no header or padding.
  ASSERT_EQ(cipher.size(), keytab.size());
  std::string text;
  ASSERT_TRUE(Base64EncodeBuffer(cipher.data(), cipher.size(), text));
  // A fixed vector, so a change of key derivation cannot pass unseen.
  EXPECT_EQ(text, "GYgI4ZW1BIGga8hwywZkIG0DpnwEKA");

  // The same from the openssl command: MD5 of the UTF-16LE passphrase, RC4
  // under its first 5 bytes and 11 zero bytes, then base64 without padding.
  TempDir folder;
  std::ofstream(folder.path() / "keytab", std::ios::binary) << keytab;
  const std::string passphrase_file = (folder.path() / "passphrase").string();
  {
    // The block closes the stream, so the file is complete before openssl reads it.
    std::ofstream out(passphrase_file, std::ios::binary);
    // For ASCII characters, a zero byte after each one is UTF-16LE. No byte order mark or
    // terminator is written, since either would change the digest.
    for (const char c : std::string(kPassphrase)) out << c << '\0';
  }
  // With -r the digest comes first on the line, so the first ten characters are its first five
  // bytes in hex.
  const std::string md5 = Shell("openssl dgst -md5 -r " + passphrase_file + " | cut -c1-10");
  // Stops here if openssl is missing or failed, before a malformed key reaches the next command.
  ASSERT_EQ(md5.size(), 10u);
  // Ten digits and 22 zeros make the 32 hex digits of a 16-byte key. RC4 sits in the legacy
  // provider of newer openssl releases, and naming one provider stops the default from loading by
  // itself, so both are named.
  const std::string expected =
      Shell("openssl enc -rc4 -provider legacy -provider default -nosalt -K " + md5 +
            "0000000000000000000000 -in " + (folder.path() / "keytab").string() +
            " | base64 -w0 | tr -d =");
  EXPECT_EQ(text, expected);

  Bytes decoded, plain;
  ASSERT_TRUE(Base64DecodeBuffer(text, decoded));
  EXPECT_EQ(decoded, cipher);
  ASSERT_TRUE(
      DecryptBase(u"0123ABCD-4567-89ab-cdef-0123456789AB", decoded.data(), decoded.size(), plain));
  EXPECT_EQ(plain, Of(keytab));
  // The passphrase's case matters.
  ASSERT_TRUE(
      DecryptBase(u"0123abcd-4567-89ab-cdef-0123456789ab", decoded.data(), decoded.size(), plain));
  // A wrong passphrase is not reported as an error: decryption still returns true and yields other
  // bytes. Callers can't take the return value as proof that the passphrase was right.
  EXPECT_NE(plain, Of(keytab));
}

TEST(KeytabTextTest, KnownAnswers) {
  const Bytes zeros(16, 0);
  Bytes base, enhanced, back;
  ASSERT_TRUE(
      EncryptBase(u"00000000-0000-0000-0000-000000000000", zeros.data(), zeros.size(), base));
  ASSERT_TRUE(EncryptEnhanced(u"00000000-0000-0000-0000-000000000000", zeros.data(), zeros.size(),
                              enhanced));
  // RC4 of zeros is its key stream; the two key lengths give two streams.
  EXPECT_EQ(Hex(base),
            Shell("printf '00000000-0000-0000-0000-000000000000' | iconv -t UTF-16LE | "
                  "openssl dgst -md5 -r | cut -c1-10 | xargs -I{} sh -c 'head -c16 "
                  "/dev/zero | openssl enc -rc4 -provider legacy -provider default "
                  "-nosalt -K {}0000000000000000000000 | od -An -tx1 | tr -d \" \\n\"'"));
  EXPECT_NE(base, enhanced);
  // The enhanced pair is not compared with openssl here. It is only shown to differ from the base
  // form and to reverse itself.
  ASSERT_TRUE(DecryptEnhanced(u"00000000-0000-0000-0000-000000000000", enhanced.data(),
                              enhanced.size(), back));
  EXPECT_EQ(back, zeros);

  // A keytab of 100 bytes: 100 bytes of ciphertext, 134 characters of text.
  const Bytes hundred(100, 0x5A);
  Bytes cipher;
  std::string text;
  ASSERT_TRUE(EncryptBase(u"x", hundred.data(), hundred.size(), cipher));
  ASSERT_TRUE(Base64EncodeBuffer(cipher.data(), cipher.size(), text));
  EXPECT_EQ(cipher.size(), 100u);
  // 99 bytes fill 33 groups of four characters, 132 in all, and the last byte adds two more
  // without padding.
  EXPECT_EQ(text.size(), 134u);
  // Nothing in, nothing out.
  ASSERT_TRUE(EncryptBase(u"x", nullptr, 0, cipher));
  // The buffer still held 100 bytes from the call before, so this also shows that the output is
  // replaced and not appended to.
  EXPECT_TRUE(cipher.empty());
}

TEST(KeytabTextTest, Base64WithoutPadding) {
  // The lengths cover every remainder of a division by three: one byte left over gives two
  // characters, two give three. The last row reaches the slash of the standard alphabet: ff fe
  // splits into 63, 63 and 56, which is "//4".
  const struct {
    const char* bytes;
    const char* text;
  } cases[] = {
      {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4"},
  };
  for (const auto& c : cases) {
    std::string text;
    const Bytes bytes = Of(c.bytes);
    ASSERT_TRUE(Base64EncodeBuffer(bytes.data(), bytes.size(), text));
    EXPECT_EQ(text, c.text);
    Bytes back;
    ASSERT_TRUE(Base64DecodeBuffer(text, back));
    EXPECT_EQ(back, bytes);
  }
  Bytes out;
  // A character outside the alphabet fails the whole call; it is not skipped.
  EXPECT_FALSE(Base64DecodeBuffer("Zm9v*", out));
  EXPECT_FALSE(Base64DecodeBuffer("Zm9vY", out));  // one character cannot end a group
  EXPECT_TRUE(Base64DecodeBuffer("Zg==", out));    // a padded writer is read too
  EXPECT_EQ(out, Of("f"));
}

TEST(SettingsTest, TheFileMustBePrivateAndWellFormed) {
  TempDir folder;
  // Code 5 goes with modes that give group or others access, even where the text itself is
  // acceptable, and 1610 with content that is refused. The good row also shows that a comment line
  // is allowed and that blanks around the equals sign are optional.
  const struct {
    const char* name;
    std::string text;
    mode_t mode;
    std::uint32_t code;
  } cases[] = {
      {"good",
       std::string("# deployment\nkeytab_passphrase = ") + kPassphrase +
           "\nkeytab_attribute=info\n",
       0600, 0},
      {"readable by others", std::string("keytab_passphrase = ") + kPassphrase + "\n", 0644, 5},
      {"group writable", "keytab_attribute = info\n", 0620, 5},
      {"braced passphrase", "keytab_passphrase = {0123ABCD-4567-89ab-cdef-0123456789AB}\n", 0600,
       1610},
      {"short passphrase", "keytab_passphrase = secret\n", 0600, 1610},
      {"unknown name", "keytab_pasphrase = x\n", 0600, 1610},
      {"no equals sign", "keytab_passphrase\n", 0600, 1610},
      {"empty attribute", "keytab_attribute =\n", 0600, 1610},
  };
  for (const auto& c : cases) {
    // Each round rewrites the same path and sets its mode again, and the variable is cleared when
    // the round ends.
    SettingsFile file(folder.path(), c.text, c.mode);
    SsoDeploymentSettings settings;
    std::string error;
    EXPECT_EQ(ReadSettings(settings, error), c.code) << c.name << ": " << error;
    // The error text is filled exactly when the code is not zero.
    EXPECT_EQ(error.empty(), c.code == 0) << c.name;
    // The reason never shows the secret.
    EXPECT_EQ(error.find("0123ABCD-4567"), std::string::npos) << c.name;
    if (c.code == 0) {
      EXPECT_EQ(settings.keytab_passphrase, kPassphrase);
      EXPECT_EQ(settings.keytab_attribute, "info");
    }
  }
  // No file: the defaults, and no passphrase.
  setenv("MEETRIX_DIRBIND_SETTINGS", (folder.path() / "absent.conf").c_str(), 1);
  SsoDeploymentSettings settings;
  std::string error;
  EXPECT_EQ(ReadSettings(settings, error), 0u);
  // The attribute has a default but the passphrase has none, so a caller can tell that it was not
  // configured.
  EXPECT_FALSE(settings.keytab_passphrase.has_value());
  EXPECT_EQ(settings.keytab_attribute, "userParameters");
  // A link is not followed, nor a folder read.
  fs::create_symlink(folder.path() / "dirbind.conf", folder.path() / "link.conf");
  setenv("MEETRIX_DIRBIND_SETTINGS", (folder.path() / "link.conf").c_str(), 1);
  EXPECT_NE(ReadSettings(settings, error), 0u);
  setenv("MEETRIX_DIRBIND_SETTINGS", folder.path().c_str(), 1);
  EXPECT_NE(ReadSettings(settings, error), 0u);
  unsetenv("MEETRIX_DIRBIND_SETTINGS");
}

TEST(SsoNamesTest, ControllerNamesDomainsAndRealms) {
  // Leading backslashes are optional and the first dot divides host from domain. "dc1.test.lan"
  // gives "dc1" and "test.lan", and each label of the domain becomes one DC part. A name without a
  // dot has no domain and is refused.
  const struct {
    const char* name;
    bool split;
    const char* host;
    const char* domain;
    const char* dn;
  } cases[] = {
      {"\\\\dc1.alpha.beta", true, "dc1", "alpha.beta", "DC=alpha,DC=beta"},
      {"dc1.test.lan", true, "dc1", "test.lan", "DC=test,DC=lan"},
      {"\\\\pdc.corp", true, "pdc", "corp", "DC=corp"},
      {"\\\\dc1", false, "", "", ""},
      {"", false, "", "", ""},
  };
  for (const auto& c : cases) {
    std::string host, domain;
    EXPECT_EQ(SplitControllerName(c.name, host, domain), c.split) << c.name;
    // After a refusal the output strings are not looked at, so the rows' empty texts promise
    // nothing about them.
    if (!c.split) continue;
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(domain, c.domain);
    EXPECT_EQ(DomainDn(domain), c.dn);
  }
  for (const char* name : {"\\\\dc1.test.lan", "DC-2.Test.LAN"}) EXPECT_TRUE(IsHostName(name));
  // A slash, a colon with a port, an equals sign, an empty name and bare backslashes are all
  // refused.
  for (const char* name : {"dc1/x.test.lan", "dc1.test.lan:389", "a=b.lan", "", "\\\\"}) {
    EXPECT_FALSE(IsHostName(name)) << name;
  }
  EXPECT_EQ(RealmOf("test.lan"), "TEST.LAN");
  // The letter takes two bytes in UTF-8, c3 bc, and its capital is c3 9c. Upper-casing only the
  // ASCII letters would leave it small.
  EXPECT_EQ(RealmOf("m\xc3\xbcnchen.example"), "M\xc3\x9cNCHEN.EXAMPLE");  // beyond A to Z
}

TEST(SsoNamesTest, PasswordsAreLongRandomAndUseEveryClass) {
  std::string first, second;
  ASSERT_TRUE(GeneratePassword(first));
  ASSERT_TRUE(GeneratePassword(second));
  EXPECT_NE(first, second);
  // These must hold for every password, not just be likely. A generator that merely drew
  // characters at random would now and then miss a class and fail here.
  for (const std::string& p : {first, second}) {
    EXPECT_GE(p.size(), 24u);
    EXPECT_NE(p.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << p;
    EXPECT_NE(p.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << p;
    EXPECT_NE(p.find_first_of("0123456789"), std::string::npos) << p;
    EXPECT_NE(p.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
              std::string::npos)
        << p;
    // Quotes, backslashes and blanks are kept out.
    EXPECT_EQ(p.find_first_of("\"'\\ "), std::string::npos) << p;
  }
}

// The keytab step over a stand-in tool that records how it was run.
class KeytabStepTest : public ::testing::Test {
 protected:
  // The step finds its tool in the folder it is given and makes its files under TMPDIR, so both
  // point into the test's own folder. FAKE_LOG and FAKE_MODE reach the script through the
  // inherited environment.
  void SetUp() override {
    m_module = m_root.path() / "module";
    m_temp = m_root.path() / "tmp";
    m_log = m_root.path() / "log";
    fs::create_directories(m_module);
    fs::create_directories(m_temp);
    fs::create_directories(m_log);
    setenv("TMPDIR", m_temp.c_str(), 1);
    setenv("FAKE_LOG", m_log.c_str(), 1);
    const fs::path tool = m_module / "ktpass";
    // The script logs its arguments one to a line, then its input up to end of file, so the caller
    // has to close that pipe. A mode that no branch names, such as "none", exits with 0 and writes
    // no file. The slow branch uses exec so that the sleeping process is the very one the caller
    // started.
    std::ofstream(tool) << "#!/bin/sh\n"
                           "printf '%s\\n' \"$@\" > \"$FAKE_LOG/args\"\n"
                           "cat > \"$FAKE_LOG/stdin\"\n"
                           "while [ $# -gt 1 ]; do [ \"$1\" = -out ] && out=$2; shift; done\n"
                           "stat -c %a \"$(dirname \"$out\")\" > \"$FAKE_LOG/folder_mode\"\n"
                           "case $FAKE_MODE in\n"
                           "  ok) printf 'a keytab' > \"$out\" ;;\n"
                           "  fail) exit 3 ;;\n"
                           "  empty) : > \"$out\" ;;\n"
                           "  slow) exec sleep 60 ;;\n"
                           "esac\n";
    fs::permissions(tool, fs::perms::owner_all);
    // The non-ASCII domain makes the realm's upper-casing visible, and the blanks in the password
    // show that it arrives unsplit. Host and controller differ so that the test can tell which one
    // lands in which argument.
    m_settings.domainName = strdup("m\xc3\xbcnchen.lan");
    m_settings.serviceHost = strdup("dc1");
    m_settings.domainController = strdup("127.0.0.1");
    m_settings.accountName = strdup("KVQSSOService");
    m_settings.accountPassword = strdup("Pa55-word with blank");
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    unsetenv("FAKE_LOG");
    unsetenv("FAKE_MODE");
  }

  std::int32_t Run(const char* mode) {
    setenv("FAKE_MODE", mode, 1);
    return MakeEncryptedKeytab(&m_settings, m_module.string());
  }
  // Only the step under test writes here, so whatever remains was left behind by it.
  bool TempIsEmpty() const { return fs::is_empty(m_temp); }

  TempDir m_root;
  fs::path m_module, m_temp, m_log;
  SsoSettings m_settings;
};

TEST_F(KeytabStepTest, TheToolGetsAnArgumentArrayAndThePasswordOnItsInput) {
  SettingsFile settings(m_root.path(), std::string("keytab_passphrase=") + kPassphrase + "\n");
  ASSERT_EQ(Run("ok"), 0) << ErrorText();
  const std::string args = ReadAll(m_log / "args");
  // Adding five skips "-out" and its line break. The rest starts with the path but also holds the
  // arguments after it, which are checked separately because the path is not known in advance.
  const std::string keytab_path = args.substr(args.rfind("-out\n") + 5);
  EXPECT_EQ(args.substr(0, args.rfind("-out\n")),
            "-princ\nKVQSSOService/dc1.m\xc3\xbcnchen.lan@M\xc3\x9cNCHEN.LAN\n"
            "-mapuser\nKVQSSOService@m\xc3\xbcnchen.lan\n-pass\n*\n");
  EXPECT_EQ(keytab_path.substr(keytab_path.find('\n')), "\n-target\n127.0.0.1\n");
  EXPECT_EQ(args.find("Pa55-word"), std::string::npos);
  // The password travels on standard input as one line, and the asterisk stands in its place among
  // the arguments.
  EXPECT_EQ(ReadAll(m_log / "stdin"), "Pa55-word with blank\n");
  // The keytab lies unencrypted in this folder while the tool runs, so only the owner may enter
  // it.
  EXPECT_EQ(ReadAll(m_log / "folder_mode"), "700\n");
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(keytab_path.rfind(m_temp.string(), 0), 0u);
  EXPECT_TRUE(TempIsEmpty());

  Bytes cipher, plain;
  ASSERT_TRUE(Base64DecodeBuffer(m_settings.keytabText, cipher));
  ASSERT_TRUE(
      DecryptBase(u"0123ABCD-4567-89ab-cdef-0123456789AB", cipher.data(), cipher.size(), plain));
  EXPECT_EQ(plain, Of("a keytab"));
}

TEST_F(KeytabStepTest, EveryFailureLeavesNoTextAndNoFiles) {
  SettingsFile settings(m_root.path(), std::string("keytab_passphrase=") + kPassphrase + "\n");
  // Exit status 0 is not enough for success: the file must exist and must have content. Each way
  // of failing has its own code.
  const struct {
    const char* mode;
    std::int32_t code;
  } cases[] = {
      {"fail", kErrorFunctionFailed}, {"none", kErrorFileNotFound}, {"empty", kErrorInvalidData}};
  for (const auto& c : cases) {
    // Old text is planted first to show that a failed run clears it. Otherwise a caller could go
    // on to store an earlier keytab.
    SetField(m_settings.keytabText, "stale text");
    EXPECT_EQ(Run(c.mode), c.code) << c.mode;
    EXPECT_STREQ(m_settings.keytabText, "") << c.mode;
    EXPECT_FALSE(ErrorText().empty()) << c.mode;
    EXPECT_TRUE(TempIsEmpty()) << c.mode;
  }
  // A tool that hangs is stopped at the time limit.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run("slow"), kErrorTimeout);
  // The tool would sleep for 60 seconds, so ending within 30 shows that it was stopped and not
  // waited for. The step's own limit has to stay below this bound.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_TRUE(TempIsEmpty());
  // A missing tool.
  fs::remove(m_module / "ktpass");
  EXPECT_EQ(Run("ok"), kErrorFileNotFound);
  EXPECT_EQ(MakeEncryptedKeytab(nullptr, m_module.string()), kErrorInvalidParameter);
}

TEST_F(KeytabStepTest, WithoutAPassphraseTheToolIsNotRun) {
  SettingsFile settings(m_root.path(), "keytab_attribute = info\n");
  EXPECT_EQ(Run("ok"), kErrorBadConfiguration);
  EXPECT_NE(ErrorText().find("keytab_passphrase"), std::string::npos) << ErrorText();
  // Writing this file is the first thing the script does, so its absence means the tool never
  // started.
  EXPECT_FALSE(fs::exists(m_log / "args"));
}

TEST(KeytabToolTest, RefusesPasswordsOnTheCommandLineAndExistingKeytabs) {
  TempDir folder;
  // The variable must be set, since a std::string cannot be built from a null pointer.
  const std::string tool = std::string(std::getenv("MEETRIX_BIN")) + "/ktpass";
  const std::string fresh = (folder.path() / "new.keytab").string();
  const std::string existing = (folder.path() / "old.keytab").string();
  std::ofstream(existing) << "keep";
  // Status 2 marks arguments that are refused, status 1 a keytab that already exists. The asterisk
  // is quoted so that the shell does not expand it into file names.
  const struct {
    std::string arguments;
    int status;
  } cases[] = {
      {"-princ a/b@C -mapuser a@c -pass secret -out " + fresh, 2},
      {"-princ a/b@C -mapuser a@c -out " + fresh, 2},
      {"-princ a/b@C -mapuser a@c -pass '*'", 2},
      {"-princ a/b@C -mapuser a@c -pass '*' -out " + fresh + " -target a/b", 2},
      {"-princ a/b@C -mapuser a@c -pass '*' -out " + fresh + " -other x", 2},
      {"-princ a/b@C -mapuser a@c -pass '*' -out " + existing, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(meetrix::testing::RunProgram({"sh", "-c", tool + " " + c.arguments}).status, c.status)
        << c.arguments;
    EXPECT_FALSE(fs::exists(fresh)) << c.arguments;
  }
  EXPECT_EQ(ReadAll(existing), "keep");
}

TEST(InstallSsoTest, NoDomainIsInvalidParameter) {
  // No configured domain and no Kerberos realm: nothing to discover.
  setenv("KRB5_CONFIG", "/dev/null", 1);
  // Both sources of a domain have to be gone, or the result would depend on the machine that runs
  // the test.
  unsetenv("MEETRIX_COMPUTER_DOMAIN");
  EXPECT_EQ(InstallSso(nullptr), kErrorInvalidParameter);
  // The same code also answers null settings in the calls below, so the text is what shows that
  // the search for a controller failed.
  EXPECT_NE(ErrorText().find("domain controller"), std::string::npos) << ErrorText();
  unsetenv("KRB5_CONFIG");
  EXPECT_EQ(CreateServiceAccount(nullptr), kErrorInvalidParameter);
  EXPECT_EQ(StoreKeytabInDirectory(nullptr), kErrorInvalidParameter);
}

}  // namespace
}  // namespace dirbind
