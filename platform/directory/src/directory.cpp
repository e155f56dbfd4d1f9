/*
 * Reads, changes and searches directory entries over LDAP, with a Kerberos sign-on for each
 * connection. Bind splits a path, has Connection::Open connect and authenticate, then reads the
 * entry once to prove it exists; GetObject and Create derive further objects that share that
 * connection. Changes pile up in an object through PutEx and go out in one request at SetInfo,
 * while Get, Search and SetPassword talk to the server at once. Failures pass through Fail, which
 * stores a text per thread for LastErrorText and hands back the HRESULT.
 */
#include "meetrix/platform/directory.h"

#include <gssapi/gssapi_krb5.h>
#include <krb5.h>
#include <ldap.h>
#include <sasl/sasl.h>

#include <cstring>
#include <utility>

#include "meetrix/platform/text.h"

namespace meetrix::platform::directory {

using com::E_FAIL;
using com::E_INVALIDARG;
using com::HresultFromWin32;
using com::S_OK;

namespace {

// With the permissive modify control the server accepts adding a value that is already there or
// deleting one that is absent, so SetInfo gets no error in those cases.
constexpr char kPermissiveModifyOid[] = "1.2.840.113556.1.4.1413";
constexpr int kNetworkTimeoutSeconds = 10;
constexpr int kOperationTimeoutSeconds = 60;

// Held per thread so that calls on other threads do not overwrite a text before its caller reads
// it. A success does not clear it, so it has meaning only right after a failure.
thread_local std::string t_last_error;

HRESULT Fail(HRESULT result, std::string text) {
  t_last_error = std::move(text);
  return result;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (fold(text[i]) != fold(prefix[i])) return false;
  }
  return true;
}

std::string DiagnosticOf(LDAP* ld) {
  char* message = nullptr;
  std::string text;
  if (ldap_get_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &message) == LDAP_OPT_SUCCESS && message) {
    text = message;
    ldap_memfree(message);
  }
  return text;
}

// Accepts a null handle for failures before one exists. The diagnostic serves twice: it goes into
// the text in brackets, and it lets MapLdapResult find a more exact code than the LDAP result.
HRESULT FailLdap(LDAP* ld, int code, std::string_view what) {
  const std::string diagnostic = ld ? DiagnosticOf(ld) : std::string();
  std::string text(what);
  text += ": ";
  text += ldap_err2string(code);
  if (!diagnostic.empty()) text += " (" + diagnostic + ")";
  return Fail(MapLdapResult(code, diagnostic), std::move(text));
}

// Kerberos errors of a password login, as the logon would report them.
HRESULT MapKerberosError(krb5_error_code code) {
  switch (code) {
    case KRB5KDC_ERR_PREAUTH_FAILED:
    case KRB5KRB_AP_ERR_BAD_INTEGRITY:
    case KRB5KDC_ERR_C_PRINCIPAL_UNKNOWN:
    case KRB5KDC_ERR_CLIENT_REVOKED:
    case KRB5_PARSE_MALFORMED:
      return kLogonFailure;
    case KRB5KDC_ERR_KEY_EXP:
      return kPasswordExpired;
    case KRB5_KDC_UNREACH:
    case KRB5_REALM_CANT_RESOLVE:
    case KRB5_REALM_UNKNOWN:
      return kServerDown;
    default:
      return E_FAIL;
  }
}

// "DOMAIN\name" and "name" log on in the default realm; "name@domain" in the
// realm named by the domain, which Kerberos spells in capitals.
std::string PrincipalName(std::string_view user) {
  const size_t backslash = user.find('\\');
  if (backslash != std::string_view::npos) return std::string(user.substr(backslash + 1));
  std::string name(user);
  const size_t at = name.rfind('@');
  if (at != std::string::npos) {
    for (size_t i = at + 1; i < name.size(); ++i) {
      if (name[i] >= 'a' && name[i] <= 'z') name[i] = static_cast<char>(name[i] - 32);
    }
  }
  return name;
}

