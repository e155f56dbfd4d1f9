/*
 * Sets up single sign-on for a service: makes or reuses a domain account, gives it a password, has
 * a keytab made and stores the keytab text in an attribute of the account. InstallSso runs these
 * three steps in order and stops at the first nonzero result. The steps share one SsoSettings:
 * CreateServiceAccount fills in the account name and password, and StoreKeytabInDirectory reads
 * keytabText from it. Progress goes to the settings' sink as step codes, and the reason of a
 * failure is kept in a per-thread text that ErrorText returns.
 */
#include "sso.h"

#include <locale.h>
#include <sys/random.h>
#include <wctype.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <memory>
#include <vector>

#include "keytab_crypto.h"
#include "meetrix/platform/directory.h"
#include "meetrix/platform/locator.h"
#include "meetrix/platform/name_translate.h"
#include "meetrix/platform/text.h"
#include "module.h"
#include "settings.h"

namespace dirbind {

namespace com = meetrix::platform::com;
namespace directory = meetrix::platform::directory;
using com::Failed;
using com::S_OK;
using directory::DirectoryObject;

namespace {

constexpr std::uint32_t kAccountDisabled = 0x2;
constexpr std::uint32_t kPasswordNotRequired = 0x20;
constexpr std::uint32_t kPasswordNeverExpires = 0x10000;
constexpr std::uint32_t kUserMessage = 0x0400;
// The DNS name is needed because InstallSso cuts the domain out of it, and the IP address because
// that becomes domainController.
constexpr std::uint32_t kLocatorFlags =
    directory::kDsReturnDnsName | directory::kDsIpRequired | directory::kDsPdcRequired;

thread_local std::string t_error_text;

void Post(const SsoSettings& settings, std::uint32_t code, HRESULT value = S_OK) {
  const DirbindProgressSink* sink = settings.progressWindow;
  if (sink && sink->post) {
    sink->post(sink->context, settings.progressMessage, code, static_cast<intptr_t>(value));
  }
}

// A step's failure: posts `code` with the result and keeps the reason.
HRESULT FailStep(const SsoSettings& settings, std::uint32_t code, HRESULT hr, std::string what) {
  // The post comes before the text is set, so a sink that calls ErrorText() during it does not yet
  // see the text built here.
  Post(settings, code, hr);
  std::string text = std::move(what);
  const std::string& detail = directory::LastErrorText();
  if (!detail.empty()) text += ": " + detail;
  SetErrorText(std::move(text));
  return hr;
}

bool HasAdministrator(const SsoSettings& settings) {
  return !FieldText(settings.adminUser).empty() || !FieldText(settings.adminPassword).empty();
}

directory::Credentials CredentialsOf(const SsoSettings& settings) {
  directory::Credentials credentials;
  if (HasAdministrator(settings)) {
    credentials.user = FieldText(settings.domainName) + "\\" + FieldText(settings.adminUser);
    credentials.password = FieldText(settings.adminPassword);
  }
  return credentials;
}

std::string PathTo(const SsoSettings& settings, std::string_view dn) {
  return directory::MakePath(FieldText(settings.domainController), dn);
}

// The account's distinguished name from its pre-Windows-2000 name, asked of
// the service host.
HRESULT FindAccount(const SsoSettings& settings, std::string& dn) {
  directory::NameTranslate names;
  const std::string server = FieldText(settings.serviceHost) + "." + FieldText(settings.domainName);
  HRESULT hr = names.Init(server, CredentialsOf(settings));
  std::string domain;
  // The domain's distinguished name is translated first, because the account's NT4 name needs the
  // domain's short name. The Nt4 form of a domain ends in a backslash, so the account name can be
  // added directly behind it. A failed call skips those after it, and its result is returned.
  if (!Failed(hr)) {
    hr = names.Set(directory::NameFormat::DistinguishedName, FieldText(settings.domainDn));
  }
  if (!Failed(hr)) hr = names.Get(directory::NameFormat::Nt4, domain);
  if (!Failed(hr)) hr = names.Set(directory::NameFormat::Nt4, domain + kServiceAccountName);
  if (!Failed(hr)) hr = names.Get(directory::NameFormat::DistinguishedName, dn);
  return hr;
}

bool SystemRandom(std::uint8_t* data, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = getrandom(data + done, length - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

HRESULT MakePassword(std::string& password) {
  // The settings file is read only when generation fails, so a problem in that file does not stop
  // a system with a random source at this step.
  if (GeneratePassword(password)) return S_OK;
  SsoDeploymentSettings deployment;
  std::string error;
  const std::uint32_t code = ReadSettings(deployment, error);
  if (code) {
    SetErrorText("no random source, and " + error);
    return com::HresultFromWin32(code);
  }
  if (!deployment.fallback_password || deployment.fallback_password->empty()) {
    SetErrorText("the system has no random source and " + SettingsPath() +
                 " sets no fallback_password");
    return com::HresultFromWin32(kErrorBadConfiguration);
  }
  password = *deployment.fallback_password;
  Wipe(deployment.fallback_password->data(), deployment.fallback_password->size());
  return S_OK;
}

// A string that is wiped when it ends.
struct SecretText {
  std::string text;
  SecretText() = default;
  // Copying is ruled out so that no second copy escapes the destructor, which also runs on the
  // early returns of CreateServiceAccount.
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { Wipe(text.data(), text.size()); }
};

}  // namespace

void SetErrorText(std::string text) {
  t_error_text = std::move(text);
}

const std::string& ErrorText() {
  return t_error_text;
}

// The field must be null or come from malloc, as it is given to free here. The new copy is
// complete before the old one is wiped and freed, so a failed allocation leaves the field as it
// was, and `text` may point into the old value.
void SetField(char*& field, std::string_view text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (!copy) throw std::bad_alloc();
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = 0;
  if (field) {
    Wipe(field, std::strlen(field));
    std::free(field);
  }
  field = copy;
}

std::string FieldText(const char* field) {
  return field ? std::string(field) : std::string();
}

// Cuts at the first dot: "\\dc1.corp.test" gives host "dc1" and domain "corp.test". Without a dot
// the outputs stay untouched.
bool SplitControllerName(std::string_view name, std::string& host, std::string& domain) {
  while (!name.empty() && name.front() == '\\') name.remove_prefix(1);
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  host = std::string(name.substr(0, dot));
  domain = std::string(name.substr(dot + 1));
  return true;
}

// Lets through only letters, digits, "-" and "." behind leading backslashes. InstallSso checks the
// controller's name with this because its domain part goes into distinguished names, where "," or
// "=" would have a meaning of its own.
bool IsHostName(std::string_view name) {
  while (!name.empty() && name.front() == '\\') name.remove_prefix(1);
  if (name.empty()) return false;
  for (const char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!allowed) return false;
  }
  return true;
}

// "corp.test" becomes "DC=corp,DC=test". Nothing is escaped, so the input has to be a plain domain
// name.
std::string DomainDn(std::string_view domain) {
  std::string dn = "DC=";
  for (const char c : domain) {
    if (c == '.') {
      dn += ",DC=";
    } else {
      dn += c;
    }
  }
  return dn;
}

std::string RealmOf(std::string_view domain) {
  // Unicode case mapping whatever the process's own locale is.
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  // Goes through wide characters because towupper maps one character at a time, and a letter
  // outside ASCII takes several bytes in UTF-8.
  std::wstring wide = meetrix::platform::Utf8ToWide(domain);
  for (wchar_t& c : wide) {
    const wint_t unit = static_cast<wint_t>(c);
    c = static_cast<wchar_t>(unicode ? towupper_l(unit, unicode) : std::towupper(unit));
  }
  return meetrix::platform::WideToUtf8(wide);
}

bool GeneratePassword(std::string& out) {
  static constexpr std::string_view kClasses[] = {
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", "0123456789", "!#%+-.:=?@_~"};
  std::string alphabet;
  for (const auto cls : kClasses) alphabet += cls;
  constexpr size_t kLength = 28;
  // Each character from one random byte below the largest multiple of the
  // alphabet's size, so every character is equally likely.
  const unsigned limit = 256 - 256 % static_cast<unsigned>(alphabet.size());
  // A password that lacks one of the four classes is thrown away whole rather than patched, so no
  // position is tied to a class. After 64 such tries the answer is false, as it is when the random
  // source fails, and `out` is then untouched.
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string password;
    std::uint8_t bytes[64];
    while (password.size() < kLength) {
      if (!SystemRandom(bytes, sizeof bytes)) {
        Wipe(password.data(), password.size());
        return false;
      }
      for (const std::uint8_t b : bytes) {
        // The alphabet has 26 + 26 + 10 + 12 = 74 characters, so `limit` is 256 - 34 = 222 and
        // bytes from 222 up are dropped; without that the first 34 characters would come up more
        // often.
        if (b < limit && password.size() < kLength) password += alphabet[b % alphabet.size()];
      }
    }
    Wipe(bytes, sizeof bytes);
    bool all_classes = true;
    for (const auto cls : kClasses) {
      all_classes = all_classes && password.find_first_of(cls) != std::string::npos;
    }
    if (all_classes) {
      out = std::move(password);
      return true;
    }
    Wipe(password.data(), password.size());
  }
  return false;
}

// Creates the account or takes over the one already there, then sets the password, the attributes
// and the flags, and enables it last. `settings` gets the name and password only after the last
// write has succeeded; an earlier failure leaves those fields alone, though the directory may
// already be changed.
std::int32_t CreateServiceAccount(SsoSettings* settings) {
  if (!settings) return kErrorInvalidParameter;
  com::ApartmentScope apartment;
  const SsoSettings& s = *settings;
  SecretText password;
  // Made before the directory is contacted, so a missing password source changes nothing there.
  HRESULT hr = MakePassword(password.text);
  if (Failed(hr)) return FailStep(s, kSsoAccountFailed, hr, ErrorText());
  Post(s, kSsoAccountStarted);

  const directory::Credentials credentials = CredentialsOf(s);
  std::unique_ptr<DirectoryObject> users;
  hr = DirectoryObject::Bind(PathTo(s, "CN=users," + FieldText(s.domainDn)), credentials, users);
  if (Failed(hr)) return FailStep(s, kSsoUsersBindFailed, hr, "cannot bind the users container");
  Post(s, kSsoUsersBound);

  std::unique_ptr<DirectoryObject> account;
  hr = users->Create("user", std::string("CN=") + kServiceAccountName, account);
  if (Failed(hr)) return FailStep(s, kSsoAccountFailed, hr, "cannot make the service account");
  account->Put("sAMAccountName", {kServiceAccountName});
  hr = account->SetInfo();
  // Kept now because `hr` is reused by the lookup below.
  const bool is_new = !Failed(hr);
  if (hr == directory::kObjectAlreadyExists) {
    Post(s, kSsoAccountExists);
    // Looked up by account name, since an existing account need not lie in the users container
    // where the create was tried.
    std::string dn;
    hr = FindAccount(s, dn);
    if (Failed(hr)) return FailStep(s, kSsoAccountFailed, hr, "cannot find the service account");
    Post(s, kSsoAccountFound);
    hr = DirectoryObject::Bind(PathTo(s, dn), credentials, account);
    if (Failed(hr)) return FailStep(s, kSsoAccountFailed, hr, "cannot bind " + dn);
    Post(s, kSsoAccountBound);
  } else if (Failed(hr)) {
    return FailStep(s, kSsoAccountFailed, hr, "cannot create the service account");
  }

  Post(s, kSsoAccountWriting);
  // A password the domain refuses stops here: reporting it would hand the
  // caller a password the account does not have.
  hr = account->SetPassword(password.text);
  if (Failed(hr)) return FailStep(s, kSsoAccountFailed, hr, "the domain refused the password");
  if (is_new) {
    account->Put("userPrincipalName",
                 {std::string(kServiceAccountName) + "@" + FieldText(s.domainName)});
  }
  account->Put("description", {kServiceAccountDescription});
  std::string control_text;
  std::uint32_t control = 0;
  if (!Failed(account->GetOne("userAccountControl", control_text))) {
    control = static_cast<std::uint32_t>(std::strtoul(control_text.c_str(), nullptr, 10));
    // For example, 546 (0x222) loses 0x2 and 0x20 and gains 0x10000, which makes 0x10200 or 66048.
    control = (control & ~(kAccountDisabled | kPasswordNotRequired)) | kPasswordNeverExpires;
    account->PutInteger("userAccountControl", control);
  }
  hr = account->SetInfo();
  if (Failed(hr)) return FailStep(s, kSsoAccountFailed, hr, "cannot write the service account");

  Post(s, kSsoAccountEnabling);
  // The flags are read anew after the write, and this time only the disabled bit is cleared, so
  // the other bits stay as the directory reports them.
  if (!Failed(account->GetOne("userAccountControl", control_text))) {
    control = static_cast<std::uint32_t>(std::strtoul(control_text.c_str(), nullptr, 10));
    account->PutInteger("userAccountControl", control & ~kAccountDisabled);
  }
  hr = account->SetInfo();
  if (Failed(hr)) return FailStep(s, kSsoAccountFailed, hr, "cannot enable the service account");

  SetField(settings->accountName, kServiceAccountName);
  SetField(settings->accountPassword, password.text);
  Post(s, kSsoAccountReady);
  return S_OK;
}

// Needs the account in place and keytabText filled in beforehand. The deployment settings come
// first because they name the attribute to write, and a settings file that is refused ends the
// step before the directory is asked.
std::int32_t StoreKeytabInDirectory(SsoSettings* settings) {
  if (!settings) return kErrorInvalidParameter;
  com::ApartmentScope apartment;
  const SsoSettings& s = *settings;
  SsoDeploymentSettings deployment;
  std::string error;
  const std::uint32_t code = ReadSettings(deployment, error);
  if (code) {
    SetErrorText(error);
    return FailStep(s, kSsoStoreFailed, com::HresultFromWin32(code), error);
  }
  std::string dn;
  HRESULT hr = FindAccount(s, dn);
  if (Failed(hr)) return FailStep(s, kSsoStoreFailed, hr, "cannot find the service account");
  Post(s, kSsoStoreFound);
  std::unique_ptr<DirectoryObject> account;
  hr = DirectoryObject::Bind(PathTo(s, dn), CredentialsOf(s), account);
  if (Failed(hr)) return FailStep(s, kSsoStoreFailed, hr, "cannot bind " + dn);
  Post(s, kSsoStoreBound);
  account->Put(deployment.keytab_attribute, {FieldText(s.keytabText)});
  hr = account->SetInfo();
  if (Failed(hr)) {
    return FailStep(s, kSsoStoreFailed, hr,
                    "cannot store the keytab text in " + deployment.keytab_attribute);
  }
  Post(s, kSsoStored);
  return S_OK;
}

// With null, finds the primary domain controller and fills its own settings from it; a caller's
// settings are used as they are, without that lookup or the host name check.
std::int32_t InstallSso(SsoSettings* caller_settings) {
  com::ApartmentScope apartment;
  SetErrorText({});
  std::unique_ptr<SsoSettings> own;
  SsoSettings* settings = caller_settings;
  if (!settings) {
    own = std::make_unique<SsoSettings>();
    own->progressMessage = kUserMessage;
    directory::DomainControllerInfo controller;
    if (directory::GetDcName({}, kLocatorFlags, controller) != 0) {
      SetErrorText("no primary domain controller found: " + directory::LocatorErrorText());
      return kErrorInvalidParameter;
    }
    std::string host, domain;
    if (!IsHostName(controller.name)) {
      SetErrorText("the domain controller's name " + controller.name + " is not a host name");
      return kErrorInvalidParameter;
    }
    if (!SplitControllerName(controller.name, host, domain)) {
      SetErrorText("the domain controller's name " + controller.name +
                   " holds no domain (no \".\")");
      return kErrorInvalidParameter;
    }
    std::string address = controller.address;
    while (!address.empty() && address.front() == '\\') address.erase(0, 1);
    SetField(own->serviceHost, host);
    SetField(own->domainName, domain);
    SetField(own->domainController, address);
    SetField(own->domainDn, DomainDn(domain));
    settings = own.get();
  }
  // Nothing is undone when a later step fails: the account stays, and the next run takes the
  // existing-account branch and sets its password again.
  std::int32_t result = CreateServiceAccount(settings);
  if (result == 0) result = MakeEncryptedKeytab(settings, ModuleFolder());
  if (result == 0) result = StoreKeytabInDirectory(settings);
  return result;
}

}  // namespace dirbind
