// Against a real domain controller (started by dc_fixture.sh for the whole
// run): the schema extension, registration in the display specifier, and the
// failures a caller sees. Everything written is checked with ldapsearch. The
// tests run in file order in one process: the first needs a fresh schema and
// the last stops the DC.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "dc_support.h"
#include "dirbind/dirbind.h"
#include "display_specifier.h"
#include "identifiers.h"
#include "meetrix/platform/directory.h"
#include "meetrix/platform/registry.h"
#include "meetrix/platform/shared_library.h"
#include "meetrix/testing/testkit.h"
#include "schema.h"

namespace dirbind {
namespace {

namespace registry = meetrix::platform::registry;
using meetrix::platform::directory::Credentials;
using meetrix::platform::directory::DirectoryObject;
using meetrix::platform::directory::LastErrorText;

constexpr char kDomain[] = "DC=test,DC=lan";
constexpr char kSchema[] = "CN=Schema,CN=Configuration,DC=test,DC=lan";
constexpr char kDisplaySpecifiers[] = "CN=409,CN=DisplaySpecifiers,CN=Configuration,DC=test,DC=lan";
constexpr char kClsid[] = "{4363EB25-B2CF-458F-A810-1A2BFB4D00DC}";

class DomainControllerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Comes before the library is loaded, since it sets the client environment. When it gives a
    // reason to skip, the library pointer stays null, and SetUp keeps the test bodies from
    // reaching it.
    s_skip = LoadEnvironment();
    if (!s_skip.empty()) return;
    s_scratch = new meetrix::testing::TempDir;
    s_registry = s_scratch->path().string();
    // Points registration at a scratch registry, so class keys written by the tests go away with
    // the folder.
    setenv("MEETRIX_REGISTRY_ROOT", s_registry.c_str(), 1);
    const char* bin = std::getenv("MEETRIX_BIN");
    s_library = std::make_unique<meetrix::platform::SharedLibrary>(std::string(bin ? bin : ".") +
                                                                   "/dirbind.so");
  }
  static void TearDownTestSuite() {
    // The library is let go before the folder that holds its registry. After a skipped set-up both
    // pointers are null and this does nothing.
    s_library.reset();
    delete s_scratch;
    s_scratch = nullptr;
  }
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, and with it every use of s_library.
    if (!s_skip.empty()) GTEST_SKIP() << "no domain controller: " << s_skip;
  }

  template <typename Fn>
  static Fn Export(const char* name) {
    auto fn = s_library->Find<Fn>(name);
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void.
    EXPECT_NE(fn, nullptr) << name;
    return fn;
  }
  static std::int32_t Extend(const char* user, const char* password, const char* server,
                             Progress* progress) {
    // The header supplies just the function's type here; the call itself goes to the symbol found
    // in the loaded dirbind.so. A null progress becomes a null sink, which the export must accept.
    return Export<decltype(&ExtendXMPPSchema)>("ExtendXMPPSchema")(
        user, password, server, progress ? &progress->sink : nullptr);
  }

  // Static, so that one loaded library and one registry serve the whole suite: what a test
  // registers or adds is still there for the next.
  static inline std::string s_skip;
  static inline meetrix::testing::TempDir* s_scratch = nullptr;
  static inline std::string s_registry;
  static inline std::unique_ptr<meetrix::platform::SharedLibrary> s_library;
};