// A ticket-granting ticket for an explicit user, held in a memory credential
// cache that ends with this object.
class MemoryTicket {
 public:
  MemoryTicket() = default;
  MemoryTicket(const MemoryTicket&) = delete;
  MemoryTicket& operator=(const MemoryTicket&) = delete;
  ~MemoryTicket() {
    if (m_cache) krb5_cc_destroy(m_context, m_cache);
    if (m_context) krb5_free_context(m_context);
  }

  // Logs on with the password and puts the ticket into a cache of its own. Call it once per
  // object, as a second call would overwrite the handles that the destructor releases.
  HRESULT Acquire(std::string_view user, const std::string& password) {
    krb5_error_code code = krb5_init_context(&m_context);
    if (code) {
      m_context = nullptr;
      return Fail(E_FAIL, "cannot start Kerberos");
    }
    krb5_principal principal = nullptr;
    const std::string name = PrincipalName(user);
    code = krb5_parse_name(m_context, name.c_str(), &principal);
    if (code) return FailKerberos(code, "user name");
    krb5_creds creds;
    // krb5_free_cred_contents below runs even when the logon fails, so the structure must start as
    // zeros and not as stray pointers.
    std::memset(&creds, 0, sizeof creds);
    krb5_get_init_creds_opt* options = nullptr;
    code = krb5_get_init_creds_opt_alloc(m_context, &options);
    if (!code) {
      code = krb5_get_init_creds_password(m_context, &creds, principal, password.c_str(), nullptr,
                                          nullptr, 0, nullptr, options);
      krb5_get_init_creds_opt_free(m_context, options);
    }
    if (!code) code = krb5_cc_new_unique(m_context, "MEMORY", nullptr, &m_cache);
    // A new cache has no owner yet; it must be initialised with the principal before a credential
    // can be stored.
    if (!code) code = krb5_cc_initialize(m_context, m_cache, principal);
    if (!code) code = krb5_cc_store_cred(m_context, m_cache, &creds);
    krb5_free_cred_contents(m_context, &creds);
    krb5_free_principal(m_context, principal);
    if (code) return FailKerberos(code, "logon of " + name);
    // krb5_cc_get_name leaves out the type, and GSSAPI needs the full "TYPE:name" form to find the
    // cache.
    m_name = std::string("MEMORY:") + krb5_cc_get_name(m_context, m_cache);
    return S_OK;
  }

  const std::string& name() const { return m_name; }

 private:
  HRESULT FailKerberos(krb5_error_code code, const std::string& what) {
    const char* message = krb5_get_error_message(m_context, code);
    std::string text = what + ": " + (message ? message : "Kerberos error");
    krb5_free_error_message(m_context, message);
    return Fail(MapKerberosError(code), std::move(text));
  }

  krb5_context m_context = nullptr;
  krb5_ccache m_cache = nullptr;
  std::string m_name;
};

// Points this thread's GSSAPI at a credential cache for one bind.
class ThreadCredentialCache {
 public:
  explicit ThreadCredentialCache(const std::string& name) {
    OM_uint32 minor = 0;
    const char* previous = nullptr;
    if (gss_krb5_ccache_name(&minor, name.c_str(), &previous) == GSS_S_COMPLETE) {
      m_active = true;
      // Kept so that the destructor can put the earlier cache back, and copied because the
      // returned string belongs to GSSAPI.
      if (previous) m_previous = previous;
      m_had_previous = previous != nullptr;
    }
  }
  ThreadCredentialCache(const ThreadCredentialCache&) = delete;
  ThreadCredentialCache& operator=(const ThreadCredentialCache&) = delete;
  ~ThreadCredentialCache() {
    if (!m_active) return;
    OM_uint32 minor = 0;
    gss_krb5_ccache_name(&minor, m_had_previous ? m_previous.c_str() : nullptr, nullptr);
  }

 private:
  bool m_active = false;
  bool m_had_previous = false;
  std::string m_previous;
};

// GSSAPI asks only for an optional authorisation identity: none.
int SaslInteract(LDAP*, unsigned, void*, void* prompts) {
  for (auto* prompt = static_cast<sasl_interact_t*>(prompts); prompt->id != SASL_CB_LIST_END;
       ++prompt) {
    prompt->result = prompt->defresult ? prompt->defresult : "";
    prompt->len = static_cast<unsigned>(std::strlen(static_cast<const char*>(prompt->result)));
  }
  return LDAP_SUCCESS;
}

