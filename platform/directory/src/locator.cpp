/*
 * Finds a domain controller by asking DNS for the domain's SRV records and trying the hosts in
 * order until one has an address and, if the primary is wanted, proves its role over LDAP.
 * GetDcName drives this: QuerySrv and QueryAddresses each run a query through their own Resolver
 * and pick records with ForEachAnswer, and CheckPrimary binds to the host. Failures leave a text
 * per thread, kept apart from the one of the directory calls.
 */
#include "meetrix/platform/locator.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <krb5.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "meetrix/platform/directory.h"
#include "meetrix/platform/text.h"

namespace meetrix::platform::directory {

namespace {

thread_local std::string t_locator_error;

std::uint32_t Fail(std::uint32_t code, std::string text) {
  t_locator_error = std::move(text);
  return code;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

// A resolver state aimed at MEETRIX_NAME_SERVER when it is set.
class Resolver {
 public:
  Resolver() {
    std::memset(&m_state, 0, sizeof m_state);
    m_ready = res_ninit(&m_state) == 0;
    if (!m_ready) return;
    m_state.retrans = 2;
    m_state.retry = 2;
    const char* setting = std::getenv("MEETRIX_NAME_SERVER");
    if (!setting || !*setting) return;
    std::string server = setting;
    int port = 53;
    const size_t colon = server.find(':');
    if (colon != std::string::npos) {
      port = std::atoi(server.c_str() + colon + 1);
      server.resize(colon);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // The range is tested on the int, not on the 16-bit field: 70000 would have wrapped to 4464
    // there, yet it is refused here.
    if (port <= 0 || port > 65535 || inet_pton(AF_INET, server.c_str(), &address.sin_addr) != 1) {
      // A constructor has no result to return, so the bad setting is kept and Query reports it.
      m_bad_setting = setting;
      return;
    }
    // A count of one makes the resolver ask this server alone, in place of those from the system's
    // configuration.
    m_state.nscount = 1;
    m_state.nsaddr_list[0] = address;
  }
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;
  ~Resolver() {
    if (m_ready) res_nclose(&m_state);
  }

  // The answer to one query, or a failure code with its text.
  std::uint32_t Query(std::string_view name, int type, std::vector<unsigned char>& answer) {
    if (!m_ready) return Fail(kErrorNoSuchDomain, "the resolver cannot start");
    if (!m_bad_setting.empty()) {
      return Fail(87, "MEETRIX_NAME_SERVER is not an IPv4 address[:port]: " + m_bad_setting);
    }
    // Sized for the largest DNS message, so that a long answer is not cut; it shrinks to the real
    // length below.
    answer.assign(NS_MAXMSG, 0);
    const std::string query(name);
    const int length = res_nquery(&m_state, query.c_str(), ns_c_in, type, answer.data(),
                                  static_cast<int>(answer.size()));
    if (length < 0) return Fail(kErrorNoSuchDomain, "no DNS answer for " + query);
    answer.resize(static_cast<size_t>(length));
    return 0;
  }

 private:
  struct __res_state m_state;
  bool m_ready = false;
  std::string m_bad_setting;
};

// Calls each for the answer records of the wanted type and passes over others, such as the CNAME
// records that can come before an address. The message goes along because names inside a record
// may point back into it.
template <typename Each>
std::uint32_t ForEachAnswer(const std::vector<unsigned char>& answer, int type, Each each) {
  ns_msg message;
  if (ns_initparse(answer.data(), static_cast<int>(answer.size()), &message) != 0) {
    return Fail(kErrorNoSuchDomain, "malformed DNS answer");
  }
  for (int i = 0; i < ns_msg_count(message, ns_s_an); ++i) {
    ns_rr record;
    if (ns_parserr(&message, ns_s_an, i, &record) != 0) break;
    if (ns_rr_type(record) == type) each(message, record);
  }
  return 0;
}

// The domain's naming context and whether `server` holds its primary role.
std::uint32_t CheckPrimary(const std::string& server, bool& primary) {
  primary = false;
  std::unique_ptr<DirectoryObject> root;
  HRESULT hr = DirectoryObject::Bind(MakePath(server, "rootDSE"), Credentials{}, root);
  std::string service, naming_context;
  // Each step runs only if the one before succeeded, so a single test after the search reports the
  // first failure.
  if (com::Succeeded(hr)) hr = root->GetOne("dsServiceName", service);
  if (com::Succeeded(hr)) hr = root->GetOne("defaultNamingContext", naming_context);
  std::vector<SearchEntry> heads;
  if (com::Succeeded(hr)) {
    hr = root->Search(naming_context, SearchScope::Base, "(objectClass=*)", {"fSMORoleOwner"},
                      heads);
  }
  if (com::Failed(hr))
    return Fail(kErrorNoSuchDomain, "role check on " + server + ": " + LastErrorText());
  // The role owner on the domain's head entry is compared with the server's own service name. A
  // mismatch or a missing owner is an answer, not an error: primary stays false and the result is
  // 0.
  primary = !heads.empty() &&
            meetrix::platform::EqualsIgnoreAsciiCase(heads.front().First("fSMORoleOwner"), service);
  return 0;
}

}  // namespace

const std::string& LocatorErrorText() {
  return t_locator_error;
}

std::string ComputerDomain() {
  const char* setting = std::getenv("MEETRIX_COMPUTER_DOMAIN");
  if (setting && *setting) return Lower(setting);
  krb5_context context = nullptr;
  if (krb5_init_context(&context) != 0) return {};
  std::string domain;
  char* realm = nullptr;
  if (krb5_get_default_realm(context, &realm) == 0 && realm) {
    domain = Lower(realm);
    krb5_free_default_realm(context, realm);
  }
  krb5_free_context(context);
  return domain;
}

std::uint32_t QuerySrv(std::string_view name, std::vector<SrvRecord>& out) {
  out.clear();
  Resolver resolver;
  std::vector<unsigned char> answer;
  std::uint32_t code = resolver.Query(name, ns_t_srv, answer);
  if (code) return code;
  code = ForEachAnswer(answer, ns_t_srv, [&](const ns_msg& message, const ns_rr& record) {
    // Priority, weight and port take six bytes, and the target name needs at least one more.
    if (ns_rr_rdlen(record) < 7) return;
    const unsigned char* data = ns_rr_rdata(record);
    SrvRecord srv;
    srv.priority = static_cast<std::uint16_t>(ns_get16(data));
    srv.weight = static_cast<std::uint16_t>(ns_get16(data + 2));
    srv.port = static_cast<std::uint16_t>(ns_get16(data + 4));
    char target[NS_MAXDNAME];
    if (dn_expand(ns_msg_base(message), ns_msg_end(message), data + 6, target, sizeof target) < 0) {
      return;
    }
    srv.target = target;
    if (!srv.target.empty() && srv.target.back() == '.') srv.target.pop_back();
    out.push_back(std::move(srv));
  });
  if (code) return code;
  // Equal priorities put the larger weight first, and full ties keep the order of the answer:
  // (10,5), (0,1), (0,100) as priority and weight become (0,100), (0,1), (10,5).
  std::stable_sort(out.begin(), out.end(), [](const SrvRecord& a, const SrvRecord& b) {
    return a.priority != b.priority ? a.priority < b.priority : a.weight > b.weight;
  });
  if (out.empty()) return Fail(kErrorNoSuchDomain, "no SRV records for " + std::string(name));
  return 0;
}

std::uint32_t QueryAddresses(std::string_view host, std::vector<std::string>& out) {
  out.clear();
  Resolver resolver;
  std::vector<unsigned char> answer;
  std::uint32_t code = resolver.Query(host, ns_t_a, answer);
  if (code) return code;
  code = ForEachAnswer(answer, ns_t_a, [&](const ns_msg&, const ns_rr& record) {
    if (ns_rr_rdlen(record) != 4) return;
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, ns_rr_rdata(record), text, sizeof text)) out.emplace_back(text);
  });
  if (code) return code;
  if (out.empty()) return Fail(kErrorNoSuchDomain, "no address for " + std::string(host));
  return 0;
}

// Tries the candidates in QuerySrv's order and fills out from the first that passes, leaving it
// untouched on failure. A host that fails is skipped, and if none passes the code of the last one
// tried is returned.
std::uint32_t GetDcName(std::string_view domain_name, std::uint32_t flags,
                        DomainControllerInfo& out) {
  const std::string domain =
      domain_name.empty() ? ComputerDomain() : Lower(std::string(domain_name));
  if (domain.empty()) return Fail(kErrorNoSuchDomain, "the computer belongs to no domain");
  const bool primary_required = (flags & kDsPdcRequired) != 0;
  std::vector<SrvRecord> records;
  std::uint32_t code = QuerySrv(
      "_ldap._tcp." + std::string(primary_required ? "pdc" : "dc") + "._msdcs." + domain, records);
  if (code) return code;
  for (const SrvRecord& record : records) {
    std::vector<std::string> addresses;
    code = QueryAddresses(record.target, addresses);
    if (code) continue;
    if (primary_required) {
      bool primary = false;
      code = CheckPrimary(ReachableServer(record.target), primary);
      if (code) continue;
      if (!primary) {
        code = Fail(kErrorNoSuchDomain, record.target + " does not hold the primary role");
        continue;
      }
    }
    out.name = "\\\\" + record.target;
    out.address = "\\\\" + addresses.front();
    out.domain = domain;
    return 0;
  }
  return code ? code : Fail(kErrorNoSuchDomain, "no usable controller of " + domain);
}

// Prefers the name because the secure bind names the Kerberos service after the server as given.
// If neither lookup works the name is returned anyway, and the failure shows when the caller
// connects.
std::string ReachableServer(std::string_view host) {
  const std::string name(host);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0) {
    freeaddrinfo(found);
    return name;
  }
  std::vector<std::string> addresses;
  if (QueryAddresses(name, addresses) == 0) return addresses.front();
  return name;
}

}  // namespace meetrix::platform::directory