TEST_F(DomainControllerTest, SchemaExtensionOnAFreshDomainWritesExactlyTheAttributes) {
  const std::string address_dn = std::string("CN=bruvik-XMPP-UserAddress,") + kSchema;
  const std::string home_dn = std::string("CN=bruvik-XMPP-UserHomeServer,") + kSchema;
  // Active Directory does not let schema objects be deleted, so after one successful run this test
  // can pass again only on a newly made domain.
  ASSERT_TRUE(Search(address_dn, "base", "(objectClass=*)").empty()) << "schema is not fresh";
  const std::string password = AdminPassword();

  // The configured directory is a dead one, so the run succeeds only when
  // every bind, the class step's included, goes to the server given.
  const char* bin = std::getenv("MEETRIX_BIN");
  const std::string probe = fs::path(bin).parent_path() / "tests" / "extend_probe";
  const std::string library = std::string(bin) + "/dirbind.so";
  // LDAPURI is set for the child process alone; this process keeps the working address. The "-"
  // stands for a null server, so the probe falls back to the dead address and must fail. The
  // password sits in single quotes and so must not contain one.
  const CommandResult dead = RunCommand("LDAPURI=ldap://127.0.0.1:1 " + probe + " " + library +
                                        " administrator '" + password + "' -");
  // The whole output is compared because the probe adds "odd=" when a post differs from the
  // expected message and parameters. One post means the run stopped at its first step.
  EXPECT_EQ(dead.output, "result=0x8007203a posts=1\n");
  // The same dead address, but now with a server argument. A single bind that ignored the argument
  // would end in 0x8007203a instead of zero.
  const CommandResult run = RunCommand("LDAPURI=ldap://127.0.0.1:1 " + probe + " " + library +
                                       " administrator '" + password + "' 127.0.0.1");
  ASSERT_EQ(run.output, "result=0x00000000 posts=5\n");

  // The keys are lower case because Search lower-cases attribute names; the values must match
  // exactly. The GUIDs are given as raw bytes because Search has already decoded their base64.
  const struct {
    std::string dn;
    std::map<std::string, std::string> values;
  } expected[] = {
      {address_dn,
       {{"cn", "bruvik-XMPP-UserAddress"},
        {"ldapdisplayname", "xmppUserAddress"},
        {"admindescription", "xmppUserAddress"},
        {"attributeid", "1.3.6.1.4.1.47391.1.1.1"},
        {"schemaidguid",
         std::string("\x11\x3A\x9C\xA4\x16\x38\xC0\x4B\x92\x3B\x6F\xDF\xC0\xD5\xA3\xC9", 16)},
        {"attributesyntax", "2.5.5.12"},
        {"omsyntax", "64"},
        {"searchflags", "1"},
        {"issinglevalued", "TRUE"},
        {"ismemberofpartialattributeset", "TRUE"},
        {"description", "IM Address"}}},
      {home_dn,
       {{"cn", "bruvik-XMPP-UserHomeServer"},
        {"ldapdisplayname", "xmppUserHomeServer"},
        {"admindescription", "xmppUserHomeServer"},
        {"attributeid", "1.3.6.1.4.1.47391.1.1.2"},
        {"schemaidguid",
         std::string("\xB4\x68\x4F\x81\xAE\x1C\xC4\x43\xB9\xA2\xC0\xB8\xDB\x44\x79\x76", 16)},
        {"attributesyntax", "2.5.5.12"},
        {"omsyntax", "64"},
        {"searchflags", "0"},
        {"issinglevalued", "TRUE"},
        {"ismemberofpartialattributeset", "TRUE"},
        {"description", "IM Home Server"}}},
  };
  for (const auto& object : expected) {
    std::string attributes;
    // The request is built from the expected keys, so an attribute added to the table is also
    // asked for.
    for (const auto& [name, value] : object.values) attributes += name + " ";
    // The filter makes an object of another class look missing, which the size check then reports.
    const auto entries = Search(object.dn, "base", "(objectClass=attributeSchema)", attributes);
    ASSERT_EQ(entries.size(), 1u) << object.dn;
    for (const auto& [name, value] : object.values) {
      const auto it = entries.front().find(name);
      ASSERT_NE(it, entries.front().end()) << object.dn << " lacks " << name;
      // Comparing with a one-element list also fails when the attribute holds a second value.
      EXPECT_EQ(it->second, std::vector<std::string>{value}) << object.dn << " " << name;
    }
  }

  const std::string user_class = std::string("CN=User,") + kSchema;
  // Read once and kept, because the second run below must leave this list as it is. Either the
  // display name or the OID is accepted as the form in which the server returns an entry.
  const auto may_contain = ValuesOf(user_class, "mayContain");
  EXPECT_TRUE(Contains(may_contain, "xmppUserAddress") ||
              Contains(may_contain, "1.3.6.1.4.1.47391.1.1.1"));
  EXPECT_TRUE(Contains(may_contain, "xmppUserHomeServer") ||
              Contains(may_contain, "1.3.6.1.4.1.47391.1.1.2"));

  // A second run, with the caller's own ticket and the configured server,
  // finds both attributes and leaves the class alone.
  Progress again;
  EXPECT_EQ(Bits(Extend(nullptr, nullptr, nullptr, &again)), 0u) << LastErrorText();
  // The count is the same as in the first run: steps that find their work already done still post.
  EXPECT_EQ(again.posts.size(), 5u);
  EXPECT_EQ(ValuesOf(user_class, "mayContain"), may_contain);
  // Progress is optional; without a sink the run must succeed just the same.
  EXPECT_EQ(Bits(Extend(nullptr, nullptr, nullptr, nullptr)), 0u);
}

