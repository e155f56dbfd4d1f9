#pragma once
// The exports of the dirbind library: an in-process component server for the
// directory user page, its registration, and the directory schema extension
// for the presence server's XMPP attributes. Results are HRESULTs (0 is
// success); text arguments are UTF-8.

#include <stdint.h>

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

int32_t DllCanUnloadNow(void);
int32_t DllGetClassObject(const meetrix::platform::com::Guid* clsid,
                          const meetrix::platform::com::Guid* iid, void** out);
int32_t DllRegisterServer(void);
int32_t DllUnregisterServer(void);
// User, password and server may each be null: no user and password bind with
// the caller's own Kerberos credentials, no server uses the configured one.
int32_t ExtendXMPPSchema(const char* user, const char* password, const char* server,
                         const DirbindProgressSink* progress);

}  // extern "C"
