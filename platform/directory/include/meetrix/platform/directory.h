#pragma once
// Directory objects reached by "LDAP://" paths, as the directory service
// interfaces expose them: bind with secure authentication, read attributes,
// queue writes, commit, and create children. Backed by LDAP with SASL GSSAPI
// binds: the caller's own Kerberos credentials, or an explicit user and
// password turned into a ticket held in a memory credential cache for the bind
// only. A path without a server goes to the directory that the LDAP client
// configuration (ldap.conf, LDAPURI) names.
//
// Every operation answers an HRESULT: LDAP results map to the system's
// directory error codes, a Win32 code the server puts in front of its
// message ("00002030: ...") taking precedence.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "meetrix/platform/com.h"

namespace meetrix::platform::directory {

using com::HRESULT;

// Results callers test for by value.
inline constexpr HRESULT kObjectAlreadyExists = com::MakeHresult(0x80071392);
inline constexpr HRESULT kNoSuchObject = com::MakeHresult(0x80072030);
inline constexpr HRESULT kInsufficientRights = com::MakeHresult(0x80072098);
inline constexpr HRESULT kLogonFailure = com::MakeHresult(0x8007052E);
inline constexpr HRESULT kConstraintViolation = com::MakeHresult(0x8007202F);
inline constexpr HRESULT kUnwillingToPerform = com::MakeHresult(0x80072035);
inline constexpr HRESULT kValueExists = com::MakeHresult(0x8007200D);
inline constexpr HRESULT kNoAttributeOrValue = com::MakeHresult(0x8007200A);
inline constexpr HRESULT kServerDown = com::MakeHresult(0x8007203A);
inline constexpr HRESULT kPropertyNotFound = com::MakeHresult(0x8000500D);
inline constexpr HRESULT kPasswordExpired = com::MakeHresult(0x80070532);
inline constexpr HRESULT kBadPathName = com::MakeHresult(0x80005000);

// Maps an LDAP result code and the server's diagnostic text to a result.
HRESULT MapLdapResult(int ldap_code, std::string_view diagnostic);

// The text of the last failure on this thread, for logs and test reports;
// never holds a password.
const std::string& LastErrorText();

struct Credentials {
  // Null for both: the caller's own Kerberos credentials. A user may be
  // "name", "name@domain" or "DOMAIN\name".
  std::optional<std::string> user;
  std::optional<std::string> password;
};

struct Path {
  std::string server;  // host or host:port; empty for serverless
  std::string dn;      // empty for the root entry
};

// A value placed in a search filter stays a value: "*", "(", ")", "\\" and
// NUL become escapes (RFC 4515).
std::string EscapeFilterValue(std::string_view value);

// "LDAP://[server/]dn" or "LDAP://[server/]rootDSE".
HRESULT ParsePath(std::string_view adspath, Path& out);
// "LDAP://" + server + "/" + rest, or "LDAP://" + rest without a server.
std::string MakePath(std::string_view server, std::string_view rest);

enum class PutOperation { Clear = 1, Update = 2, Append = 3, Delete = 4 };

class Connection;

enum class SearchScope { Base, OneLevel, Subtree };

struct SearchEntry {
  std::string dn;
  // Values by attribute name in the caller's spelling.
  std::vector<std::pair<std::string, std::vector<std::string>>> attributes;

  // The first value of `attribute`, or empty.
  std::string First(std::string_view attribute) const;
};

class DirectoryObject {
 public:
  // Binds the object at `adspath`; fails when it does not exist.
  static HRESULT Bind(std::string_view adspath, const Credentials& credentials,
                      std::unique_ptr<DirectoryObject>& out);
  ~DirectoryObject();
  DirectoryObject(const DirectoryObject&) = delete;
  DirectoryObject& operator=(const DirectoryObject&) = delete;

  const std::string& dn() const { return m_dn; }
  bool IsNew() const { return m_is_new; }

  // All values of an attribute as the server holds them (kPropertyNotFound
  // when it has none).
  HRESULT Get(std::string_view attribute, std::vector<std::string>& values) const;
  // The single value of an attribute.
  HRESULT GetOne(std::string_view attribute, std::string& value) const;

  // Queued writes, sent in order by SetInfo.
  void Put(std::string_view attribute, std::vector<std::string> values) {
    PutEx(PutOperation::Update, attribute, std::move(values));
  }
  void PutInteger(std::string_view attribute, long long value) {
    Put(attribute, {std::to_string(value)});
  }
  void PutBoolean(std::string_view attribute, bool value) {
    Put(attribute, {value ? "TRUE" : "FALSE"});
  }
  void PutEx(PutOperation operation, std::string_view attribute, std::vector<std::string> values);

  // Commits the queued writes: creates a new object, or modifies an existing
  // one with the permissive-modify control. The queue is emptied either way.
  HRESULT SetInfo();

  // The existing child named `rdn`, bound over this object's connection;
  // kNoSuchObject when it is missing or not of `object_class`.
  HRESULT GetObject(std::string_view object_class, std::string_view rdn,
                    std::unique_ptr<DirectoryObject>& out) const;

  // A child of `object_class` named `rdn` ("CN=name"), created on SetInfo.
  HRESULT Create(std::string_view object_class, std::string_view rdn,
                 std::unique_ptr<DirectoryObject>& out) const;

  // Sets the account's password at once (not queued): the server takes it
  // only over a sealed connection, which every bind here is.
  HRESULT SetPassword(std::string_view password) const;

  // Entries below `base` (this object's own name when empty) matching an
  // LDAP filter, over this object's connection; none found is S_OK with an
  // empty list.
  HRESULT Search(std::string_view base, SearchScope scope, std::string_view filter,
                 const std::vector<std::string>& attributes, std::vector<SearchEntry>& out) const;

 private:
  struct Change {
    PutOperation operation;
    std::string attribute;
    std::vector<std::string> values;
  };
  DirectoryObject(std::shared_ptr<Connection> connection, std::string dn, bool is_new);

  std::shared_ptr<Connection> m_connection;
  std::string m_dn;
  bool m_is_new;
  std::vector<Change> m_changes;
};

}  // namespace meetrix::platform::directory