// Needs the two attributes that the schema test before it has added.
TEST_F(DomainControllerTest, AUserCanHoldTheNewAttributes) {
  const std::string user = std::string("CN=Administrator,CN=Users,") + kDomain;
  std::unique_ptr<DirectoryObject> object;
  ASSERT_EQ(DirectoryObject::Bind("LDAP://127.0.0.1/" + user, Credentials{}, object), 0)
      << LastErrorText();
  object->Put("xmppUserAddress", {"Alice@HostA/Desk"});
  object->Put("xmppUserHomeServer", {"hosta.test.lan"});
  // The changes count as written only after SetInfo has succeeded, so its result is checked before
  // ldapsearch looks.
  ASSERT_EQ(object->SetInfo(), 0) << LastErrorText();
  EXPECT_EQ(ValuesOf(user, "xmppUserAddress"), std::vector<std::string>{"Alice@HostA/Desk"});
  EXPECT_EQ(ValuesOf(user, "xmppUserHomeServer"), std::vector<std::string>{"hosta.test.lan"});

  // Clearing both, as the page does when IM is switched off.
  object->PutEx(meetrix::platform::directory::PutOperation::Clear, "xmppUserAddress", {});
  // Both attributes are cleared before a single SetInfo, which must then carry the two changes
  // together.
  object->PutEx(meetrix::platform::directory::PutOperation::Clear, "xmppUserHomeServer", {});
  ASSERT_EQ(object->SetInfo(), 0) << LastErrorText();
  EXPECT_TRUE(ValuesOf(user, "xmppUserAddress").empty());
  std::string value;
  // Asks the bound object instead of ldapsearch: after the clear it must report the value as
  // missing too, not hand back the one put earlier.
  EXPECT_EQ(object->GetOne("xmppUserHomeServer", value),
            meetrix::platform::directory::kPropertyNotFound);
}

TEST_F(DomainControllerTest, AHalfExtendedSchemaStillGetsItsClassEntries) {
  // A pair of attributes of our own, the first made beforehand by ldapadd.
  const SchemaPlan plan = {
      {"meetrix-Test-First", "meetrixTestFirst", "1.3.6.1.4.1.47391.1.99.1",
       "{0F5C8E3A-7A61-4D2B-9C1E-5B7A2D4C6E81}", "2.5.5.12", 64, "first", true, false, false},
      {"meetrix-Test-Second", "meetrixTestSecond", "1.3.6.1.4.1.47391.1.99.2",
       "{6A1D2B3C-4E5F-4A6B-8C7D-9E0F1A2B3C4D}", "2.5.5.12", 64, "second", true, false, false},
  };
  // This entry agrees with the plan's first element in name, OID and syntax but has no
  // schemaIDGUID or description. The run below must take the attribute as present all the same.
  const CommandResult added =
      RunCommand("ldapadd" + kLdapClient,
                 std::string("dn: CN=meetrix-Test-First,") + kSchema +
                     "\nobjectClass: attributeSchema\ncn: meetrix-Test-First\nlDAPDisplayName: "
                     "meetrixTestFirst\nattributeID: 1.3.6.1.4.1.47391.1.99.1\nattributeSyntax: "
                     "2.5.5.12\noMSyntax: 64\nisSingleValued: TRUE\n");
  ASSERT_EQ(added.status, 0) << added.output;

  Binding binding;
  binding.server = "127.0.0.1";
  Progress progress;
  // Calls ExtendSchema directly, because the exported function takes no plan and could not be
  // given these attributes.
  ASSERT_EQ(Bits(ExtendSchema(plan, binding, &progress.sink)), 0u) << LastErrorText();
  // Five posts again, as with a fresh schema, although one attribute needs no creating.
  EXPECT_EQ(progress.posts.size(), 5u);
  EXPECT_EQ(
      Search(std::string("CN=meetrix-Test-Second,") + kSchema, "base", "(objectClass=*)").size(),
      1u);
  // The first attribute matters most here: this run did not create it, yet the user class must
  // still list it. A run that linked only what it had just created would fail at this point.
  const auto may_contain = ValuesOf(std::string("CN=User,") + kSchema, "mayContain");
  EXPECT_TRUE(Contains(may_contain, "meetrixTestFirst") ||
              Contains(may_contain, "1.3.6.1.4.1.47391.1.99.1"));
  EXPECT_TRUE(Contains(may_contain, "meetrixTestSecond") ||
              Contains(may_contain, "1.3.6.1.4.1.47391.1.99.2"));
}

