#pragma once
// Domain-controller discovery as the domain locator answers it: DNS SRV
// records of the domain ("_ldap._tcp.pdc._msdcs.<domain>" for the primary,
// "_ldap._tcp.dc._msdcs.<domain>" otherwise), the chosen host's address from
// its A record, and, when the primary is required, a check over LDAP that
// the host holds that role. Answers system error codes (0 for success).
//
// The name server is the system's unless MEETRIX_NAME_SERVER names one
// ("address" or "address:port", IPv4); the computer's domain is
// MEETRIX_COMPUTER_DOMAIN, else the default realm of the Kerberos
// configuration in small letters.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace meetrix::platform::directory {

// Request flags, with the values the platform gives them.
inline constexpr std::uint32_t kDsPdcRequired = 0x00000080;
inline constexpr std::uint32_t kDsIpRequired = 0x00000200;
inline constexpr std::uint32_t kDsReturnDnsName = 0x40000000;

inline constexpr std::uint32_t kErrorNoSuchDomain = 1355;

struct DomainControllerInfo {
  std::string name;     // "\\" + the controller's DNS name
  std::string address;  // "\\" + its IPv4 address in dotted form
  std::string domain;   // the domain's DNS name
};

struct SrvRecord {
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  std::uint16_t port = 0;
  std::string target;  // without the trailing dot
};

// The domain the computer belongs to; empty when nothing names one.
std::string ComputerDomain();

// SRV records of `name`, lowest priority first (kErrorNoSuchDomain when none).
std::uint32_t QuerySrv(std::string_view name, std::vector<SrvRecord>& out);
// IPv4 addresses of `host` in dotted form.
std::uint32_t QueryAddresses(std::string_view host, std::vector<std::string>& out);

// Finds a controller of `domain` (the computer's when empty).
std::uint32_t GetDcName(std::string_view domain, std::uint32_t flags, DomainControllerInfo& out);

// A server name the LDAP client can reach: the name itself when the system
// resolves it, else its address from the locator's name server.
std::string ReachableServer(std::string_view host);

// The text of the last discovery failure on this thread.
const std::string& LocatorErrorText();

}  // namespace meetrix::platform::directory
