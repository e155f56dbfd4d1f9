#pragma once
// The exports of the dirbind library: an in-process component server for the
// directory user page, its registration, and the directory schema extension
// for the presence server's XMPP attributes. Results are HRESULTs (0 is
// success); text arguments are UTF-8.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "meetrix/platform/com.h"

extern "C" {

// Where progress goes instead of a window: `post` receives each message with
// its two parameters. A null sink receives nothing.
struct DirbindProgressSink {
  void* context;
  void (*post)(void* context, uint32_t message, uintptr_t wparam, intptr_t lparam);
};

// Progress message of the schema extension: wparam 1, lparam 0.
enum : uint32_t { kDirbindSchemaProgress = 0x0400 + 1 };

// The single sign-on set-up's record. Text is UTF-8 from malloc; the record
// owns it and frees it (secrets wiped first) when it ends. Out fields are
// replaced by the set-up, which frees what they held.
struct SsoSettings {
  const DirbindProgressSink* progressWindow;  // null: nobody listens
  uint32_t progressMessage;
  char* adminUser;  // with adminPassword: every bind as domain\user
  char* adminPassword;
  char* domainName;        // the domain's DNS name
  char* domainController;  // server part of every directory path
  char* domainDn;          // "DC=" parts
  char* serviceHost;       // host label of the principal and name server
  char* reserved;
  char* accountName;      // out
  char* accountPassword;  // out
  char* keytabText;       // out: the encrypted keytab as base64 text

#ifdef __cplusplus
  SsoSettings()
      : progressWindow(nullptr),
        progressMessage(0),
        adminUser(nullptr),
        adminPassword(nullptr),
        domainName(nullptr),
        domainController(nullptr),
        domainDn(nullptr),
        serviceHost(nullptr),
        reserved(nullptr),
        accountName(nullptr),
        accountPassword(nullptr),
        keytabText(nullptr) {}
  SsoSettings(const SsoSettings&) = delete;
  SsoSettings& operator=(const SsoSettings&) = delete;
  ~SsoSettings() {
    char** fields[] = {&keytabText, &accountPassword,  &accountName, &reserved,      &serviceHost,
                       &domainDn,   &domainController, &domainName,  &adminPassword, &adminUser};
    for (char** field : fields) {
      if (*field) {
        volatile char* p = *field;
        for (size_t i = 0, n = strlen(*field); i < n; ++i) p[i] = 0;
        free(*field);
        *field = nullptr;
      }
    }
  }
#endif
};

// Progress codes of the single sign-on set-up (wparam; lparam is the failing
// result or 0).
enum : uint32_t {
  kSsoAccountStarted = 200,
  kSsoUsersBindFailed = 201,
  kSsoUsersBound = 202,
  kSsoAccountFailed = 203,
  kSsoAccountExists = 204,
  kSsoAccountFound = 205,
  kSsoAccountBound = 206,
  kSsoAccountWriting = 207,
  kSsoAccountEnabling = 208,
  kSsoAccountReady = 209,
  kSsoStoreFailed = 303,
  kSsoStoreFound = 305,
  kSsoStoreBound = 307,
  kSsoStored = 309,
};

int32_t DllCanUnloadNow(void);
int32_t DllGetClassObject(const meetrix::platform::com::Guid* clsid,
                          const meetrix::platform::com::Guid* iid, void** out);
int32_t DllRegisterServer(void);
int32_t DllUnregisterServer(void);
// User, password and server may each be null: no user and password bind with
// the caller's own Kerberos credentials, no server uses the configured one.
int32_t ExtendXMPPSchema(const char* user, const char* password, const char* server,
                         const DirbindProgressSink* progress);

// Sets up single sign-on for the presence server: the service account, its
// keytab and the keytab text stored on the account. A null record finds the
// primary domain controller of the computer's domain and uses the caller's
// own Kerberos credentials. 0 on success, 87 when no controller is found,
// else the failing step's HRESULT or system error code.
int32_t InstallSSO(SsoSettings* settings);

// Why the last call on this thread failed, for people; never a secret.
const char* DirbindLastErrorText(void);

}  // extern "C"
