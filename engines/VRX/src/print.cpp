// Print production. There is no printer behind this library, so the print
// sessions, marks, records, PPD files and trapping answer "not
// implemented". What has a meaning without a printer is done: OPI records
// (opi.cpp), and an EPS container and a PostScript-resource-information
// object around the program's own object, whose methods call the program
// back and whose end frees the program's object through its release
// callback.

#include <memory>
#include <vector>

#include "graphics.h"
#include "meetrix/vrx/print_names.h"
#include "meetrix/vrx/print_procs.h"

namespace vrx {
namespace {

// RegisterPrinting fills in both classes. After that they serve twice: Adopt makes containers of
// them, and the method wrappers hand them to InstanceOf to check that a container holds the
// matching kind of ProgramObject.
KLUClass g_eps_class = nullptr;
KLUClass g_resources_class = nullptr;

// Pairs the program's pointer with the callback table that understands it. The container owns this
// object, so the program's Release runs when the container's object is destroyed. A Callbacks type
// must have a Release member that takes the client.
template <typename Callbacks>
struct ProgramObject {
  ProgramObject() = default;
  // A copy would carry the same client with taken set, and Release would then run twice for one
  // program object.
  ProgramObject(const ProgramObject&) = delete;
  ProgramObject& operator=(const ProgramObject&) = delete;
  // The program's object is ours only once its container exists.
  ~ProgramObject() {
    if (taken) callbacks.Release(client);
  }
  void* client = nullptr;
  Callbacks callbacks{};
  bool taken = false;
};
using EPSClient = ProgramObject<VRXEPSClientCallbacks>;
using ResourceClient = ProgramObject<VRXPrintPSResInfoCallbacks>;

// A new container around the program's object, handed out unowned; null
// (the object not taken) when it cannot be made.
template <typename Callbacks>
KLUContainer Adopt(KLUClass cls, void* client, const Callbacks& callbacks) {
  // The client and callbacks go in before the container is made, so no container exists whose
  // methods would find an empty table.
  auto object = std::make_unique<ProgramObject<Callbacks>>();
  object->client = client;
  object->callbacks = callbacks;
  // The move into NewInstance empties the unique_ptr, so the raw pointer is the way left to reach
  // the object afterwards.
  ProgramObject<Callbacks>* raw = object.get();
  KLUContainer container = NewInstance(cls, std::move(object), false);
  // Set only after NewInstance has returned. If that call throws and the object is destroyed,
  // taken is still false, Release is not called, and the client stays with the caller.
  raw->taken = true;
  return container;
}

// The parameter types are taken from the callback struct with decltype, so a signature changed
// there changes here too. The client is not tested: a null one is kept and passed to the callbacks
// as it is.
KLUContainer NewEPSClient(void* client, decltype(VRXEPSClientCallbacks::GetType) get_type,
                          decltype(VRXEPSClientCallbacks::PlayArtwork) play_artwork,
                          decltype(VRXEPSClientCallbacks::GetInjectionType) injection_type,
                          decltype(VRXEPSClientCallbacks::GetEPSResourceServer) resources,
                          decltype(VRXEPSClientCallbacks::GetOPI) get_opi,
                          decltype(VRXEPSClientCallbacks::GetFontPSStream) font_stream,
                          decltype(VRXEPSClientCallbacks::InjectEPSContent) inject,
                          decltype(VRXEPSClientCallbacks::PlayEPS) play_eps,
                          decltype(VRXEPSClientCallbacks::ExamineArtwork) examine,
                          decltype(VRXEPSClientCallbacks::Release) release) {
  // Filled by position, so this order must follow the members of VRXEPSClientCallbacks. GetType
  // and GetInjectionType are both called with a single int32_t pointer, so the compiler may not
  // notice if two such entries are swapped.
  const VRXEPSClientCallbacks callbacks{get_type, play_artwork, injection_type, resources,
                                        get_opi,  font_stream,  inject,         play_eps,
                                        examine,  release};
  // Each callback is required, because EPSCall and the destructor call through the pointers
  // without a null test. Refusing here comes before Adopt, so Release is not called and the client
  // remains the caller's.
  if (!get_type || !play_artwork || !injection_type || !resources || !get_opi || !font_stream ||
      !inject || !play_eps || !examine || !release) {
    return nullptr;
  }
  return Adopt(g_eps_class, client, callbacks);
}

KLUContainer NewResourceClient(void* client,
                               decltype(VRXPrintPSResInfoCallbacks::FontNeeded) font_needed,
                               decltype(VRXPrintPSResInfoCallbacks::FontSupplied) font_supplied,
                               decltype(VRXPrintPSResInfoCallbacks::ProcNeeded) proc_needed,
                               decltype(VRXPrintPSResInfoCallbacks::ProcSupplied) proc_supplied,
                               decltype(VRXPrintPSResInfoCallbacks::Ink) ink,
                               decltype(VRXPrintPSResInfoCallbacks::NInk) n_ink,
                               decltype(VRXPrintPSResInfoCallbacks::RGBColor) rgb,
                               decltype(VRXPrintPSResInfoCallbacks::CMYKCustomColor) cmyk_custom,
                               decltype(VRXPrintPSResInfoCallbacks::CMYKProcessColor) cmyk_process,
                               decltype(VRXPrintPSResInfoCallbacks::ProcessColorsUsed) used,
                               decltype(VRXPrintPSResInfoCallbacks::Release) release) {
  // By position again. Several of these callbacks are called with the same argument list, for
  // instance the ink and colour ones with three values each, so keep the order in step with the
  // struct.
  const VRXPrintPSResInfoCallbacks callbacks{
      font_needed, font_supplied, proc_needed,  proc_supplied, ink,    n_ink,
      rgb,         cmyk_custom,   cmyk_process, used,          release};
  // The same rule as for the EPS client: one missing callback refuses the whole table, and the
  // client is not taken.
  if (!font_needed || !font_supplied || !proc_needed || !proc_supplied || !ink || !n_ink || !rgb ||
      !cmyk_custom || !cmyk_process || !used || !release) {
    return nullptr;
  }
  return Adopt(g_resources_class, client, callbacks);
}

// A wrong container is an error here, unlike in ResourceCall, because the EPS methods return a
// KLUError. The reference is good only while the container lives.
EPSClient& EPSOf(KLUContainer eps) {
  auto* object = InstanceOf<EPSClient>(eps, g_eps_class);
  if (!object) throw Failure("not an EPS container");
  return *object;
}

// Each EPS method hands the program's answer on as it is.
template <auto Member, typename... A>
KLUError EPSCall(KLUContainer eps, A... args) {
  // Member is a template argument, so each instantiation is an ordinary function that fits a
  // method table entry. The container in the first argument is swapped for the program's client
  // and the rest goes through unchanged; output pointers are not checked here but reach the
  // callback as given.
  EPSClient& object = EPSOf(eps);
  return (object.callbacks.*Member)(object.client, args...);
}

// The resource methods answer nothing: a container of another class is
// ignored.
template <auto Member, typename... A>
void ResourceCall(KLUContainer info, A... args) {
  if (auto* object = InstanceOf<ResourceClient>(info, g_resources_class))
    (object->callbacks.*Member)(object->client, args...);
}

// The release callback works as a tag: the client is handed back only to a caller who names the
// same function the object was made with. Another class or another callback gives null. Ownership
// does not move, and the client is still released with its container.
void* ResourceGetClient(KLUContainer info, decltype(VRXPrintPSResInfoCallbacks::Release) release) {
  auto* object = InstanceOf<ResourceClient>(info, g_resources_class);
  return object && object->callbacks.Release == release ? object->client : nullptr;
}

}  // namespace

bool RegisterOPI(meetrix::engines::Registrar& registrar);  // opi.cpp

// The classes are registered before the procs that create instances of them, since NewEPSClient
// and NewResourceClient use g_eps_class and g_resources_class. False means that some step was
// refused.
bool RegisterPrinting(meetrix::engines::Registrar& registrar) {
  using C = VRXEPSClientCallbacks;
  VRXEPSContainerProcs eps{};
  // The types after the member pointer spell out the method's arguments behind the container. They
  // must agree with the callback, as EPSCall passes them straight to it.
  eps.GetType = kSafe<EPSCall<&C::GetType, int32_t*>>;
  eps.PlayArtwork = kSafe<EPSCall<&C::PlayArtwork, KLUContainer>>;
  eps.GetInjectionType = kSafe<EPSCall<&C::GetInjectionType, int32_t*>>;
  eps.GetEPSResourceServer = kSafe<EPSCall<&C::GetEPSResourceServer, KLUContainer*>>;
  eps.GetOPI = kSafe<EPSCall<&C::GetOPI, KLUContainer*>>;
  eps.GetFontPSStream = kSafe<EPSCall<&C::GetFontPSStream, int32_t, KLUContainer*>>;
  eps.InjectEPSContent = kSafe<EPSCall<&C::InjectEPSContent, KLUContainer, int32_t>>;
  eps.ExamineArtwork = kSafe<EPSCall<&C::ExamineArtwork, int32_t*>>;
  eps.PlayEPS = kSafe<EPSCall<&C::PlayEPS, KLUContainer>>;

  using R = VRXPrintPSResInfoCallbacks;
  using V = VRXPrintValue;
  VRXPrintPSResInfoProcs resources{};
  // The number of V arguments follows the callback: two for fonts, four for procedures, three for
  // inks and colours. The values are passed on without being looked at.
  resources.FontNeeded = kSafe<ResourceCall<&R::FontNeeded, V, V>>;
  resources.FontSupplied = kSafe<ResourceCall<&R::FontSupplied, V, V>>;
  resources.ProcNeeded = kSafe<ResourceCall<&R::ProcNeeded, V, V, V, V>>;
  resources.ProcSupplied = kSafe<ResourceCall<&R::ProcSupplied, V, V, V, V>>;
  resources.Ink = kSafe<ResourceCall<&R::Ink, V, V, V>>;
  resources.NInk = kSafe<ResourceCall<&R::NInk, V, V, V>>;
  resources.RGBColor = kSafe<ResourceCall<&R::RGBColor, V, V, V>>;
  resources.CMYKCustomColor = kSafe<ResourceCall<&R::CMYKCustomColor, V, V, V>>;
  resources.CMYKProcessColor = kSafe<ResourceCall<&R::CMYKProcessColor, V, V, V>>;
  resources.ProcessColorsUsed =
      kSafe<ResourceCall<&R::ProcessColorsUsed, uint8_t*, uint8_t*, uint8_t*, uint8_t*>>;
  // Set without the kSafe wrapper the other entries have. Its own body throws nothing and answers
  // a mismatch with null.
  resources.GetClient = &ResourceGetClient;

  // The class descriptions below point into these vectors, so both must be filled before data() is
  // taken and must stay alive until RegisterInterface has returned.
  std::vector<KLUMethodDesc> eps_methods, resource_methods;
  AppendMethodSet<vrx_names::kEPSContainer>(eps_methods, eps);
  AppendMethodSet<vrx_names::kPrintPSResInfo>(resource_methods, resources);
  const KLUClassDesc eps_desc{sizeof(KLUClassDesc), "VRX.EPSClient", eps_methods.data(),
                              eps_methods.size(), nullptr};
  const KLUClassDesc resource_desc{sizeof(KLUClassDesc), "VRX.PrintPSResInfoClient",
                                   resource_methods.data(), resource_methods.size(), nullptr};
  // A non-null result means failure. If the first class is refused, the second is not tried.
  if (Base().containers.RegisterInterface(&g_eps_class, &eps_desc) ||
      Base().containers.RegisterInterface(&g_resources_class, &resource_desc)) {
    return false;
  }

  VRXNewEPSClientProcs new_eps{};
  new_eps.NewEPSClient = kSafe<NewEPSClient>;
  VRXNewPrintPSResInfoProcs new_resources{};
  new_resources.NewPrintPSResInfoClient = kSafe<NewResourceClient>;
  using namespace vrx_names;
  // The chain stops at the first refusal and leaves the later sets unregistered. Tables given as
  // empty braces have no function set here; only the EPS client and resource information factories
  // carry code from this file.
  return RegisterOPI(registrar) && registrar.Register<kNewEPSClient>(new_eps) &&
         registrar.Register<kPrintMarks>(VRXPrintMarksProcs{}) &&
         registrar.Register<kPrintInfo>(VRXPrintInfoProcs{}) &&
         registrar.Register<kNewPrintPSResInfo>(new_resources) &&
         registrar.Register<kPrintSession>(VRXPrintSessionProcs{}) &&
         registrar.Register<kPrintParamsFactory>(VRXPrintParamsFactoryProcs{}) &&
         registrar.Register<kPPDFactory>(VRXPPDFactoryProcs{}) &&
         registrar.Register<kPrintRecord>(VRXPrintRecordProcs{}) &&
         registrar.Register<kTrapRecorderPort>(VRXTrapRecorderPortProcs{}) &&
         registrar.Register<kPrintTrapPreviewer>(VRXPrintTrapPreviewerProcs{});
}

}  // namespace vrx
