/*
 * Adds a property page's class id to, or removes it from, the adminPropertyPages values of a
 * class's display specifier. Both operations find the system locale's container through the root
 * entry's configuration naming context, bind the specifier below it, read its values and look for
 * the class id in them. The change goes out as an Append or Delete of just the values concerned,
 * followed by SetInfo, so the entries of other pages stay. When there is nothing to change, they
 * answer S_FALSE and write nothing.
 */
#include "display_specifier.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dirbind {

namespace com = meetrix::platform::com;
namespace directory = meetrix::platform::directory;
using com::E_FAIL;
using com::E_INVALIDARG;
using com::E_POINTER;
using com::Failed;
using com::S_FALSE;
using com::S_OK;

namespace {

constexpr char kAdminPropertyPages[] = "adminPropertyPages";

// posix is the language and territory without encoding or modifier, the form SystemDefaultLocaleId
// compares; id in hexadecimal names the locale's container.
struct LocaleEntry {
  const char* posix;
  std::uint32_t id;
};

// The locales the directory ships display specifiers for.
constexpr LocaleEntry kLocales[] = {
    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"de_DE", 0x0407}, {"de_AT", 0x0C07}, {"de_CH", 0x0807},
    {"fr_FR", 0x040C}, {"fr_CA", 0x0C0C}, {"es_ES", 0x0C0A}, {"it_IT", 0x0410}, {"nl_NL", 0x0413},
    {"pt_BR", 0x0416}, {"pt_PT", 0x0816}, {"sv_SE", 0x041D}, {"da_DK", 0x0406}, {"fi_FI", 0x040B},
    {"nb_NO", 0x0414}, {"pl_PL", 0x0415}, {"cs_CZ", 0x0405}, {"hu_HU", 0x040E}, {"ru_RU", 0x0419},
    {"tr_TR", 0x041F}, {"el_GR", 0x0408}, {"ja_JP", 0x0411}, {"ko_KR", 0x0412}, {"zh_CN", 0x0804},
    {"zh_TW", 0x0404}, {"he_IL", 0x040D}, {"ar_SA", 0x0401},
};

// Touches ASCII letters only, whatever the process locale is; the bytes of other UTF-8 characters
// pass unchanged.
std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}

// Only the value is converted, so the needle must already be in upper case.
bool ContainsNoCase(const std::string& value, const std::string& upper_needle) {
  return UpperAscii(value).find(upper_needle) != std::string::npos;
}

// Starts with locale id 0, which makes the container lookup choose the system default. Class
// "user" leads to the object "CN=user-Display".
HRESULT BindUserDisplaySpecifier(const std::string& class_name,
                                 std::unique_ptr<DirectoryObject>& specifier) {
  std::uint32_t locale_id = 0;
  std::unique_ptr<DirectoryObject> container;
  HRESULT hr = OpenDisplaySpecifierContainer(&locale_id, &container);
  if (Failed(hr)) return hr;
  return BindDisplaySpecifier(container.get(), class_name + "-Display", &specifier);
}

// The attribute's values; an attribute with no values is an empty list.
HRESULT ReadPages(const DirectoryObject& specifier, std::vector<std::string>& values) {
  const HRESULT hr = specifier.Get(kAdminPropertyPages, values);
  if (hr == directory::kPropertyNotFound) {
    // Turned into success so that a class without pages can still get its first one.
    values.clear();
    return S_OK;
  }
  return hr;
}

}  // namespace

// The first variable that is set and not empty decides, even if its locale turns out to be
// unknown. No locale at all, "C", "POSIX" and names such as "C.UTF-8" count as US English.
std::uint32_t SystemDefaultLocaleId() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) {
      name = value;
      break;
    }
  }
  if (!name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0 ||
      std::strncmp(name, "C.", 2) == 0) {
    return 0x0409;
  }
  // "de_AT.UTF-8" is cut to "de_AT", which the table maps to 0x0C07.
  const std::string_view language(name, std::strcspn(name, ".@"));
  for (const auto& entry : kLocales) {
    if (language == entry.posix) return entry.id;
  }
  return 0;
}

bool IsSupportedLocale(std::uint32_t locale_id) {
  return std::any_of(std::begin(kLocales), std::end(kLocales),
                     [&](const LocaleEntry& e) { return e.id == locale_id; });
}

