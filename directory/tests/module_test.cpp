// The library as its callers load it: the exports of dirbind.so, with a
// registry of its own and a directory that is not there.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "dirbind/dirbind.h"
#include "meetrix/platform/com.h"
#include "meetrix/platform/registry.h"
#include "meetrix/platform/shared_library.h"
#include "meetrix/testing/testkit.h"

namespace {

namespace com = meetrix::platform::com;
namespace registry = meetrix::platform::registry;
namespace fs = std::filesystem;

// The same class id as in kClassKey, once as binary and once as text; the two must be changed
// together.
constexpr com::Guid kClassId = {
    0x4363EB25, 0xB2CF, 0x458F, {0xA8, 0x10, 0x1A, 0x2B, 0xFB, 0x4D, 0x00, 0xDC}};
constexpr com::Guid kPageInterface = {
    0xDAAF0919, 0x2D08, 0x4F27, {0xAE, 0xE4, 0x9E, 0xF4, 0x6F, 0x6E, 0x99, 0x33}};
// Stands for an unknown class in one call and an unknown interface in another.
constexpr com::Guid kOther = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr char kClassKey[] = "HKEY_CLASSES_ROOT\\CLSID\\{4363EB25-B2CF-458F-A810-1A2BFB4D00DC}";

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the library is loaded, and for each test anew, because each test has a scratch
    // folder of its own.
    setenv("MEETRIX_REGISTRY_ROOT", m_root.c_str(), 1);
    // Nothing listens there: every directory step fails as a dead server.
    setenv("LDAPURI", "ldap://127.0.0.1:1", 1);
    const char* bin = std::getenv("MEETRIX_BIN");
    m_library = meetrix::platform::SharedLibrary(std::string(bin ? bin : ".") + "/dirbind.so");
  }

  template <typename Fn>
  Fn Export(const char* name) {
    // A missing export is recorded as a failure here, since ASSERT cannot be used in a function
    // that returns a value.
    auto fn = m_library.Find<Fn>(name);
    EXPECT_NE(fn, nullptr) << name;
    return fn;
  }

  // The order of these members matters. m_root is initialised from m_scratch, and as members are
  // destroyed in reverse, the library goes before the folder that holds its registry.
  meetrix::testing::TempDir m_scratch;
  const fs::path m_root = m_scratch.path();
  meetrix::platform::SharedLibrary m_library;
};

std::uint32_t Bits(std::int32_t hr) {
  return static_cast<std::uint32_t>(hr);
}

