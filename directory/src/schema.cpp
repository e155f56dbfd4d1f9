/*
 * Adds two attributes to a directory's schema and lists them as optional on the user class.
 * ExtendSchema drives the run: for each attribute CreateAttributeSchema builds an object that is
 * not yet written, SetInfo commits it, and AddToUserClass then links what the class lacks. The
 * binds use the caller's Binding and find the schema's place through rootDSE. Separately,
 * SetSchemaUpdateAllowed turns on a registry switch on one system version and returns the state
 * that a later Restore call needs; ExtendSchema does not call it.
 */
#include "schema.h"

#include <algorithm>
#include <atomic>

#include "meetrix/platform/registry.h"

namespace dirbind {

namespace com = meetrix::platform::com;
namespace directory = meetrix::platform::directory;
namespace registry = meetrix::platform::registry;
using com::E_INVALIDARG;
using com::E_POINTER;
using com::Failed;
using com::S_OK;

namespace {

constexpr char kParametersKey[] =
    "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\NTDS\\Parameters";
constexpr char kSchemaUpdateAllowed[] = "Schema Update Allowed";

// No Linux host is that system; tests put their own check in.
bool NeverWindows2000() {
  return false;
}
std::atomic<SystemCheck> g_windows2000_check{&NeverWindows2000};

// Asks rootDSE for the schema's distinguished name instead of building it, as that name differs
// from one forest to the next.
HRESULT BindSchemaContainer(const Binding& binding, std::unique_ptr<DirectoryObject>& container) {
  // Checked before the first bind, so a server text that would change the path is turned away
  // before the credentials are used.
  if (!binding.ServerUsable()) return directory::kBadPathName;
  std::unique_ptr<DirectoryObject> root;
  HRESULT hr = DirectoryObject::Bind(binding.PathTo("rootDSE"), binding.credentials, root);
  if (Failed(hr)) return hr;
  std::string naming_context;
  hr = root->GetOne("schemaNamingContext", naming_context);
  if (Failed(hr)) return hr;
  return DirectoryObject::Bind(binding.PathTo(naming_context), binding.credentials, container);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // This form of std::equal takes both ends and so compares lengths too: a prefix does not count
  // as equal. Only ASCII letters are folded.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return fold(x) == fold(y);
  });
}

// Adds the two attributes to the user class's optional attributes (only the
// ones it lacks) and asks the schema master to reload.
HRESULT AddToUserClass(const SchemaPlan& plan, const Binding& binding) {
  if (!binding.ServerUsable()) return directory::kBadPathName;
  std::unique_ptr<DirectoryObject> root;
  HRESULT hr = DirectoryObject::Bind(binding.PathTo("rootDSE"), binding.credentials, root);
  if (Failed(hr)) return hr;
  std::string naming_context;
  hr = root->GetOne("schemaNamingContext", naming_context);
  if (Failed(hr)) return hr;
  std::unique_ptr<DirectoryObject> user_class;
  hr = DirectoryObject::Bind(binding.PathTo("CN=User," + naming_context), binding.credentials,
                             user_class);
  if (Failed(hr)) return hr;

  std::vector<std::string> present;
  hr = user_class->Get("mayContain", present);
  // A missing property counts as an empty list, so both attributes are then added. Another failure
  // stops here, because the list is unknown and values already there could be appended again.
  if (Failed(hr) && hr != directory::kPropertyNotFound) return hr;
  std::vector<std::string> missing;
  // The directory may answer with attribute names where OIDs were written.
  for (const AttributeDefinition* a : {&plan.address, &plan.home_server}) {
    const bool there = std::any_of(present.begin(), present.end(), [&](const std::string& v) {
      return EqualsNoCase(v, a->attribute_id) ||
             (a->ldap_display_name && EqualsNoCase(v, a->ldap_display_name));
    });
    // Writes the OID, which CreateAttributeSchema has already required to be non-null, while the
    // display name may be null.
    if (!there) missing.emplace_back(a->attribute_id);
  }
  if (!missing.empty()) {
    user_class->PutEx(directory::PutOperation::Append, "mayContain", std::move(missing));
    hr = user_class->SetInfo();
    if (Failed(hr)) return hr;
  }

  // The refresh is a courtesy: the schema master reloads on its own later.
  root->PutInteger("schemaUpdateNow", 1);
  root->SetInfo();
  return S_OK;
}

}  // namespace

Binding Binding::From(const char* user, const char* password, const char* server) {
  Binding binding;
  if (user) binding.credentials.user = user;
  if (password) binding.credentials.password = password;
  if (server) binding.server = server;
  return binding;
}

bool Binding::ServerUsable() const {
  return server.find_first_of("/=") == std::string::npos;
}

std::string Binding::PathTo(std::string_view rest) const {
  return directory::MakePath(server, rest);
}

const SchemaPlan& XmppSchemaPlan() {
  // Filled by position, and the last three values are all bool: single_valued, partial_set,
  // indexed. A swapped pair would still compile. Only the address is indexed.
  static const SchemaPlan plan = {
      {"bruvik-XMPP-UserAddress", "xmppUserAddress", "1.3.6.1.4.1.47391.1.1.1",
       "{A49C3A11-3816-4BC0-923B-6FDFC0D5A3C9}", "2.5.5.12", 64, "IM Address", true, true, true},
      {"bruvik-XMPP-UserHomeServer", "xmppUserHomeServer", "1.3.6.1.4.1.47391.1.1.2",
       "{814F68B4-1CAE-43C4-B9A2-C0B8DB447976}", "2.5.5.12", 64, "IM Home Server", true, true,
       false},
  };
  return plan;
}

