// ktpass: maps a service principal to a directory account and writes a
// keytab of that account's keys, derived from its password with the salt
// the domain's KDC names for it. dirbind runs it beside itself:
//   ktpass -princ SERVICE/host.domain@REALM -mapuser account@domain
//          -pass * -out KEYTAB [-target SERVER]
// The password comes on standard input only ("-pass *"), never on the
// command line where other users could read it. Directory access uses the
// caller's Kerberos credentials. KEYTAB must not exist yet; a failed run
// leaves none. Exit codes: 0 done, 1 failed, 2 usage.

#include <krb5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "meetrix/platform/directory.h"

namespace {

namespace com = meetrix::platform::com;
namespace directory = meetrix::platform::directory;

constexpr int kFailed = 1;
constexpr int kUsage = 2;
// Longest password accepted, not counting the line end.
constexpr size_t kMaxPassword = 512;

// The strongest first; the KDC picks one of them for each ticket.
constexpr krb5_enctype kEnctypes[] = {ENCTYPE_AES256_CTS_HMAC_SHA1_96,
                                      ENCTYPE_AES128_CTS_HMAC_SHA1_96, ENCTYPE_ARCFOUR_HMAC};

// Filled by main from the command line. Run counts on principal, mapuser and out being non-empty;
// target may stay empty when no server is named.
struct Options {
  std::string principal;
  std::string mapuser;
  std::string out;
  std::string target;
  bool password_on_stdin = false;
};

// Answers the usage exit code, so a caller can report and leave in one statement.
int Usage(const char* why) {
  std::fprintf(stderr,
               "ktpass: %s\nusage: ktpass -princ PRINCIPAL -mapuser ACCOUNT@DOMAIN -pass * "
               "-out KEYTAB [-target SERVER]\n",
               why);
  return kUsage;
}

// A password held only as long as needed.
class Secret {
 public:
  Secret() = default;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  // Wipes size() bytes only, so whoever shortens the text must wipe the cut-off tail first, as
  // ReadPassword does. Copying is deleted so that no second buffer escapes the wipe.
  ~Secret() { explicit_bzero(m_text.data(), m_text.size()); }
  std::string& text() { return m_text; }

 private:
  std::string m_text;
};

// Reads one line into the secret and strips its line end. False means the password is empty or
// longer than kMaxPassword. It works by length, not by a terminating zero.
bool ReadPassword(Secret& secret) {
  std::string& text = secret.text();
  // Two bytes more than the limit: 512 characters with CR LF fill exactly 514. The full size is
  // set up front so that the buffer never grows and leaves an unwiped copy behind.
  text.resize(kMaxPassword + 2);
  size_t length = 0;
  while (length < text.size()) {
    const ssize_t n = read(STDIN_FILENO, text.data() + length, text.size() - length);
    // A signal can interrupt the read before any byte arrives; that is not the end of the input.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    length += static_cast<size_t>(n);
    // A pipe may deliver the line in pieces, so reading goes on until a newline shows up or the
    // buffer is full.
    if (std::memchr(text.data(), '\n', length)) break;
  }
  const size_t newline = std::string_view(text.data(), length).find('\n');
  if (newline != std::string::npos) length = newline;
  // A line ended by CR LF gives the same password as one ended by LF alone.
  if (length > 0 && text[length - 1] == '\r') --length;
  // Must come before the resize: whatever followed the password lies beyond the new size, where
  // the destructor no longer reaches.
  explicit_bzero(text.data() + length, text.size() - length);
  text.resize(length);
  return length > 0 && length <= kMaxPassword;
}

// Owns the Kerberos context. A failed start leaves it null, which Run checks before anything else
// uses it, Fail included.
class Kerberos {
 public:
  Kerberos() {
    if (krb5_init_context(&m_context) != 0) m_context = nullptr;
  }
  Kerberos(const Kerberos&) = delete;
  Kerberos& operator=(const Kerberos&) = delete;
  ~Kerberos() {
    if (m_context) krb5_free_context(m_context);
  }
  krb5_context get() const { return m_context; }

  int Fail(krb5_error_code code, const std::string& what) const {
    const char* message = krb5_get_error_message(m_context, code);
    std::fprintf(stderr, "ktpass: %s: %s\n", what.c_str(), message ? message : "Kerberos error");
    krb5_free_error_message(m_context, message);
    return kFailed;
  }

