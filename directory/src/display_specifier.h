#pragma once
// The directory's display specifiers: how the administration console learns
// which property pages to add for a class of objects.

#include <cstdint>
#include <memory>
#include <string>

#include "meetrix/platform/com.h"
#include "meetrix/platform/directory.h"

namespace dirbind {

using meetrix::platform::com::Guid;
using meetrix::platform::com::HRESULT;
using meetrix::platform::directory::DirectoryObject;

// The system's default locale id, from the POSIX locale; 0 when unknown.
std::uint32_t SystemDefaultLocaleId();
bool IsSupportedLocale(std::uint32_t locale_id);

// The locale's container below DisplaySpecifiers; a locale id of 0 becomes
// the system default.
HRESULT OpenDisplaySpecifierContainer(std::uint32_t* locale_id,
                                      std::unique_ptr<DirectoryObject>* container);
// The path OpenDisplaySpecifierContainer binds, e.g. "cn=409,..." for 1033.
std::string DisplaySpecifierContainerPath(std::uint32_t locale_id,
                                          const std::string& configuration_context);
HRESULT BindDisplaySpecifier(const DirectoryObject* container, const std::string& name,
                             std::unique_ptr<DirectoryObject>* out);

// The order number of an "N,{CLSID}[,...]" value: decimal, leading blanks and
// a sign allowed, 0 when there is none.
long long AdminPageOrder(const std::string& value);

// 0 when added, 1 when an entry for the class was already there.
HRESULT AddAdminPropertyPage(const std::string& class_name, const Guid& clsid);
// 0 when removed, 1 when there was none.
HRESULT RemoveAdminPropertyPage(const std::string& class_name, const Guid& clsid);

}  // namespace dirbind
