/*
 * Connects a program's EPS and print resource objects with the library in both directions. A
 * factory registers the object with a set of callbacks and answers with a container; the library
 * calls the program through those callbacks and ends the object's life through the release
 * callback. The client wrappers go the other way and call the library through a procedure table
 * looked up for their container. Exceptions are stopped at the callbacks: those of the EPS client
 * return them as errors, while the resource callbacks and both releases run behind the reporting
 * barrier.
 */
#include "meetrix/client/print.h"

#include "meetrix/client/barrier.h"
#include "meetrix/client/base_tables.h"
#include "meetrix/client/errors.h"
#include "meetrix/client/port.h"
#include "wrap_support.h"

namespace KLU_T_MT {

using graphics_detail::Check;

VRXNewOPITable g_VRXNewOPITable;
VRXOPITable g_VRXOPITable;
VRXNewEPSClientTable g_VRXNewEPSClientTable;
VRXPrintMarksTable g_VRXPrintMarksTable;
VRXPrintInfoTable g_VRXPrintInfoTable;
VRXNewPrintPSResInfoTable g_VRXNewPrintPSResInfoTable;
VRXPrintSessionTable g_VRXPrintSessionTable;
VRXPrintParamsFactoryTable g_VRXPrintParamsFactoryTable;
VRXPPDFactoryTable g_VRXPPDFactoryTable;
VRXPrintRecordTable g_VRXPrintRecordTable;
VRXTrapRecorderPortTable g_VRXTrapRecorderPortTable;
VRXPrintTrapPreviewerTable g_VRXPrintTrapPreviewerTable;

// The lists are constant-initialised so that g_terminates_joined can use them at program start,
// whatever the order of the other initialisers. Each is sized by the name table its Load function
// reads.
constinit KLUVTabListGeneric g_VRXEPSContainerList{vrx_names::kEPSContainer.count};
constinit KLUVTabListGeneric g_VRXPrintDeviceControllerList{
    vrx_names::kPrintDeviceController.count};
constinit KLUVTabListGeneric g_VRXPrintPSResInfoList{vrx_names::kPrintPSResInfo.count};

int32_t LoadVRXEPSContainerVTab(KLUContainer container, int32_t optional, KLUProcAddr* procedures) {
  return KLUFillVTab<vrx_names::kEPSContainer>(container, optional, procedures);
}
int32_t LoadVRXPrintDeviceControllerVTab(KLUContainer container, int32_t optional,
                                         KLUProcAddr* procedures) {
  return KLUFillVTab<vrx_names::kPrintDeviceController>(container, optional, procedures);
}
int32_t LoadVRXPrintPSResInfoVTab(KLUContainer container, int32_t optional,
                                  KLUProcAddr* procedures) {
  return KLUFillVTab<vrx_names::kPrintPSResInfo>(container, optional, procedures);
}

// Passes the EPS list and its KLUStaticOrder value to the base class. The object is the static
// inside Get, so it is built once, by the first call.
CVRXEPSClientTerminate::CVRXEPSClientTerminate()
    : KLUVTabListTerminate(g_VRXEPSContainerList, true, KLUStaticOrder::kVRXEPSContainer) {}
CVRXEPSClientTerminate& CVRXEPSClientTerminate::Get() {
  static CVRXEPSClientTerminate terminate;
  return terminate;
}
CVRXPrintDeviceControllerTerminate::CVRXPrintDeviceControllerTerminate()
    : KLUVTabListTerminate(g_VRXPrintDeviceControllerList, true,
                           KLUStaticOrder::kVRXPrintDeviceController) {}
CVRXPrintDeviceControllerTerminate& CVRXPrintDeviceControllerTerminate::Get() {
  static CVRXPrintDeviceControllerTerminate terminate;
  return terminate;
}
CVRXPrintPSResInfoClientTerminate::CVRXPrintPSResInfoClientTerminate()
    : KLUVTabListTerminate(g_VRXPrintPSResInfoList, true, KLUStaticOrder::kVRXPrintPSResInfo) {}
CVRXPrintPSResInfoClientTerminate& CVRXPrintPSResInfoClientTerminate::Get() {
  static CVRXPrintPSResInfoClientTerminate terminate;
  return terminate;
}

namespace {

// Joined to the terminate list at program start, so the client's stop
// cleans the caches.
[[maybe_unused]] const bool g_terminates_joined = [] {
  // Calling Get constructs each static object, which is the whole purpose here; the bool's value
  // carries no information.
  CVRXEPSClientTerminate::Get();
  CVRXPrintDeviceControllerTerminate::Get();
  CVRXPrintPSResInfoClientTerminate::Get();
  return true;
}();

// Dereferences without a test, so each callback checks client first. The cast is right because
// NewEPSClient registers the pointer as exactly this type, also when the object is of a derived
// class.
ClientVRXEPSContainer& EPS(void* client) {
  return *static_cast<ClientVRXEPSContainer*>(client);
}

// The EPS client's callbacks: every failure becomes the library's error.

KLUError EPSGetType(void* client, int32_t* out) {
  return KLUErrorBarrier([&] {
    // The exception thrown for a null argument does not leave the callback, since the barrier
    // turns it into the returned error. The output is written only after the program has answered,
    // so a failing call leaves it as it was.
    if (!client || !out) ThrowKLUErrorNamed("client getType bad params");
    *out = EPS(client).Type();
  });
}

KLUError EPSPlayArtwork(void* client, KLUContainer port) {
  return KLUErrorBarrier([&] {
    if (!client) ThrowKLUErrorNamed("client playEPS failed");
    // The temporary CVRXPort takes its own reference and releases it after the call, so the
    // library's port is only borrowed. A false answer gives the same error as a null client, and
    // the library cannot tell the two apart.
    if (!EPS(client).PlayArtwork(CVRXPort(port))) ThrowKLUErrorNamed("client playEPS failed");
  });
}

KLUError EPSExamineArtwork(void* client, int32_t* out) {
  return KLUErrorBarrier([&] {
    if (!client || !out) ThrowKLUErrorNamed("client ExamineArtwork bad params");
    *out = EPS(client).ExamineArtwork() ? 1 : 0;
  });
}

KLUError EPSGetInjectionType(void* client, int32_t* out) {
  return KLUErrorBarrier([&] {
    if (!client || !out) ThrowKLUErrorNamed("client GetInjectionType bad params");
    *out = EPS(client).GetInjectionType();
  });
}

KLUError EPSGetResourceServer(void* client, KLUContainer* out) {
  return KLUErrorBarrier([&] {
    // HandOver passes the container out of the temporary wrapper, which is destroyed at the end of
    // this statement.
    if (!client || !out) ThrowKLUErrorNamed("client GetEPSResourceServer bad params");
    *out = EPS(client).GetEPSResourceServer().HandOver();
  });
}

KLUError EPSGetOPI(void* client, KLUContainer* out) {
  return KLUErrorBarrier([&] {
    if (!client || !out) ThrowKLUErrorNamed("client GetOPI bad params");
    // Handed over like the resource server, so the object outlives the
    // wrapper even when the program keeps no reference of its own.
    *out = EPS(client).GetOPI().HandOver();
  });
}

KLUError EPSGetFontPSStream(void* client, int32_t value, KLUContainer* out) {
  return KLUErrorBarrier([&] {
    // A value of 0 is refused just like a null pointer, so the program's method is not called with
    // it.
    if (!client || !value || !out) ThrowKLUErrorNamed("client GetFontPSStream bad params");
    // Declared outside the block so that it outlasts the stream wrapper. It is filled while the
    // wrapper still lives, and HandOver runs after the wrapper is gone. A stream without a
    // container leaves it empty.
    TKLUContainerHolder held;
    {
      const CKLUSimpleStream stream = EPS(client).GetFontPSStream(value);
      if (stream.Container()) held = TKLUContainerHolder(stream.Container());
    }
    *out = held.HandOver();
  });
}

KLUError EPSInjectContent(void* client, KLUContainer stream, int32_t value) {
  return KLUErrorBarrier([&] {
    // Here too 0 counts as a missing argument, along with a null client or stream.
    if (!client || !stream || !value) ThrowKLUErrorNamed("client InjectEPSContent bad params");
    CKLUSimpleStream wrapped(stream);
    EPS(client).InjectEPSContent(wrapped, value);
  });
}

KLUError EPSPlayEPS(void* client, KLUContainer port) {
  return KLUErrorBarrier([&] {
    if (!client) ThrowKLUErrorNamed("client playEPS failed");
    // This constructor throws for a port without the GState table, and the barrier returns that as
    // the error. The conversion from a CVRXPort would give an empty port instead.
    if (!EPS(client).PlayEPS(CVRXGStatePort(port))) ThrowKLUErrorNamed("client playEPS failed");
  });
}

void EPSRelease(void* client) {
  // The library calls this when it is done with the object, which therefore must come from new and
  // must not be deleted by the program. The destructor runs behind the barrier as well.
  KLUReportBarrierVoid([&] { delete static_cast<ClientVRXEPSContainer*>(client); });
}

// The resource-information client's callbacks: the program's object is
// called behind the reporting barrier.
template <auto Method, typename... A>
void ResourceForward(void* client, A... args) {
  // Method is a template argument, so each instance is a plain function the library can call: with
  // FontNeeded and two values it takes the client and those two values. A null client is ignored
  // without an error.
  KLUReportBarrierVoid([&] {
    if (client) (static_cast<ClientVRXPrintPSResInfo*>(client)->*Method)(args...);
  });
}

void ResourceColorsUsed(void* client, uint8_t* cyan, uint8_t* magenta, uint8_t* yellow,
                        uint8_t* black) {
  KLUReportBarrierVoid([&] {
    if (!client) return;
    // The program writes to local bytes, so it gets four valid pointers even when the library
    // leaves some of its own null. If the program throws, the library's outputs stay untouched.
    uint8_t used[4] = {};
    static_cast<ClientVRXPrintPSResInfo*>(client)->ProcessColorsUsed(&used[0], &used[1], &used[2],
                                                                     &used[3]);
    uint8_t* outputs[4] = {cyan, magenta, yellow, black};
    // Each byte is reduced to 0 or 1: answers of 0, 5, 0, 255 become 0, 1, 0, 1. Null outputs are
    // skipped.
    for (int i = 0; i < 4; ++i)
      if (outputs[i]) *outputs[i] = used[i] != 0 ? 1 : 0;
  });
}

void ResourceRelease(void* client) {
  KLUReportBarrierVoid([&] { delete static_cast<ClientVRXPrintPSResInfo*>(client); });
}

// The library's answer, or the program's object freed when there is none.
template <typename Client>
KLUContainer Registered(Client* client, KLUContainer container) {
  // Keeps the ownership rule of both registrations: with a container the library owns the client
  // and frees it through the release callback, without one it is freed here. Either way the caller
  // must not delete it.
  if (!container) delete client;
  return container;
}

}  // namespace

std::atomic<const VRXNewOPIProcs*> CVRXNewOPI::s_procs{nullptr};
std::atomic<const VRXNewEPSClientProcs*> CVRXNewEPSClient::s_procs{nullptr};
std::atomic<const VRXNewPrintPSResInfoProcs*> CVRXNewPrintPSResInfo::s_procs{nullptr};

bool CVRXNewOPI::Init() {
  // The table is fetched anew for each creation, so s_procs holds the latest answer of Get.
  s_procs = g_VRXNewOPITable.Get();
  return s_procs != nullptr;
}

KLUContainer CVRXNewOPI::NewOPIV4(VRXPrintValue a, VRXPrintValue b, bool flag) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(s_procs.load()->NewOPIV4(&out, a, b, flag ? 1 : 0));
  return out;
}