// The list holds the address of this object's own control and ends with null, as the library
// expects. A copied ControlSet would still point into the one it came from, so use it in place, as
// SetInfo does.
struct ControlSet {
  LDAPControl permissive{};
  LDAPControl* list[2] = {&permissive, nullptr};
  ControlSet() {
    permissive.ldctl_oid = const_cast<char*>(kPermissiveModifyOid);
    permissive.ldctl_iscritical = 0;
  }
};

}  // namespace

// Owns one LDAP handle. DirectoryObjects hold it through a shared_ptr, so a child from GetObject
// or Create stays usable after its parent is gone, and the handle is unbound when the last holder
// ends.
class Connection {
 public:
  explicit Connection(LDAP* ld) : m_ld(ld) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { ldap_unbind_ext_s(m_ld, nullptr, nullptr); }
  LDAP* ld() const { return m_ld; }

  // Connects and binds; out is set only after the bind has succeeded. With a user name it first
  // gets a ticket for that user, otherwise GSSAPI works with the credentials the thread already
  // has.
  static HRESULT Open(const std::string& server, const Credentials& credentials,
                      std::shared_ptr<Connection>& out) {
    LDAP* ld = nullptr;
    const std::string uri = "ldap://" + server;
    // A null address makes the library use the server from its own configuration, which serves
    // paths without a server part.
    int rc = ldap_initialize(&ld, server.empty() ? nullptr : uri.c_str());
    if (rc != LDAP_SUCCESS || !ld) return FailLdap(nullptr, rc, "directory address " + uri);
    // From here the shared pointer owns the handle, so the early returns below release it.
    auto connection = std::make_shared<Connection>(ld);
    const int version = LDAP_VERSION3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    // The service principal is named after the address as given.
    ldap_set_option(ld, LDAP_OPT_X_SASL_NOCANON, LDAP_OPT_ON);
    timeval network_timeout{kNetworkTimeoutSeconds, 0};
    ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &network_timeout);
    timeval operation_timeout{kOperationTimeoutSeconds, 0};
    ldap_set_option(ld, LDAP_OPT_TIMEOUT, &operation_timeout);

    const bool explicit_user = credentials.user.has_value() && !credentials.user->empty();
    // Declared outside the inner block so that the ticket outlives its use: the end of the block
    // gives the thread back its earlier cache, and the ticket is destroyed only when Open returns.
    MemoryTicket ticket;
    if (explicit_user) {
      const HRESULT hr = ticket.Acquire(*credentials.user, credentials.password.value_or(""));
      if (com::Failed(hr)) return hr;
    }
    {
      std::optional<ThreadCredentialCache> cache;
      if (explicit_user) cache.emplace(ticket.name());
      rc = ldap_sasl_interactive_bind_s(ld, nullptr, "GSSAPI", nullptr, nullptr, LDAP_SASL_QUIET,
                                        SaslInteract, nullptr);
    }
    if (rc != LDAP_SUCCESS) return FailLdap(ld, rc, "secure bind");
    out = std::move(connection);
    return S_OK;
  }

 private:
  LDAP* m_ld;
};

