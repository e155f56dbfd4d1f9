#pragma once
// The directory schema extension: two attributes for a user's XMPP address
// and home server, added to the optional attributes of the user class.

#include <cstdint>
#include <memory>
#include <string>

#include "dirbind/dirbind.h"
#include "meetrix/platform/directory.h"

namespace dirbind {

using meetrix::platform::com::HRESULT;
using meetrix::platform::directory::DirectoryObject;

// Where and as whom one run binds.
struct Binding {
  meetrix::platform::directory::Credentials credentials;
  std::string server;  // empty: the configured directory

  static Binding From(const char* user, const char* password, const char* server);
  // False when the server holds "/" or "=", as no host name does: its path
  // would name another server, or none and so the configured directory.
  bool ServerUsable() const;
  std::string PathTo(std::string_view rest) const;
};

struct AttributeDefinition {
  const char* cn;
  const char* ldap_display_name;
  const char* attribute_id;
  const char* schema_id_guid;
  const char* attribute_syntax;
  int om_syntax;
  const char* description;
  bool single_valued;
  bool partial_set;
  bool indexed;
};

struct SchemaPlan {
  AttributeDefinition address;
  AttributeDefinition home_server;
};

// The presence server's two attributes.
const SchemaPlan& XmppSchemaPlan();

void PostProgress(const DirbindProgressSink* progress);

// Builds one attribute schema object, uncommitted, in the schema container.
HRESULT CreateAttributeSchema(const char* cn, const char* ldap_display_name,
                              const char* attribute_id, const char* schema_id_guid,
                              const char* attribute_syntax, int om_syntax, const char* description,
                              bool single_valued, bool partial_set, bool indexed,
                              std::unique_ptr<DirectoryObject>* out, const Binding& binding);

// Creates both attributes and, unless both were there already, adds them to
// the user class. Posts progress five times on a complete run.
HRESULT ExtendSchema(const SchemaPlan& plan, const Binding& binding,
                     const DirbindProgressSink* progress);

// Schema changes on the old domain controllers of one system version need a
// registry switch; the check of the running system is replaceable for tests.
using SystemCheck = bool (*)();
bool IsWindows2000();
void SetWindows2000Check(SystemCheck check);  // null restores the real check

struct SchemaUpdateState {
  enum class Kind { NothingToRestore, Absent, Value };
  Kind kind = Kind::NothingToRestore;
  std::uint32_t value = 0;
};
enum class SchemaUpdateRequest { Allow, Restore };
SchemaUpdateState SetSchemaUpdateAllowed(SchemaUpdateRequest request,
                                         const SchemaUpdateState& previous = {});

}  // namespace dirbind