KLUContainer CVRXNewOPI::NewOPI(VRXPrintValue a, bool flag) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(s_procs.load()->NewOPI(&out, a, flag ? 1 : 0));
  return out;
}

CVRXOPI::CVRXOPI(KLUContainer container) {
  // A null container is accepted and leaves the wrapper empty, which lets CVRXEPSClient::GetOPI
  // pass on its result without a test.
  if (!container) return;
  m_container = TKLUContainerHolder(container);
  m_procs = g_VRXOPITable.Get();
}

bool CVRXNewEPSClient::Init() {
  s_procs = g_VRXNewEPSClientTable.Get();
  return s_procs != nullptr;
}

KLUContainer CVRXNewEPSClient::NewEPSClient(ClientVRXEPSContainer* client) {
  if (!Init()) return Registered(client, nullptr);
  // The callbacks must stand in the order of the library's parameters. Several share a signature,
  // such as EPSGetType, EPSGetInjectionType and EPSExamineArtwork, or EPSPlayArtwork and
  // EPSPlayEPS, so the compiler would not notice a swap.
  return Registered(client, s_procs.load()->NewEPSClient(
                                client, &EPSGetType, &EPSPlayArtwork, &EPSGetInjectionType,
                                &EPSGetResourceServer, &EPSGetOPI, &EPSGetFontPSStream,
                                &EPSInjectContent, &EPSPlayEPS, &EPSExamineArtwork, &EPSRelease));
}