// Prefers the system error code a domain controller puts at the start of its diagnostic, eight hex
// digits and a colon: "0000052D: ..." gives 0x52D, or 1325, which goes to HresultFromWin32.
// Without that prefix, or when the digits are all zero, the LDAP result decides.
HRESULT MapLdapResult(int ldap_code, std::string_view diagnostic) {
  if (ldap_code == LDAP_SUCCESS) return S_OK;
  if (diagnostic.size() >= 9 && diagnostic[8] == ':') {
    std::uint32_t code = 0;
    bool hex = true;
    for (size_t i = 0; i < 8 && hex; ++i) {
      const char c = diagnostic[i];
      const int v = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                             : -1;
      hex = v >= 0;
      code = (code << 4) | static_cast<std::uint32_t>(v < 0 ? 0 : v);
    }
    if (hex && code != 0) return HresultFromWin32(code);
  }
  switch (ldap_code) {
    case LDAP_ALREADY_EXISTS:
      return kObjectAlreadyExists;
    case LDAP_NO_SUCH_OBJECT:
      return kNoSuchObject;
    case LDAP_INSUFFICIENT_ACCESS:
      return kInsufficientRights;
    case LDAP_INVALID_CREDENTIALS:
      return kLogonFailure;
    case LDAP_CONSTRAINT_VIOLATION:
      return kConstraintViolation;
    case LDAP_UNWILLING_TO_PERFORM:
      return kUnwillingToPerform;
    case LDAP_TYPE_OR_VALUE_EXISTS:
      return kValueExists;
    case LDAP_NO_SUCH_ATTRIBUTE:
      return kNoAttributeOrValue;
    case LDAP_SERVER_DOWN:
    case LDAP_CONNECT_ERROR:
    case LDAP_TIMEOUT:
      return kServerDown;
    default:
      return E_FAIL;
  }
}

const std::string& LastErrorText() {
  return t_last_error;
}

HRESULT ParsePath(std::string_view adspath, Path& out) {
  constexpr std::string_view kScheme = "LDAP://";
  if (!StartsWithNoCase(adspath, kScheme)) return Fail(kBadPathName, "not an LDAP path");
  std::string_view rest = adspath.substr(kScheme.size());
  Path path;
  // A server part never holds "=", a distinguished name always does.
  const size_t slash = rest.find('/');
  if (slash != std::string_view::npos &&
      rest.substr(0, slash).find('=') == std::string_view::npos) {
    path.server = std::string(rest.substr(0, slash));
    rest = rest.substr(slash + 1);
    if (path.server.empty()) return Fail(kBadPathName, "empty server in path");
  }
  // The root entry has the empty name in LDAP, so "rootDSE", in whatever letter case, turns into
  // an empty dn.
  if (rest.size() == 7 && StartsWithNoCase(rest, "rootDSE")) rest = {};
  path.dn = std::string(rest);
  out = std::move(path);
  return S_OK;
}

