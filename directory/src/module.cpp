/*
 * Hands out the component's class object and writes or removes the registry and directory entries
 * that announce it. GetClassObject makes a ClassFactory, whose CreateInstance makes a BruADPage;
 * each creator releases its own reference after QueryInterface, so the caller's reference is what
 * keeps the object alive. RegisterModule and UnregisterModule build their keys from the shared
 * identifiers, and exceptions thrown while they work become HRESULT codes. The directory functions
 * are separate calls, so either half of registration can run without the other.
 */
#include "module.h"

#include <dlfcn.h>

#include <filesystem>
#include <new>

#include "display_specifier.h"
#include "identifiers.h"
#include "meetrix/platform/registry.h"
#include "schema.h"
#include "user_page.h"

namespace dirbind {

namespace com = meetrix::platform::com;
namespace registry = meetrix::platform::registry;
using com::CLASS_E_CLASSNOTAVAILABLE;
using com::CLASS_E_NOAGGREGATION;
using com::E_NOINTERFACE;
using com::E_OUTOFMEMORY;
using com::E_POINTER;
using com::Failed;
using com::IID;
using com::S_OK;

namespace {

constexpr char kClassesRoot[] = "HKEY_CLASSES_ROOT\\";

class ClassFactory final : public Counted<com::IClassFactory> {
 public:
  // AddRef counts the pointer handed out, which the caller must release. A refused interface sets
  // it to null.
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == com::IID_IUnknown || iid == com::IID_IClassFactory) {
      AddRef();
      *out = static_cast<com::IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT CreateInstance(com::IUnknown* outer, const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // A non-null outer asks for aggregation, which is refused before a page is made.
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* page = new (std::nothrow) BruADPage;
    if (!page) return E_OUTOFMEMORY;
    const HRESULT hr = page->QueryInterface(iid, out);
    // Drops the creator's reference. If QueryInterface refused iid, it was the last one and the
    // page is destroyed here.
    page->Release();
    return hr;
  }

  // Works on the one lock count of the whole library, so each call with true needs a matching call
  // with false.
  HRESULT LockServer(bool lock) override {
    if (lock)
      Module().Lock();
    else
      Module().Unlock();
    return S_OK;
  }
};

struct RegistryEntry {
  std::string key;   // below HKEY_CLASSES_ROOT
  std::string name;  // "" for the default value
  std::string value;
};

// Includes the version, unlike the key UnregisterModule deletes, which is one level higher.
std::string TypeLibraryKey() {
  return std::string("TypeLib\\") + kLibraryIdText + "\\1.0";
}
std::string ClassKey() {
  return std::string("CLSID\\") + kClassIdText;
}

// The entries as data, in the order they are written. module_path serves both as the server and as
// the type library; HELPDIR gets its folder, so /opt/x/lib.so gives /opt/x.
std::vector<RegistryEntry> RegistryScript(const std::string& module_path) {
  const std::string clsid = kClassIdText;
  const std::string appid = kAppIdText;
  const std::string folder = std::filesystem::path(module_path).parent_path().string();
  return {
      // Application identity
      {"AppID\\" + appid, "", kProjectName},
      {"AppID\\dirbind.DLL", "AppID", appid},
      // ProgIDs
      {kProgId, "", kClassDisplayName},
      {std::string(kProgId) + "\\CLSID", "", clsid},
      {kVersionIndependentProgId, "", kClassDisplayName},
      {std::string(kVersionIndependentProgId) + "\\CLSID", "", clsid},
      {std::string(kVersionIndependentProgId) + "\\CurVer", "", kProgId},
      // The class
      {ClassKey(), "", kClassDisplayName},
      {ClassKey(), "AppID", appid},
      {ClassKey() + "\\ProgID", "", kProgId},
      {ClassKey() + "\\VersionIndependentProgID", "", kVersionIndependentProgId},
      {ClassKey() + "\\InprocServer32", "", module_path},
      {ClassKey() + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {ClassKey() + "\\TypeLib", "", kLibraryIdText},
      // The type library, described by the library's own file
      {TypeLibraryKey(), "", "dirbind 1.0 Type Library"},
      {TypeLibraryKey() + "\\0\\win64", "", module_path},
      {TypeLibraryKey() + "\\FLAGS", "", "0"},
      {TypeLibraryKey() + "\\HELPDIR", "", folder},
  };
}

// The handlers catch the base class, so the kind is found by dynamic type. A registry error keeps
// its own status, memory shortage has its own code, and the rest becomes E_FAIL.
HRESULT FromRegistryError(const std::exception& error) {
  if (const auto* e = dynamic_cast<const registry::RegistryError*>(&error)) {
    return com::HresultFromWin32(static_cast<std::uint32_t>(e->status()));
  }
  if (dynamic_cast<const std::bad_alloc*>(&error)) return E_OUTOFMEMORY;
  return com::E_FAIL;
}

}  // namespace

// Built on the first call, so it is ready even when another file's static initialiser needs it.
com::ModuleLock& Module() {
  static com::ModuleLock lock;
  return lock;
}

std::string ModulePath() {
  Dl_info info{};
  // The address of a function in this library leads the loader to the file it came from. canonical
  // then resolves links and relative parts; if that fails, the loader's name is used as it stands.
  if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || !info.dli_fname) return {};
  std::error_code error;
  const auto path = std::filesystem::canonical(info.dli_fname, error);
  return error ? std::string(info.dli_fname) : path.string();
}

std::string ModuleFolder() {
  const std::string path = ModulePath();
  return path.empty() ? path : std::filesystem::path(path).parent_path().string();
}

HRESULT GetClassObject(const com::Guid& clsid, const com::Guid& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Other class ids are refused before anything is allocated.
  if (!(clsid == kClassId)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) ClassFactory;
  if (!factory) return E_OUTOFMEMORY;
  const HRESULT hr = factory->QueryInterface(iid, out);
  factory->Release();
  return hr;
}

HRESULT RegisterModule(const std::string& module_path) {
  try {
    // The class key is rewritten whole, so no stale subkey of an older
    // registration survives.
    registry::Key::DeleteTree(kClassesRoot + ClassKey());
    // Several entries share a key, such as InprocServer32 with its default value and
    // ThreadingModel, so Create must also open a key that exists.
    for (const auto& entry : RegistryScript(module_path)) {
      registry::Key::Create(kClassesRoot + entry.key)
          .Set(entry.name, registry::Value::String(entry.value));
    }
    return S_OK;
  } catch (const std::exception& error) {
    return FromRegistryError(error);
  }
}

// Whole trees are deleted, so subkeys such as CurVer need no entry of their own. The type library
// goes at its id, together with the 1.0 key below it.
HRESULT UnregisterModule() {
  try {
    // AppID and CLSID themselves are shared with every other component.
    for (const std::string& key :
         {ClassKey(), std::string(kProgId), std::string(kVersionIndependentProgId),
          std::string("TypeLib\\") + kLibraryIdText, std::string("AppID\\") + kAppIdText,
          std::string("AppID\\dirbind.DLL")}) {
      registry::Key::DeleteTree(kClassesRoot + key);
    }
    return S_OK;
  } catch (const std::exception& error) {
    return FromRegistryError(error);
  }
}

// Permits schema updates, adds the page, then extends the schema only if adding the page gave S_OK
// or S_FALSE. The result is that of the last of these steps that ran; the outcome of the restore
// is not part of it.
HRESULT RegisterDirectoryExtras() {
  com::ApartmentScope apartment;
  const SchemaUpdateState previous = SetSchemaUpdateAllowed(SchemaUpdateRequest::Allow);
  com::Guid clsid;
  HRESULT hr = com::GuidFromString(kClassIdText, clsid);
  if (!Failed(hr)) hr = AddAdminPropertyPage("user", clsid);
  if (hr == S_OK || hr == com::S_FALSE) hr = ExtendSchema(XmppSchemaPlan(), Binding{}, nullptr);
  // Reached after a failed step too, so the earlier setting is put back whenever there was one to
  // restore.
  if (previous.kind != SchemaUpdateState::Kind::NothingToRestore) {
    SetSchemaUpdateAllowed(SchemaUpdateRequest::Restore, previous);
  }
  return hr;
}

// Takes away the property page only; the schema extension stays in the directory.
HRESULT UnregisterDirectoryExtras() {
  com::ApartmentScope apartment;
  com::Guid clsid;
  const HRESULT hr = com::GuidFromString(kClassIdText, clsid);
  if (Failed(hr)) return hr;
  return RemoveAdminPropertyPage("user", clsid);
}

}  // namespace dirbind
