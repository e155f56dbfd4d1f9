#pragma once
// The library as a component server: its lock count, its one creatable class
// and the registry entries that announce it.

#include <string>

#include "meetrix/platform/com.h"

namespace dirbind {

using meetrix::platform::com::HRESULT;

meetrix::platform::com::ModuleLock& Module();

// Full path of the library's own file; empty when the loader cannot tell.
std::string ModulePath();
// Its folder, without a trailing "/"; empty when the loader cannot tell.
std::string ModuleFolder();

HRESULT GetClassObject(const meetrix::platform::com::Guid& clsid,
                       const meetrix::platform::com::Guid& iid, void** out);

// Writes (or removes) the class, ProgID, AppID and type library entries.
HRESULT RegisterModule(const std::string& module_path);
HRESULT UnregisterModule();

// The directory half of registration.
HRESULT RegisterDirectoryExtras();
HRESULT UnregisterDirectoryExtras();

}  // namespace dirbind