// The id is written in lower-case hexadecimal without leading zeros: 0x0409 gives "cn=409" and
// 0x0C07 gives "cn=c07".
std::string DisplaySpecifierContainerPath(std::uint32_t locale_id,
                                          const std::string& configuration_context) {
  char id[16];
  std::snprintf(id, sizeof id, "%x", locale_id);
  return "LDAP://cn=" + std::string(id) + ",cn=DisplaySpecifiers," + configuration_context;
}

// The default chosen for an id of 0 is written back to the caller, even if a later step fails.
HRESULT OpenDisplaySpecifierContainer(std::uint32_t* locale_id,
                                      std::unique_ptr<DirectoryObject>* container) {
  if (!locale_id || !container) return E_POINTER;
  if (*locale_id == 0) *locale_id = SystemDefaultLocaleId();
  if (*locale_id == 0) return E_FAIL;
  // Can only reject an id the caller chose, since the defaults all come from the table.
  if (!IsSupportedLocale(*locale_id)) return E_INVALIDARG;

  const directory::Credentials own;
  std::unique_ptr<DirectoryObject> root;
  HRESULT hr = DirectoryObject::Bind("LDAP://rootDSE", own, root);
  if (Failed(hr)) return hr;
  std::string configuration;
  hr = root->GetOne("configurationNamingContext", configuration);
  if (Failed(hr)) return hr;
  hr = DirectoryObject::Bind(DisplaySpecifierContainerPath(*locale_id, configuration), own,
                             *container);
  if (Failed(hr)) container->reset();
  return hr;
}

HRESULT BindDisplaySpecifier(const DirectoryObject* container, const std::string& name,
                             std::unique_ptr<DirectoryObject>* out) {
  if (!out) return E_POINTER;
  // Emptied before the container is checked, so an object from an earlier call is not mistaken for
  // this result.
  out->reset();
  if (!container) return E_POINTER;
  return container->GetObject("displaySpecifier", "CN=" + name, *out);
}

// "7,{...}" gives 7, " -3,x" gives -3 and ",{...}" gives 0. Reading stops at the first character
// that is not a digit.
long long AdminPageOrder(const std::string& value) {
  const std::string number = value.substr(0, value.find(','));
  size_t i = 0;
  while (i < number.size() && (number[i] == ' ' || number[i] == '\t')) ++i;
  bool negative = false;
  if (i < number.size() && (number[i] == '+' || number[i] == '-')) negative = number[i++] == '-';
  long long order = 0;
  for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
    // Keeps the next step within range: twenty nines stop after eighteen digits. The largest
    // possible result also leaves room for the + 1 in AddAdminPropertyPage.
    if (order > (LLONG_MAX - 9) / 10) break;  // far beyond any real order
    order = order * 10 + (number[i] - '0');
  }
  return negative ? -order : order;
}

HRESULT AddAdminPropertyPage(const std::string& class_name, const Guid& clsid) {
  std::unique_ptr<DirectoryObject> specifier;
  HRESULT hr = BindUserDisplaySpecifier(class_name, specifier);
  if (Failed(hr)) return hr;
  const std::string clsid_text = com::GuidToString(clsid);
  std::vector<std::string> values;
  hr = ReadPages(*specifier, values);
  if (Failed(hr)) return hr;

  // Starting at 0 gives the first page number 1, also when the existing numbers are all negative.
  long long largest = 0;
  for (const auto& value : values) {
    if (ContainsNoCase(value, clsid_text)) return S_FALSE;
    largest = std::max(largest, AdminPageOrder(value));
  }
  // With pages numbered 1 and 5 the new value starts with "6,".
  specifier->PutEx(directory::PutOperation::Append, kAdminPropertyPages,
                   {std::to_string(largest + 1) + "," + clsid_text});
  return specifier->SetInfo();
}

HRESULT RemoveAdminPropertyPage(const std::string& class_name, const Guid& clsid) {
  std::unique_ptr<DirectoryObject> specifier;
  HRESULT hr = BindUserDisplaySpecifier(class_name, specifier);
  if (Failed(hr)) return hr;
  const std::string clsid_text = com::GuidToString(clsid);
  std::vector<std::string> values;
  hr = ReadPages(*specifier, values);
  if (Failed(hr)) return hr;

  std::vector<std::string> matches;
  for (const auto& value : values) {
    // Keeps the value as stored, not in upper case, because Delete has to name existing values.
    // Duplicate entries for the class id are all collected and go together.
    if (ContainsNoCase(value, clsid_text)) matches.push_back(value);
  }
  if (matches.empty()) return S_FALSE;
  specifier->PutEx(directory::PutOperation::Delete, kAdminPropertyPages, std::move(matches));
  return specifier->SetInfo();
}

}  // namespace dirbind
