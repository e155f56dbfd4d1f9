#pragma once
// Name translation between a domain's distinguished names and its
// pre-Windows-2000 names ("NETBIOS\account", "NETBIOS\" for the domain
// itself), answered by LDAP searches of the partitions container and the
// domain on a given server.

#include <memory>
#include <string>
#include <string_view>

#include "meetrix/platform/directory.h"

namespace meetrix::platform::directory {

enum class NameFormat { DistinguishedName = 1, Nt4 = 3 };

inline constexpr HRESULT kNameNotFound = com::MakeHresult(0x80072135);

class NameTranslate {
 public:
  // Binds the server's root; the server's host name is looked up through
  // the locator's name server when the system cannot resolve it.
  HRESULT Init(std::string_view server, const Credentials& credentials);
  HRESULT Set(NameFormat format, std::string_view name);
  HRESULT Get(NameFormat format, std::string& out) const;

 private:
  struct Domain {
    std::string dn;
    std::string netbios;
  };
  HRESULT FindDomain(std::string_view filter, Domain& out) const;

  std::unique_ptr<DirectoryObject> m_root;
  std::string m_configuration;
  std::string m_dn;  // the name last set, as a distinguished name
};

}  // namespace meetrix::platform::directory