TEST_F(DomainControllerTest, RegistrationAddsThePageOnceAndUnregistrationRemovesIt) {
  const std::string specifier = std::string("CN=user-Display,") + kDisplaySpecifiers;
  // The list must not be empty, so that the later checks can show that entries of other components
  // survive.
  const auto before = ValuesOf(specifier, "adminPropertyPages");
  ASSERT_FALSE(before.empty());
  long long largest = 0;
  // A value starts with its order number, and atoll stops at the comma: "10,{...}" gives 10. The
  // new entry must carry the largest number plus one, 11 in that case.
  for (const auto& v : before) largest = std::max(largest, std::atoll(v.c_str()));

  auto register_server = Export<decltype(&DllRegisterServer)>("DllRegisterServer");
  auto unregister_server = Export<decltype(&DllUnregisterServer)>("DllUnregisterServer");
  ASSERT_EQ(Bits(register_server()), 0u) << LastErrorText();
  auto after = ValuesOf(specifier, "adminPropertyPages");
  const std::string entry = std::to_string(largest + 1) + "," + kClsid;
  EXPECT_TRUE(Contains(after, entry)) << entry;
  EXPECT_EQ(after.size(), before.size() + 1);

  const std::string class_key = std::string("HKEY_CLASSES_ROOT\\CLSID\\") + kClsid;
  // The empty name asks for the key's default value, which holds the path of the library.
  const auto server = registry::Key::Open(class_key + "\\InprocServer32").Get("");
  ASSERT_TRUE(server.has_value());
  // Just the file name is compared, since the folder depends on where the build put the library.
  EXPECT_EQ(fs::path(server->text).filename(), "dirbind.so");
  EXPECT_EQ(registry::Key::Open(class_key + "\\InprocServer32").Get("ThreadingModel"),
            registry::Value::String("Apartment"));

  // The second registration finds its entry and writes nothing.
  EXPECT_EQ(AddAdminPropertyPage("user", kClassId), 1);
  // Registering again reports success, although the helper above answered 1 for an entry already
  // there. The lists are then compared whole, so a duplicate would show.
  ASSERT_EQ(Bits(register_server()), 0u) << LastErrorText();
  EXPECT_EQ(ValuesOf(specifier, "adminPropertyPages"), after);

  // Must undo both halves of the registration: the entry in the display specifier and the class's
  // registry keys.
  ASSERT_EQ(Bits(unregister_server()), 0u);
  after = ValuesOf(specifier, "adminPropertyPages");
  EXPECT_FALSE(Contains(after, entry));
  // Back to the old count, so no page of another component went with ours.
  EXPECT_EQ(after.size(), before.size());
  EXPECT_FALSE(registry::Key::Exists(class_key));
  EXPECT_FALSE(registry::Key::Exists("HKEY_CLASSES_ROOT\\dirbind.BruADPage"));
  EXPECT_TRUE(registry::Key::Exists("HKEY_CLASSES_ROOT\\CLSID"));  // shared, never removed
  // 1 means there was nothing to remove, where 0 would mean an entry was taken out.
  EXPECT_EQ(RemoveAdminPropertyPage("user", kClassId), 1);
}

TEST_F(DomainControllerTest, EntriesMatchTheClassIdInAnyCaseAndAllGoOnRemoval) {
  const std::string specifier = std::string("CN=user-Display,") + kDisplaySpecifiers;
  // Plants two entries for the same class: one in lower case, one with extra text after the class
  // id. Both have to be recognised as ours.
  Modify("dn: " + specifier +
         "\nchangetype: modify\nadd: adminPropertyPages\nadminPropertyPages: "
         "40,{4363eb25-b2cf-458f-a810-1a2bfb4d00dc}\nadminPropertyPages: 41," +
         kClsid + ",extra\n");
  // Adding must see the class as already listed and answer 1, or a third entry would appear.
  EXPECT_EQ(AddAdminPropertyPage("user", kClassId), 1);
  // A single call has to take out both entries; stopping at the first match would leave one for
  // the loop below to find.
  EXPECT_EQ(RemoveAdminPropertyPage("user", kClassId), 0);
  for (const auto& v : ValuesOf(specifier, "adminPropertyPages")) {
    // Looks for digits from the class id, which read the same in either case, so one search covers
    // both spellings.
    EXPECT_EQ(v.find("4363"), std::string::npos) << v;
  }
}