// Writes the special bytes of a filter value as a backslash and two hex digits: "a*(b" becomes
// "a\2a\28b". Escape the value alone, not a finished filter, whose own brackets would be changed
// too.
std::string EscapeFilterValue(std::string_view value) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '*' || c == '(' || c == ')' || c == '\\' || byte == 0) {
      out += '\\';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string MakePath(std::string_view server, std::string_view rest) {
  std::string path = "LDAP://";
  if (!server.empty()) {
    path += server;
    path += '/';
  }
  path += rest;
  return path;
}

DirectoryObject::DirectoryObject(std::shared_ptr<Connection> connection, std::string dn,
                                 bool is_new)
    : m_connection(std::move(connection)), m_dn(std::move(dn)), m_is_new(is_new) {}

DirectoryObject::~DirectoryObject() = default;

HRESULT DirectoryObject::Bind(std::string_view adspath, const Credentials& credentials,
                              std::unique_ptr<DirectoryObject>& out) {
  out.reset();
  Path path;
  HRESULT hr = ParsePath(adspath, path);
  if (com::Failed(hr)) return hr;
  std::shared_ptr<Connection> connection;
  hr = Connection::Open(path.server, credentials, connection);
  if (com::Failed(hr)) return hr;
  std::unique_ptr<DirectoryObject> object(
      new DirectoryObject(std::move(connection), std::move(path.dn), false));
  // Binding checks that the object is there.
  std::vector<std::string> ignored;
  hr = object->Get("objectClass", ignored);
  // kPropertyNotFound still means that the entry was read, just without an objectClass value, so
  // it counts as found.
  if (com::Failed(hr) && hr != kPropertyNotFound) return hr;
  out = std::move(object);
  return S_OK;
}

// Asks the server on each call; changes queued by PutEx do not show until SetInfo has sent them.
// Success means at least one value, which GetOne relies on when it takes the first.
HRESULT DirectoryObject::Get(std::string_view attribute, std::vector<std::string>& values) const {
  values.clear();
  if (m_is_new) return Fail(kPropertyNotFound, "object not yet created");
  std::string name(attribute);
  char* attrs[] = {name.data(), nullptr};
  LDAP* ld = m_connection->ld();
  LDAPMessage* result = nullptr;
  const int rc = ldap_search_ext_s(ld, m_dn.c_str(), LDAP_SCOPE_BASE, "(objectClass=*)", attrs, 0,
                                   nullptr, nullptr, nullptr, 0, &result);
  std::unique_ptr<LDAPMessage, int (*)(LDAPMessage*)> owner(result, ldap_msgfree);
  if (rc != LDAP_SUCCESS) return FailLdap(ld, rc, "read of " + m_dn);
  LDAPMessage* entry = ldap_first_entry(ld, result);
  if (!entry) return Fail(kNoSuchObject, "no entry " + m_dn);
  // Attribute names come back in the server's spelling.
  BerElement* ber = nullptr;
  for (char* found = ldap_first_attribute(ld, entry, &ber); found;
       found = ldap_next_attribute(ld, entry, ber)) {
    const bool match = std::strlen(found) == name.size() && StartsWithNoCase(found, name);
    if (match) {
      berval** bvs = ldap_get_values_len(ld, entry, found);
      // Built from pointer and length, so binary values with zero bytes stay whole.
      for (int i = 0; bvs && bvs[i]; ++i) values.emplace_back(bvs[i]->bv_val, bvs[i]->bv_len);
      ldap_value_free_len(bvs);
    }
    ldap_memfree(found);
  }
  if (ber) ber_free(ber, 0);
  if (values.empty()) return Fail(kPropertyNotFound, name + " not set on " + m_dn);
  return S_OK;
}

HRESULT DirectoryObject::GetOne(std::string_view attribute, std::string& value) const {
  std::vector<std::string> values;
  const HRESULT hr = Get(attribute, values);
  if (com::Failed(hr)) return hr;
  value = std::move(values.front());
  return S_OK;
}

void DirectoryObject::PutEx(PutOperation operation, std::string_view attribute,
                            std::vector<std::string> values) {
  m_changes.push_back({operation, std::string(attribute), std::move(values)});
}

// Sends the queued changes as one add request for a new object or one modify request for an
// existing one, which the server applies as a whole or not at all. The queue is emptied first, so
// after a failure the caller has to queue the changes again.
HRESULT DirectoryObject::SetInfo() {
  std::vector<Change> changes = std::move(m_changes);
  m_changes.clear();
  if (!m_is_new && changes.empty()) return S_OK;

  // A new object gets each attribute once, with the values queued for it.
  if (m_is_new) {
    std::vector<Change> merged;
    for (auto& change : changes) {
      // An object that does not exist yet has nothing to remove.
      if (change.operation == PutOperation::Clear || change.operation == PutOperation::Delete) {
        continue;
      }
      auto it = merged.begin();
      while (it != merged.end() && !(it->attribute.size() == change.attribute.size() &&
                                     StartsWithNoCase(it->attribute, change.attribute))) {
        ++it;
      }
      if (it == merged.end()) {
        merged.push_back(std::move(change));
      } else if (change.operation == PutOperation::Update) {
        // Update discards what was queued before, while Append adds to it: Append {a} and Append
        // {b} give {a, b}, and a later Update {c} leaves {c}.
        it->values = std::move(change.values);
      } else {
        for (auto& v : change.values) it->values.push_back(std::move(v));
      }
    }
    changes = std::move(merged);
  }

  // The request is a chain of pointers: mod_list to mods, mods to value_lists, those to values,
  // and values to the strings in changes. Once linked, these must not grow or move until the call
  // returns.
  std::vector<std::vector<berval>> values(changes.size());
  std::vector<std::vector<berval*>> value_lists(changes.size());
  std::vector<LDAPMod> mods(changes.size());
  std::vector<LDAPMod*> mod_list;
  for (size_t i = 0; i < changes.size(); ++i) {
    Change& change = changes[i];
    for (auto& v : change.values) values[i].push_back({static_cast<ber_len_t>(v.size()), v.data()});
    // A second loop, because growing values[i] in the first could move its elements and leave
    // earlier addresses dangling.
    for (auto& bv : values[i]) value_lists[i].push_back(&bv);
    value_lists[i].push_back(nullptr);
    int op = LDAP_MOD_REPLACE;
    switch (change.operation) {
      case PutOperation::Clear:
        op = LDAP_MOD_DELETE;
        break;
      case PutOperation::Update:
        op = LDAP_MOD_REPLACE;
        break;
      case PutOperation::Append:
        op = LDAP_MOD_ADD;
        break;
      case PutOperation::Delete:
        op = LDAP_MOD_DELETE;
        break;
    }
    // An add request has no operations, so the field then carries just the flag saying that values
    // are given with their lengths.
    mods[i].mod_op = (m_is_new ? 0 : op) | LDAP_MOD_BVALUES;
    mods[i].mod_type = change.attribute.data();
    const bool no_values = change.operation == PutOperation::Clear;
    // With no value list LDAP_MOD_DELETE removes the whole attribute; Delete passes its list and
    // removes just those values.
    mods[i].mod_bvalues = no_values ? nullptr : value_lists[i].data();
    mod_list.push_back(&mods[i]);
  }
  mod_list.push_back(nullptr);

  ControlSet controls;
  LDAP* ld = m_connection->ld();
  if (m_is_new) {
    const int rc = ldap_add_ext_s(ld, m_dn.c_str(), mod_list.data(), controls.list, nullptr);
    if (rc != LDAP_SUCCESS) return FailLdap(ld, rc, "creation of " + m_dn);
    // The next SetInfo must modify the entry, not add it again; Get and SetPassword also refuse to
    // work until this is cleared.
    m_is_new = false;
    return S_OK;
  }
  const int rc = ldap_modify_ext_s(ld, m_dn.c_str(), mod_list.data(), controls.list, nullptr);
  if (rc != LDAP_SUCCESS) return FailLdap(ld, rc, "update of " + (m_dn.empty() ? "rootDSE" : m_dn));
  return S_OK;
}

// Reads "CN=a" below "DC=x" as "CN=a,DC=x" and checks its class. The class may match whichever
// objectClass value the entry lists, so asking for a base class also finds an entry of a derived
// one.
HRESULT DirectoryObject::GetObject(std::string_view object_class, std::string_view rdn,
                                   std::unique_ptr<DirectoryObject>& out) const {
  out.reset();
  if (rdn.find('=') == std::string_view::npos) return Fail(E_INVALIDARG, "not a relative name");
  std::string dn(rdn);
  if (!m_dn.empty()) dn += "," + m_dn;
  std::unique_ptr<DirectoryObject> child(new DirectoryObject(m_connection, std::move(dn), false));
  std::vector<std::string> classes;
  const HRESULT hr = child->Get("objectClass", classes);
  if (com::Failed(hr)) return hr;
  for (const auto& c : classes) {
    if (c.size() == object_class.size() && StartsWithNoCase(c, object_class)) {
      out = std::move(child);
      return S_OK;
    }
  }
  return Fail(kNoSuchObject, child->m_dn + " is not a " + std::string(object_class));
}

// Prepares a child in memory; the server learns of it when SetInfo runs on the child, so a name
// already taken shows up there and not here.
HRESULT DirectoryObject::Create(std::string_view object_class, std::string_view rdn,
                                std::unique_ptr<DirectoryObject>& out) const {
  out.reset();
  if (object_class.empty() || rdn.find('=') == std::string_view::npos) {
    return Fail(E_INVALIDARG, "a child needs a class and a relative name");
  }
  std::string dn(rdn);
  if (!m_dn.empty()) dn += "," + m_dn;
  std::unique_ptr<DirectoryObject> child(new DirectoryObject(m_connection, std::move(dn), true));
  child->Put("objectClass", {std::string(object_class)});
  out = std::move(child);
  return S_OK;
}

HRESULT DirectoryObject::SetPassword(std::string_view password) const {
  if (m_is_new) return Fail(E_INVALIDARG, "the account does not exist yet");
  // The server wants the password in double quotes, as UTF-16LE.
  std::string quoted = "\"";
  quoted += password;
  quoted += '"';
  // For "abc" the quoted text has 5 characters and the value 10 bytes.
  std::string value = Utf16LeBytes(Utf8ToUtf16(quoted));
  berval bv{static_cast<ber_len_t>(value.size()), value.data()};
  berval* bvs[] = {&bv, nullptr};
  char type[] = "unicodePwd";
  LDAPMod mod{};
  mod.mod_op = LDAP_MOD_REPLACE | LDAP_MOD_BVALUES;
  mod.mod_type = type;
  mod.mod_bvalues = bvs;
  LDAPMod* mods[] = {&mod, nullptr};
  LDAP* ld = m_connection->ld();
  // The result is held back until both buffers have been overwritten, so the failure return cannot
  // skip that step.
  const int rc = ldap_modify_ext_s(ld, m_dn.c_str(), mods, nullptr, nullptr);
  // Neither copy of the password outlives the call.
  volatile char* wipe = quoted.data();
  for (size_t i = 0; i < quoted.size(); ++i) wipe[i] = 0;
  wipe = value.data();
  for (size_t i = 0; i < value.size(); ++i) wipe[i] = 0;
  if (rc != LDAP_SUCCESS) return FailLdap(ld, rc, "password of " + m_dn);
  return S_OK;
}

std::string SearchEntry::First(std::string_view attribute) const {
  for (const auto& [name, values] : attributes) {
    if (name.size() == attribute.size() && StartsWithNoCase(name, attribute) && !values.empty()) {
      return values.front();
    }
  }
  return {};
}

// Searches from base, or from this object's own name when base is empty. The filter is sent as
// given, so the caller must escape values placed in it, for which EscapeFilterValue serves.
HRESULT DirectoryObject::Search(std::string_view base, SearchScope scope, std::string_view filter,
                                const std::vector<std::string>& attributes,
                                std::vector<SearchEntry>& out) const {
  out.clear();
  const std::string base_dn = base.empty() ? m_dn : std::string(base);
  const std::string filter_text(filter);
  std::vector<std::string> names = attributes;
  std::vector<char*> attrs;
  for (auto& name : names) attrs.push_back(name.data());
  attrs.push_back(nullptr);
  const int ldap_scope = scope == SearchScope::Base       ? LDAP_SCOPE_BASE
                         : scope == SearchScope::OneLevel ? LDAP_SCOPE_ONELEVEL
                                                          : LDAP_SCOPE_SUBTREE;
  LDAP* ld = m_connection->ld();
  LDAPMessage* result = nullptr;
  const int rc = ldap_search_ext_s(ld, base_dn.c_str(), ldap_scope, filter_text.c_str(),
                                   attrs.data(), 0, nullptr, nullptr, nullptr, 0, &result);
  std::unique_ptr<LDAPMessage, int (*)(LDAPMessage*)> owner(result, ldap_msgfree);
  // A missing base counts as no matches, so callers have to check for an empty list, not for
  // kNoSuchObject.
  if (rc == LDAP_NO_SUCH_OBJECT) return S_OK;
  if (rc != LDAP_SUCCESS) return FailLdap(ld, rc, "search below " + base_dn);
  for (LDAPMessage* entry = ldap_first_entry(ld, result); entry;
       entry = ldap_next_entry(ld, entry)) {
    SearchEntry found;
    char* dn = ldap_get_dn(ld, entry);
    if (dn) {
      found.dn = dn;
      ldap_memfree(dn);
    }
    for (const auto& name : attributes) {
      std::vector<std::string> values;
      berval** bvs = ldap_get_values_len(ld, entry, name.c_str());
      for (int i = 0; bvs && bvs[i]; ++i) values.emplace_back(bvs[i]->bv_val, bvs[i]->bv_len);
      ldap_value_free_len(bvs);
      // Stored under the requested name even without values, so the attributes keep the order and
      // spelling of the request.
      found.attributes.emplace_back(name, std::move(values));
    }
    out.push_back(std::move(found));
  }
  return S_OK;
}

}  // namespace meetrix::platform::directory