 private:
  krb5_context m_context = nullptr;
};

// Keeps the context beside the principal because freeing needs both. The owner must therefore end
// before the Kerberos object does.
struct PrincipalFree {
  krb5_context context;
  void operator()(krb5_principal p) const { krb5_free_principal(context, p); }
};

int DirectoryFailure(const std::string& what, com::HRESULT hr) {
  std::fprintf(stderr, "ktpass: %s: 0x%08x %s\n", what.c_str(), static_cast<unsigned>(hr),
               directory::LastErrorText().c_str());
  return kFailed;
}

// Adds the service principal to the account; answers its key version.
int MapPrincipal(const Options& options, const std::string& account, const std::string& spn,
                 krb5_kvno& kvno) {
  std::unique_ptr<directory::DirectoryObject> root;
  com::HRESULT hr =
      directory::DirectoryObject::Bind(directory::MakePath(options.target, "rootDSE"), {}, root);
  std::string domain_dn;
  if (!com::Failed(hr)) hr = root->GetOne("defaultNamingContext", domain_dn);
  if (com::Failed(hr)) return DirectoryFailure("cannot reach the directory", hr);
  std::vector<directory::SearchEntry> found;
  hr = root->Search(
      domain_dn, directory::SearchScope::Subtree,
      "(&(objectClass=user)(sAMAccountName=" + directory::EscapeFilterValue(account) + "))",
      {"sAMAccountName"}, found);
  if (com::Failed(hr)) return DirectoryFailure("cannot search for " + account, hr);
  // No match and several matches are both refused, so the principal is never mapped to a guessed
  // account.
  if (found.size() != 1) {
    std::fprintf(stderr, "ktpass: no single account named %s\n", account.c_str());
    return kFailed;
  }
  std::unique_ptr<directory::DirectoryObject> user;
  hr = directory::DirectoryObject::Bind(directory::MakePath(options.target, found.front().dn), {},
                                        user);
  if (com::Failed(hr)) return DirectoryFailure("cannot bind " + found.front().dn, hr);
  // Append adds this one value and leaves the principals the account already has.
  user->PutEx(directory::PutOperation::Append, "servicePrincipalName", {spn});
  hr = user->SetInfo();
  if (com::Failed(hr)) return DirectoryFailure("cannot map " + spn + " to " + account, hr);
  std::string version;
  hr = user->GetOne("msDS-KeyVersionNumber", version);
  if (com::Failed(hr)) return DirectoryFailure("cannot read the key version of " + account, hr);
  // The keytab entries must carry the version the KDC puts into its tickets, or a service will not
  // find the matching key.
  kvno = static_cast<krb5_kvno>(std::strtoul(version.c_str(), nullptr, 10));
  return 0;
}

// Maps the principal first, then learns the salt, then writes one keytab entry for each encryption
// type. A failure after the mapping removes the keytab file but does not take the mapping back.
int Run(const Options& options) {
  Secret password;
  if (!ReadPassword(password)) {
    std::fprintf(stderr, "ktpass: no password on standard input\n");
    return kFailed;
  }
  Kerberos kerberos;
  krb5_context context = kerberos.get();
  if (!context) {
    std::fprintf(stderr, "ktpass: cannot start Kerberos\n");
    return kFailed;
  }
  krb5_principal principal = nullptr;
  krb5_error_code code = krb5_parse_name(context, options.principal.c_str(), &principal);
  if (code) return kerberos.Fail(code, "principal " + options.principal);
  // Declared after the Kerberos object, so it is destroyed before it, while the context still
  // exists.
  std::unique_ptr<krb5_principal_data, PrincipalFree> principal_owner(principal,
                                                                      PrincipalFree{context});
  char* spn_text = nullptr;
  // The directory stores the principal without its realm: SERVICE/host.domain@REALM becomes
  // SERVICE/host.domain.
  code = krb5_unparse_name_flags(context, principal, KRB5_PRINCIPAL_UNPARSE_NO_REALM, &spn_text);
  if (code) return kerberos.Fail(code, "principal " + options.principal);
  const std::string spn = spn_text;
  krb5_free_unparsed_name(context, spn_text);
  // Kerberos strings carry a length and need not end in a zero byte, so the copy uses both fields.
  const std::string realm(principal->realm.data, principal->realm.length);
  const std::string account = options.mapuser.substr(0, options.mapuser.find('@'));

  krb5_kvno kvno = 0;
  if (const int status = MapPrincipal(options, account, spn, kvno)) return status;

  // The salt is the account's, whatever principal the keys are filed under.
  krb5_principal client = nullptr;
  // Builds account@realm with a single component; the null pointer ends the component list.
  code = krb5_build_principal(context, &client, static_cast<unsigned>(realm.size()), realm.c_str(),
                              account.c_str(), static_cast<char*>(nullptr));
  if (code) return kerberos.Fail(code, "account principal");
  krb5_enctype salt_enctype = ENCTYPE_NULL;
  krb5_data salt{}, s2kparams{};
  // Asks the KDC, without needing the password, which salt and derivation parameters it uses for
  // this account.
  code = krb5_get_etype_info(context, client, nullptr, &salt_enctype, &salt, &s2kparams);
  if (code) {
    krb5_free_principal(context, client);
    return kerberos.Fail(code, "cannot learn the salt of " + account + "@" + realm);
  }
  krb5_free_principal(context, client);

  krb5_keytab keytab = nullptr;
  const std::string keytab_name = "FILE:" + options.out;
  code = krb5_kt_resolve(context, keytab_name.c_str(), &keytab);
  // From here on failures are kept in status instead of returned, so that the clean-up at the end
  // runs on each path. A failed resolve skips the whole loop.
  int status = code ? kerberos.Fail(code, "keytab " + options.out) : 0;
  krb5_data password_data{};
  password_data.data = password.text().data();
  password_data.length = static_cast<unsigned>(password.text().size());
  for (const krb5_enctype enctype : kEnctypes) {
    if (status) break;
    krb5_keyblock key{};
    // The parameters belong to the one encryption type the KDC answered with. The others get null,
    // which selects the library's default for that type.
    const krb5_data* params = enctype == salt_enctype && s2kparams.length ? &s2kparams : nullptr;
    code = krb5_c_string_to_key_with_params(context, enctype, &password_data, &salt, params, &key);
    if (code) {
      status = kerberos.Fail(code, "key derivation");
      break;
    }
    krb5_keytab_entry entry{};
    // Borrowed, as is the key: principal_owner frees the principal, and the key is freed once,
    // right after the entry is written.
    entry.principal = principal;
    entry.vno = kvno;
    entry.key = key;
    code = krb5_kt_add_entry(context, keytab, &entry);
    krb5_free_keyblock_contents(context, &key);
    if (code) status = kerberos.Fail(code, "keytab " + options.out);
  }
  if (keytab) krb5_kt_close(context, keytab);
  // A failure at the second or third key would otherwise leave a keytab with only some of the
  // keys. main has already refused a file that existed before the run.
  if (status) unlink(options.out.c_str());
  krb5_free_data_contents(context, &salt);
  krb5_free_data_contents(context, &s2kparams);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // The Kerberos library creates the keytab, so the mask is what keeps the keys readable by their
  // owner only. It must be set before Run.
  umask(077);
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Each option takes a value, so a lone last argument is an error whatever it says. When an
    // option is repeated, the last value counts.
    if (i + 1 >= argc) return Usage(("no value for " + a).c_str());
    const std::string value = argv[++i];
    if (a == "-princ") {
      options.principal = value;
    } else if (a == "-mapuser") {
      options.mapuser = value;
    } else if (a == "-out") {
      options.out = value;
    } else if (a == "-target") {
      options.target = value;
    } else if (a == "-pass") {
      if (value != "*") return Usage("the password is read from standard input: give -pass *");
      options.password_on_stdin = true;
    } else {
      return Usage(("unknown option " + a).c_str());
    }
  }
  if (options.principal.empty() || options.mapuser.empty() || options.out.empty() ||
      !options.password_on_stdin) {
    return Usage("-princ, -mapuser, -pass * and -out are needed");
  }
  // The target becomes the server part of directory paths, where a slash or an equals sign could
  // be read as the start of an object name.
  if (options.target.find_first_of("/=") != std::string::npos) {
    return Usage("-target names a host");
  }
  // A keytab is only ever written new: never added to another one.
  struct stat existing {};
  // lstat does not follow links, so even a link that points nowhere counts as an existing file.
  if (lstat(options.out.c_str(), &existing) == 0) {
    std::fprintf(stderr, "ktpass: %s exists already\n", options.out.c_str());
    return kFailed;
  }
  try {
    // An exception unwinds through Run, so the password is still wiped before the message is
    // printed.
    return Run(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ktpass: %s\n", error.what());
    return kFailed;
  }
}
