/*
 * Translates account names between the "DOMAIN\account" form and distinguished names by querying a
 * directory server over LDAP. Init comes first: it binds the rootDSE and keeps the configuration
 * naming context, where FindDomain later looks up the known domains. Set resolves a name into
 * m_dn, and Get renders m_dn in the requested form, so the result of one Set can be read in
 * several formats. Failures travel as HRESULT values.
 */
#include "meetrix/platform/name_translate.h"

#include <vector>

#include "meetrix/platform/locator.h"
#include "meetrix/platform/text.h"

namespace meetrix::platform::directory {

namespace {

constexpr HRESULT kNameNotUnique = com::MakeHresult(0x80072136);

using meetrix::platform::EqualsIgnoreAsciiCase;

// The comma test makes a suffix match only at a component boundary: "CN=u,DC=lan" ends with
// "DC=lan", but "OU=xDC=lan" does not. Equal names match too.
bool EndsWithDn(std::string_view dn, std::string_view suffix) {
  if (dn.size() < suffix.size()) return false;
  if (!EqualsIgnoreAsciiCase(dn.substr(dn.size() - suffix.size()), suffix)) return false;
  return dn.size() == suffix.size() || dn[dn.size() - suffix.size() - 1] == ',';
}

}  // namespace

HRESULT NameTranslate::Init(std::string_view server, const Credentials& credentials) {
  m_root.reset();
  m_dn.clear();
  if (server.empty()) return com::E_INVALIDARG;
  HRESULT hr =
      DirectoryObject::Bind(MakePath(ReachableServer(server), "rootDSE"), credentials, m_root);
  if (com::Failed(hr)) return hr;
  return m_root->GetOne("configurationNamingContext", m_configuration);
}

HRESULT NameTranslate::FindDomain(std::string_view match_netbios_or_dn, Domain& out) const {
  std::vector<SearchEntry> refs;
  const HRESULT hr =
      m_root->Search("CN=Partitions," + m_configuration, SearchScope::OneLevel,
                     "(&(objectClass=crossRef)(nETBIOSName=*))", {"nCName", "nETBIOSName"}, refs);
  if (com::Failed(hr)) return hr;
  // For "CN=u,DC=a,DC=lan" both "DC=lan" and "DC=a,DC=lan" match, and the longer one wins in
  // either order. This relies on the caller passing an empty Domain, because a dn already in it
  // would set the minimum length.
  for (const auto& ref : refs) {
    const std::string dn = ref.First("nCName");
    const std::string netbios = ref.First("nETBIOSName");
    const bool by_name = EqualsIgnoreAsciiCase(netbios, match_netbios_or_dn);
    const bool by_dn = EndsWithDn(match_netbios_or_dn, dn);
    // The longest matching naming context is the object's own domain.
    if ((by_name || by_dn) && dn.size() >= out.dn.size()) out = {dn, netbios};
  }
  return out.dn.empty() ? kNameNotFound : com::S_OK;
}

HRESULT NameTranslate::Set(NameFormat format, std::string_view name) {
  if (!m_root) return com::E_FAIL;
  // Cleared before any check, so that after a failed Set, Get answers kNameNotFound instead of the
  // previous name.
  m_dn.clear();
  if (format == NameFormat::DistinguishedName) {
    // A distinguished name is taken without asking the server; one that names no object shows up
    // only when Get searches for it.
    if (name.find('=') == std::string_view::npos) return kNameNotFound;
    m_dn = std::string(name);
    return com::S_OK;
  }
  const size_t backslash = name.find('\\');
  if (backslash == std::string_view::npos || backslash == 0) return kNameNotFound;
  Domain domain;
  HRESULT hr = FindDomain(name.substr(0, backslash), domain);
  if (com::Failed(hr)) return hr;
  const std::string_view account = name.substr(backslash + 1);
  // "DOMAIN\" with nothing after the backslash stands for the domain itself, and Get writes a
  // domain's dn back in the same form.
  if (account.empty()) {
    m_dn = domain.dn;
    return com::S_OK;
  }
  std::vector<SearchEntry> found;
  hr = m_root->Search(domain.dn, SearchScope::Subtree,
                      "(sAMAccountName=" + EscapeFilterValue(account) + ")", {"sAMAccountName"},
                      found);
  if (com::Failed(hr)) return hr;
  if (found.empty()) return kNameNotFound;
  if (found.size() > 1) return kNameNotUnique;
  m_dn = found.front().dn;
  return com::S_OK;
}

HRESULT NameTranslate::Get(NameFormat format, std::string& out) const {
  if (m_dn.empty()) return kNameNotFound;
  if (format == NameFormat::DistinguishedName) {
    out = m_dn;
    return com::S_OK;
  }
  Domain domain;
  HRESULT hr = FindDomain(m_dn, domain);
  if (com::Failed(hr)) return hr;
  if (EqualsIgnoreAsciiCase(domain.dn, m_dn)) {
    out = domain.netbios + "\\";
    return com::S_OK;
  }
  std::vector<SearchEntry> found;
  // Base scope reads the one entry at m_dn, none below it.
  hr = m_root->Search(m_dn, SearchScope::Base, "(objectClass=*)", {"sAMAccountName"}, found);
  if (com::Failed(hr)) return hr;
  const std::string account = found.empty() ? std::string() : found.front().First("sAMAccountName");
  if (account.empty()) return kNameNotFound;
  out = domain.netbios + "\\" + account;
  return com::S_OK;
}

}  // namespace meetrix::platform::directory