bool CVRXNewPrintPSResInfo::Init() {
  s_procs = g_VRXNewPrintPSResInfoTable.Get();
  return s_procs != nullptr;
}

KLUContainer CVRXNewPrintPSResInfo::NewPrintPSResInfoClient(ClientVRXPrintPSResInfo* client) {
  if (!Init()) return Registered(client, nullptr);
  using C = ClientVRXPrintPSResInfo;
  using V = VRXPrintValue;
  // The order matters here too: FontNeeded and FontSupplied have the same type, as do the two Proc
  // callbacks and the five colour callbacks, so an exchange would compile and reach the wrong
  // method.
  return Registered(
      client,
      s_procs.load()->NewPrintPSResInfoClient(
          client, &ResourceForward<&C::FontNeeded, V, V>, &ResourceForward<&C::FontSupplied, V, V>,
          &ResourceForward<&C::ProcNeeded, V, V, V, V>,
          &ResourceForward<&C::ProcSupplied, V, V, V, V>, &ResourceForward<&C::Ink, V, V, V>,
          &ResourceForward<&C::NInk, V, V, V>, &ResourceForward<&C::RGBColor, V, V, V>,
          &ResourceForward<&C::CMYKCustomColor, V, V, V>,
          &ResourceForward<&C::CMYKProcessColor, V, V, V>, &ResourceColorsUsed, &ResourceRelease));
}