TEST_F(DomainControllerTest, OrderNumbersAndEmptyAttributes) {
  const std::string group = std::string("CN=group-Display,") + kDisplaySpecifiers;
  // Replacing the list gives known numbers whatever was there before. 10 is the telling one:
  // compared as text, "2" would rank highest and the next number would be 3; compared as numbers,
  // it is 11.
  Modify("dn: " + group +
         "\nchangetype: modify\nreplace: adminPropertyPages\n"
         "adminPropertyPages: 1,{11111111-1111-1111-1111-111111111111}\n"
         "adminPropertyPages: 2,{22222222-2222-2222-2222-222222222222}\n"
         "adminPropertyPages: 10,{33333333-3333-3333-3333-333333333333},more\n");
  EXPECT_EQ(AddAdminPropertyPage("group", kClassId), 0) << LastErrorText();
  EXPECT_TRUE(Contains(ValuesOf(group, "adminPropertyPages"), std::string("11,") + kClsid));

  // An attribute without values is an empty list, not a failure.
  const std::string contact = std::string("CN=contact-Display,") + kDisplaySpecifiers;
  // LDAP refuses to delete an attribute that has no values, and Modify would then fail the test,
  // so the delete is sent only when there is something to delete.
  if (!ValuesOf(contact, "adminPropertyPages").empty()) {
    Modify("dn: " + contact + "\nchangetype: modify\ndelete: adminPropertyPages\n");
  }
  // With no values at all, removal answers 1 as for any absent entry, and the add that follows
  // starts counting at 1.
  EXPECT_EQ(RemoveAdminPropertyPage("contact", kClassId), 1);
  EXPECT_EQ(AddAdminPropertyPage("contact", kClassId), 0) << LastErrorText();
  EXPECT_EQ(ValuesOf(contact, "adminPropertyPages"),
            std::vector<std::string>{std::string("1,") + kClsid});
}

TEST_F(DomainControllerTest, WrongCredentialsAreALogonFailure) {
  // The plain name, the name with its domain in front and the user@domain form must lead to the
  // same code, and an unknown user must look no different from a wrong password.
  const struct {
    const char* user;
    const char* password;
  } cases[] = {
      {"administrator", "not-the-password"},
      {"TEST\\administrator", "not-the-password"},
      {"nobody@test.lan", "whatever"},
  };
  for (const auto& c : cases) {
    // A new recorder for each case; a shared one would add up the posts and break the count of
    // one.
    Progress progress;
    EXPECT_EQ(Bits(Extend(c.user, c.password, "127.0.0.1", &progress)), 0x8007052Eu) << c.user;
    // The failing step still posts its progress.
    EXPECT_EQ(progress.posts.size(), 1u) << c.user;
  }
  const std::string password = AdminPassword();
  // The counterpart to the failures: the domain form with the right password succeeds, so the form
  // itself was not what failed above. The capital A also shows that the user name's case does not
  // matter.
  EXPECT_EQ(Bits(Extend("TEST\\Administrator", password.c_str(), "127.0.0.1", nullptr)), 0u)
      << LastErrorText();
}

// Last: stops the domain controller.
TEST_F(DomainControllerTest, AStoppedDirectoryIsReportedAsServerDown) {
  const char* source = std::getenv("MEETRIX_SOURCE");
  ASSERT_NE(source, nullptr);
  // The fixture script is found through the source folder and told which state folder to halt.
  // Tests placed after this one in the run would find no directory.
  const CommandResult halted = RunCommand(
      std::string("bash ") + source + "/directory/tests/dc_fixture.sh halt " + State().string());
  ASSERT_EQ(halted.status, 0) << halted.output;

  // Comes from the state folder, not from the directory, so it can still be read after the halt.
  const std::string password = AdminPassword();
  EXPECT_EQ(Bits(Extend("administrator", password.c_str(), "127.0.0.1", nullptr)), 0x8007203Au)
      << LastErrorText();
  // The same code must come with the caller's ticket and the configured server as with a password
  // and a named server.
  EXPECT_EQ(Bits(Extend(nullptr, nullptr, nullptr, nullptr)), 0x8007203Au) << LastErrorText();
  // Registration depends on the directory for its display specifier entry, so here it reports the
  // failure instead of success.
  EXPECT_EQ(Bits(Export<decltype(&DllRegisterServer)>("DllRegisterServer")()), 0x8007203Au);
  // Unregistration still clears the component's own entries.
  EXPECT_EQ(Bits(Export<decltype(&DllUnregisterServer)>("DllUnregisterServer")()), 0u);
  EXPECT_FALSE(registry::Key::Exists(std::string("HKEY_CLASSES_ROOT\\CLSID\\") + kClsid));
}

}  // namespace
}  // namespace dirbind