// Follows the module's count through its whole life: zero at the start, held by a factory, a page
// and a lock in turn, and zero again at the end. An object leaked by one of the refused calls
// would keep the last check from passing.
TEST_F(ModuleTest, ClassObjectCreatesPagesAndHoldsTheModule) {
  auto get_class_object = Export<decltype(&DllGetClassObject)>("DllGetClassObject");
  auto can_unload = Export<decltype(&DllCanUnloadNow)>("DllCanUnloadNow");
  EXPECT_EQ(can_unload(), com::S_OK);

  void* raw = nullptr;
  EXPECT_EQ(get_class_object(&kOther, &com::IID_IClassFactory, &raw),
            com::CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(raw, nullptr);
  // A null out pointer has to be answered with a code, not written through.
  EXPECT_EQ(get_class_object(&kClassId, &com::IID_IClassFactory, nullptr), com::E_POINTER);
  EXPECT_EQ(get_class_object(&kClassId, &kPageInterface, &raw), com::E_NOINTERFACE);

  ASSERT_EQ(get_class_object(&kClassId, &com::IID_IClassFactory, &raw), com::S_OK);
  auto* factory = static_cast<com::IClassFactory*>(raw);
  EXPECT_EQ(can_unload(), com::S_FALSE);  // a held factory keeps the library

  void* page_raw = nullptr;
  // Serves just as a non-null outer object; asking for aggregation is refused.
  auto* outer = reinterpret_cast<com::IUnknown*>(factory);
  EXPECT_EQ(factory->CreateInstance(outer, kPageInterface, &page_raw), com::CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->CreateInstance(nullptr, kOther, &page_raw), com::E_NOINTERFACE);
  EXPECT_EQ(page_raw, nullptr);
  ASSERT_EQ(factory->CreateInstance(nullptr, kPageInterface, &page_raw), com::S_OK);
  auto* page = static_cast<com::IUnknown*>(page_raw);

  void* unknown = nullptr;
  ASSERT_EQ(page->QueryInterface(com::IID_IUnknown, &unknown), com::S_OK);
  EXPECT_EQ(unknown, page_raw);  // IUnknown is the page interface's part
  // The page had one reference from CreateInstance and gained a second from QueryInterface, so one
  // is left after this release.
  EXPECT_EQ(static_cast<com::IUnknown*>(unknown)->Release(), 1u);

  // The lock is taken before the factory goes, so that it can be seen to outlast it.
  EXPECT_EQ(factory->LockServer(true), com::S_OK);
  // Zero although the lock is still held: the lock counts for the module and is not a reference to
  // the factory.
  EXPECT_EQ(factory->Release(), 0u);
  EXPECT_EQ(can_unload(), com::S_FALSE);  // the page and the explicit lock
  EXPECT_EQ(page->Release(), 0u);
  EXPECT_EQ(can_unload(), com::S_FALSE);  // the explicit lock alone

  // The factory is fetched anew to release a lock taken through the earlier one, which works only
  // if the lock count belongs to the module.
  ASSERT_EQ(get_class_object(&kClassId, &com::IID_IUnknown, &raw), com::S_OK);
  factory = static_cast<com::IClassFactory*>(raw);
  EXPECT_EQ(factory->LockServer(false), com::S_OK);
  factory->Release();
  EXPECT_EQ(can_unload(), com::S_OK);
}

TEST_F(ModuleTest, RegistrationWithoutADirectoryWritesTheClassAndReportsTheDirectory) {
  auto register_server = Export<decltype(&DllRegisterServer)>("DllRegisterServer");
  auto unregister_server = Export<decltype(&DllUnregisterServer)>("DllUnregisterServer");
  // Something of another component in the shared keys, which must survive.
  registry::Key::Create("HKEY_CLASSES_ROOT\\CLSID\\{00000000-0000-0000-0000-000000000001}");
  // A leftover under our own class key. Registration must replace the key as a whole, because
  // writing just its own values would leave this one behind.
  registry::Key::Create(std::string(kClassKey) + "\\StaleFromOldVersion");

  // The directory's failure is what the caller gets, but the registry part must be complete by
  // then; the loop below checks that.
  EXPECT_EQ(Bits(register_server()), 0x8007203Au);

  // The canonical path is compared, so a relative MEETRIX_BIN or a symbolic link on the way does
  // not make the stored path look wrong.
  const std::string module = fs::canonical(std::string(std::getenv("MEETRIX_BIN")) + "/dirbind.so");
  // An empty name means the key's default value. The table is used twice: after registration to
  // check values, and after unregistration to check that the keys are gone.
  const struct {
    std::string key, name, value;
  } expected[] = {
      {"HKEY_CLASSES_ROOT\\AppID\\{F001103C-5A2E-4501-9817-E01D9FBAEB98}", "", "dirbind"},
      {"HKEY_CLASSES_ROOT\\AppID\\dirbind.DLL", "AppID", "{F001103C-5A2E-4501-9817-E01D9FBAEB98}"},
      {"HKEY_CLASSES_ROOT\\dirbind.BruADPage.1", "", "BruADPage Class"},
      {"HKEY_CLASSES_ROOT\\dirbind.BruADPage.1\\CLSID", "",
       "{4363EB25-B2CF-458F-A810-1A2BFB4D00DC}"},
      {"HKEY_CLASSES_ROOT\\dirbind.BruADPage", "", "BruADPage Class"},
      {"HKEY_CLASSES_ROOT\\dirbind.BruADPage\\CLSID", "", "{4363EB25-B2CF-458F-A810-1A2BFB4D00DC}"},
      {"HKEY_CLASSES_ROOT\\dirbind.BruADPage\\CurVer", "", "dirbind.BruADPage.1"},
      {kClassKey, "", "BruADPage Class"},
      {kClassKey, "AppID", "{F001103C-5A2E-4501-9817-E01D9FBAEB98}"},
      {std::string(kClassKey) + "\\ProgID", "", "dirbind.BruADPage.1"},
      {std::string(kClassKey) + "\\VersionIndependentProgID", "", "dirbind.BruADPage"},
      {std::string(kClassKey) + "\\InprocServer32", "", module},
      {std::string(kClassKey) + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {std::string(kClassKey) + "\\TypeLib", "", "{F2A3216C-15CE-4536-965B-2A8C22BD62B2}"},
      {"HKEY_CLASSES_ROOT\\TypeLib\\{F2A3216C-15CE-4536-965B-2A8C22BD62B2}\\1.0", "",
       "dirbind 1.0 Type Library"},
  };
  for (const auto& e : expected) {
    // Stops the test at a missing key before it is opened and read.
    ASSERT_TRUE(registry::Key::Exists(e.key)) << e.key;
    EXPECT_EQ(registry::Key::Open(e.key).Get(e.name), registry::Value::String(e.value))
        << e.key << " " << e.name;
  }
  EXPECT_FALSE(registry::Key::Exists(std::string(kClassKey) + "\\StaleFromOldVersion"));

  // The directory is unreachable, yet unregistration removes all of ours.
  EXPECT_EQ(Bits(unregister_server()), 0u);
  for (const auto& e : expected) EXPECT_FALSE(registry::Key::Exists(e.key)) << e.key;
  // The parent key is shared with other components and must outlive our AppID entries, as must the
  // foreign class planted above.
  EXPECT_TRUE(registry::Key::Exists("HKEY_CLASSES_ROOT\\AppID"));
  EXPECT_TRUE(
      registry::Key::Exists("HKEY_CLASSES_ROOT\\CLSID\\{00000000-0000-0000-0000-000000000001}"));
}

TEST_F(ModuleTest, SchemaExtensionAgainstADeadDirectory) {
  auto extend = Export<decltype(&ExtendXMPPSchema)>("ExtendXMPPSchema");
  int posts = 0;
  DirbindProgressSink sink{&posts,
                           [](void* c, uint32_t, uintptr_t, intptr_t) { ++*static_cast<int*>(c); }};
  EXPECT_EQ(Bits(extend(nullptr, nullptr, "127.0.0.1:1", &sink)), 0x8007203Au);
  // The post comes even though the step fails, and no further step follows it.
  EXPECT_EQ(posts, 1);
  // Without a server argument the configured LDAPURI is used, which is dead too, and the missing
  // sink must not matter.
  EXPECT_EQ(Bits(extend(nullptr, nullptr, nullptr, nullptr)), 0x8007203Au);
}

}  // namespace