// The base class is initialised first, so m_container can already be used for the lookup. If the
// lookup throws, the base is destroyed normally and its holder cleans up.
CVRXPrintPSResInfoClient::CVRXPrintPSResInfoClient(KLUContainer container)
    : TKLUContainerBase(TKLUContainerHolder(container)),
      m_procs(reinterpret_cast<const VRXPrintPSResInfoProcs*>(FindProcTableOrThrow(
          g_VRXPrintPSResInfoList, m_container.Get(), &LoadVRXPrintPSResInfoVTab))) {}

// Registers the program's object first and then wraps the container. The object belongs to the
// registration from that moment, and if it fails, the client is already deleted when the other
// constructor sees the null container.
CVRXPrintPSResInfoClient::CVRXPrintPSResInfoClient(ClientVRXPrintPSResInfo* client)
    : CVRXPrintPSResInfoClient(CVRXNewPrintPSResInfo::NewPrintPSResInfoClient(client)) {}

const VRXPrintPSResInfoProcs& CVRXPrintPSResInfoClient::Procs() const {
  // A default-constructed wrapper has no table, so any call on it ends in this exception and not
  // in a null dereference.
  if (!m_procs) ThrowKLUErrorNamed("invalid container");
  return *m_procs;
}

void CVRXPrintPSResInfoClient::FontNeeded(VRXPrintValue a, VRXPrintValue b) const {
  Procs().FontNeeded(Container(), a, b);
}
void CVRXPrintPSResInfoClient::FontSupplied(VRXPrintValue a, VRXPrintValue b) const {
  Procs().FontSupplied(Container(), a, b);
}
void CVRXPrintPSResInfoClient::ProcNeeded(VRXPrintValue a, VRXPrintValue b, VRXPrintValue c,
                                          VRXPrintValue d) const {
  Procs().ProcNeeded(Container(), a, b, c, d);
}
void CVRXPrintPSResInfoClient::ProcSupplied(VRXPrintValue a, VRXPrintValue b, VRXPrintValue c,
                                            VRXPrintValue d) const {
  Procs().ProcSupplied(Container(), a, b, c, d);
}
void CVRXPrintPSResInfoClient::Ink(VRXPrintValue a, VRXPrintValue b, VRXPrintValue c) const {
  Procs().Ink(Container(), a, b, c);
}
void CVRXPrintPSResInfoClient::NInk(VRXPrintValue a, VRXPrintValue b, VRXPrintValue c) const {
  Procs().NInk(Container(), a, b, c);
}
void CVRXPrintPSResInfoClient::RGBColor(VRXPrintValue a, VRXPrintValue b, VRXPrintValue c) const {
  Procs().RGBColor(Container(), a, b, c);
}
void CVRXPrintPSResInfoClient::CMYKCustomColor(VRXPrintValue a, VRXPrintValue b,
                                               VRXPrintValue c) const {
  Procs().CMYKCustomColor(Container(), a, b, c);
}
void CVRXPrintPSResInfoClient::CMYKProcessColor(VRXPrintValue a, VRXPrintValue b,
                                                VRXPrintValue c) const {
  Procs().CMYKProcessColor(Container(), a, b, c);
}

