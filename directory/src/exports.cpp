// The library's exported entry points. Nothing thrown inside passes out.

#include <new>

#include "dirbind/dirbind.h"
#include "module.h"
#include "schema.h"
#include "sso.h"

namespace com = meetrix::platform::com;
using com::HRESULT;

namespace {

// Runs an export's body and turns exceptions into results, since callers across the C boundary
// cannot handle them. Running out of memory keeps its own code; anything else becomes E_FAIL.
template <typename Body>
int32_t Guard(Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return com::E_OUTOFMEMORY;
  } catch (...) {
    return com::E_FAIL;
  }
}

}  // namespace

// C linkage keeps the plain names that callers look up, and default visibility exports them even
// if the library is built with hidden symbols.
#define DIRBIND_EXPORT extern "C" __attribute__((visibility("default")))

// S_OK allows unloading. Each live Counted object holds a lock, so the count stays above zero
// while one exists.
DIRBIND_EXPORT int32_t DllCanUnloadNow(void) {
  return dirbind::Module().Count() == 0 ? com::S_OK : com::S_FALSE;
}

DIRBIND_EXPORT int32_t DllGetClassObject(const com::Guid* clsid, const com::Guid* iid, void** out) {
  return Guard([&]() -> HRESULT {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    // Checked after the out pointer is cleared, so a caller sees null on this failure.
    if (!clsid || !iid) return com::E_INVALIDARG;
    return dirbind::GetClassObject(*clsid, *iid, out);
  });
}

DIRBIND_EXPORT int32_t DllRegisterServer(void) {
  return Guard([]() -> HRESULT {
    const std::string path = dirbind::ModulePath();
    if (path.empty()) return com::E_FAIL;
    const HRESULT hr = dirbind::RegisterModule(path);
    if (com::Failed(hr)) return hr;
    return dirbind::RegisterDirectoryExtras();
  });
}

DIRBIND_EXPORT int32_t DllUnregisterServer(void) {
  return Guard([]() -> HRESULT {
    // A machine without a reachable directory can still be unregistered.
    dirbind::UnregisterDirectoryExtras();
    return dirbind::UnregisterModule();
  });
}

DIRBIND_EXPORT int32_t ExtendXMPPSchema(const char* user, const char* password, const char* server,
                                        const DirbindProgressSink* progress) {
  return Guard([&]() -> HRESULT {
    // Answers success without touching the schema.
    if (dirbind::IsWindows2000()) return com::S_OK;
    return dirbind::ExtendSchema(dirbind::XmppSchemaPlan(),
                                 dirbind::Binding::From(user, password, server), progress);
  });
}

DIRBIND_EXPORT int32_t InstallSSO(SsoSettings* settings) {
  return Guard([&]() -> HRESULT { return dirbind::InstallSso(settings); });
}

// The library keeps ownership of the text; callers must not free it.
DIRBIND_EXPORT const char* DirbindLastErrorText(void) {
  return dirbind::ErrorText().c_str();
}