void PostProgress(const DirbindProgressSink* progress) {
  if (progress && progress->post) progress->post(progress->context, kDirbindSchemaProgress, 1, 0);
}

HRESULT CreateAttributeSchema(const char* cn, const char* ldap_display_name,
                              const char* attribute_id, const char* schema_id_guid,
                              const char* attribute_syntax, int om_syntax, const char* description,
                              bool single_valued, bool partial_set, bool indexed,
                              std::unique_ptr<DirectoryObject>* out, const Binding& binding) {
  if (!out) return E_POINTER;
  // Emptied before the other arguments are checked, so after a failure the caller does not find an
  // object from an earlier call here.
  out->reset();
  // These four are required; a null display name, GUID or description just leaves its properties
  // out.
  if (!cn || !attribute_id || !attribute_syntax || om_syntax == 0) return E_INVALIDARG;

  std::unique_ptr<DirectoryObject> container;
  HRESULT hr = BindSchemaContainer(binding, container);
  if (Failed(hr)) return hr;
  std::unique_ptr<DirectoryObject> attribute;
  hr = container->Create("attributeSchema", std::string("CN=") + cn, attribute);
  if (Failed(hr)) return hr;

  attribute->Put("cn", {cn});
  if (ldap_display_name) {
    attribute->Put("lDAPDisplayName", {ldap_display_name});
    attribute->Put("adminDescription", {ldap_display_name});
  }
  attribute->Put("attributeID", {attribute_id});
  if (schema_id_guid) {
    com::Guid guid;
    hr = com::GuidFromString(schema_id_guid, guid);
    // A malformed GUID text ends the call before anything is committed; the half-filled object is
    // dropped with `attribute`.
    if (Failed(hr)) return hr;
    attribute->Put("schemaIDGUID", {com::GuidBytes(guid)});
  }
  attribute->Put("attributeSyntax", {attribute_syntax});
  attribute->PutInteger("oMSyntax", om_syntax);
  attribute->PutInteger("searchFlags", indexed ? 1 : 0);
  attribute->PutBoolean("isSingleValued", single_valued);
  attribute->PutBoolean("isMemberOfPartialAttributeSet", partial_set);
  if (description) attribute->Put("description", {description});
  *out = std::move(attribute);
  return S_OK;
}

HRESULT ExtendSchema(const SchemaPlan& plan, const Binding& binding,
                     const DirbindProgressSink* progress) {
  bool existed[2] = {false, false};
  const AttributeDefinition* attributes[2] = {&plan.address, &plan.home_server};
  // Posts twice for each attribute and once more after the loop, which makes five on a complete
  // run; attributes that already exist count the same way. The creating step posts before its
  // result is checked, so a failure there still moves the progress on.
  for (int i = 0; i < 2; ++i) {
    const AttributeDefinition& a = *attributes[i];
    std::unique_ptr<DirectoryObject> object;
    HRESULT hr = CreateAttributeSchema(a.cn, a.ldap_display_name, a.attribute_id, a.schema_id_guid,
                                       a.attribute_syntax, a.om_syntax, a.description,
                                       a.single_valued, a.partial_set, a.indexed, &object, binding);
    PostProgress(progress);
    if (Failed(hr)) return hr;
    hr = object->SetInfo();
    // An attribute left by an earlier run is no failure: the loop goes on, and the flag helps
    // decide below whether the user class is visited.
    existed[i] = hr == directory::kObjectAlreadyExists;
    PostProgress(progress);
    if (Failed(hr) && !existed[i]) return hr;
  }
  // A schema half extended by an earlier run still gets its class entries;
  // only a fully extended one is left alone.
  if (!(existed[0] && existed[1])) {
    const HRESULT hr = AddToUserClass(plan, binding);
    if (Failed(hr)) return hr;
  }
  PostProgress(progress);
  return S_OK;
}

bool IsWindows2000() {
  return g_windows2000_check.load()();
}

void SetWindows2000Check(SystemCheck check) {
  g_windows2000_check.store(check ? check : &NeverWindows2000);
}

SchemaUpdateState SetSchemaUpdateAllowed(SchemaUpdateRequest request,
                                         const SchemaUpdateState& previous) {
  // On other systems the registry is not touched and the answer is NothingToRestore.
  if (!IsWindows2000()) return {};
  try {
    const registry::Key key = registry::Key::Create(kParametersKey);
    // Allow returns what Restore must be given later. A DWORD of 0 yields Value with 0 and is set
    // to 1, and Restore writes the 0 back; a missing value yields Absent, and Restore deletes it;
    // a 1 already there yields NothingToRestore and stays.
    if (request == SchemaUpdateRequest::Allow) {
      const auto value = key.Get(kSchemaUpdateAllowed);
      const bool readable = value && value->type == registry::ValueType::Dword;
      if (readable && value->number == 1) return {};
      SchemaUpdateState state;
      state.kind = readable ? SchemaUpdateState::Kind::Value : SchemaUpdateState::Kind::Absent;
      state.value = readable ? static_cast<std::uint32_t>(value->number) : 0;
      key.Set(kSchemaUpdateAllowed, registry::Value::Dword(1));
      return state;
    }
    if (previous.kind == SchemaUpdateState::Kind::Absent) {
      key.DeleteValue(kSchemaUpdateAllowed);
    } else if (previous.kind == SchemaUpdateState::Kind::Value) {
      key.Set(kSchemaUpdateAllowed, registry::Value::Dword(previous.value));
    }
  } catch (const std::exception&) {
    // A key that cannot be opened or written leaves nothing to put back.
  }
  return {};
}

}  // namespace dirbind