void CVRXPrintPSResInfoClient::ProcessColorsUsed(bool* cyan, bool* magenta, bool* yellow,
                                                 bool* black) const {
  // Mirrors ResourceColorsUsed on the calling side: the library fills local bytes, and any nonzero
  // byte becomes true, so 2 counts the same as 1. The caller may pass null for a colour it does
  // not need.
  uint8_t used[4] = {};
  Procs().ProcessColorsUsed(Container(), &used[0], &used[1], &used[2], &used[3]);
  bool* outputs[4] = {cyan, magenta, yellow, black};
  for (int i = 0; i < 4; ++i)
    if (outputs[i]) *outputs[i] = used[i] != 0;
}

void* CVRXPrintPSResInfoClient::GetClient() const {
  // The function passed along is the same one NewPrintPSResInfoClient registers as the release
  // callback.
  return Procs().GetClient(Container(), &ResourceRelease);
}

// Takes over the program's object as the resource client does: after this call it is up to the
// library, or to Registered on failure, to delete it.
CVRXEPSClient::CVRXEPSClient(ClientVRXEPSContainer* client)
    : CVRXEPSClient(CVRXNewEPSClient::NewEPSClient(client)) {}

CVRXEPSClient::CVRXEPSClient(KLUContainer container)
    : TKLUContainerBase(TKLUContainerHolder(container)),
      m_procs(reinterpret_cast<const VRXEPSContainerProcs*>(FindProcTableOrThrow(
          g_VRXEPSContainerList, m_container.Get(), &LoadVRXEPSContainerVTab))) {}

int32_t CVRXEPSClient::GetType() const {
  int32_t out = 0;
  Check(m_procs->GetType(Container(), &out));
  return out;
}

bool CVRXEPSClient::PlayArtwork(const CVRXPort& port) const {
  // A failure is reported through Check, so the method has no false answer of its own; the same
  // goes for PlayEPS.
  Check(m_procs->PlayArtwork(Container(), port.GetContainer()));
  return true;
}

bool CVRXEPSClient::PlayEPS(const CVRXGStatePort& port) const {
  Check(m_procs->PlayEPS(Container(), port.GetContainer()));
  return true;
}

int32_t CVRXEPSClient::GetInjectionType() const {
  int32_t out = 0;
  Check(m_procs->GetInjectionType(Container(), &out));
  return out;
}

bool CVRXEPSClient::ExamineArtwork() const {
  int32_t out = 0;
  Check(m_procs->ExamineArtwork(Container(), &out));
  return out != 0;
}

CVRXPrintPSResInfoClient CVRXEPSClient::GetEPSResourceServer() const {
  KLUContainer out = nullptr;
  Check(m_procs->GetEPSResourceServer(Container(), &out));
  // Null is tested first because the container constructor looks up a table and throws if that
  // fails. The empty wrapper returned instead throws on its first call.
  return out ? CVRXPrintPSResInfoClient(out) : CVRXPrintPSResInfoClient();
}

CVRXOPI CVRXEPSClient::GetOPI() const {
  KLUContainer out = nullptr;
  Check(m_procs->GetOPI(Container(), &out));
  return CVRXOPI(out);
}

CKLUSimpleStream CVRXEPSClient::GetFontPSStream(int32_t value) const {
  KLUContainer out = nullptr;
  Check(m_procs->GetFontPSStream(Container(), value, &out));
  // A missing stream becomes an empty wrapper, the counterpart of the empty holder in
  // EPSGetFontPSStream.
  return out ? CKLUSimpleStream(out) : CKLUSimpleStream();
}

void CVRXEPSClient::InjectEPSContent(const CKLUSimpleStream& stream, int32_t value) const {
  Check(m_procs->InjectEPSContent(Container(), stream.Container(), value));
}

}  // namespace KLU_T_MT
