/*
 * Implements a small engine for the client's tests, with two classes and an interface that creates
 * their containers and writes to a stream. SynthStart copies the library's container and string
 * procedures into global tables, registers the classes and only then publishes the interface.
 * NewWidget and Pump rely on those globals, so they work only after a successful start. SynthStop
 * withdraws what the registrar registered and leaves the globals as they are.
 */
#include "synthetic.h"

#include <cstring>

#include "meetrix/engines/registrar.h"
#include "meetrix/klu/names.h"
#include "meetrix/klu/procs.h"

namespace {

meetrix::engines::Registrar g_registrar;
KLUContainerProcs g_containers{};
KLUStringProcs g_strings{};
KLUClass g_widget = nullptr;
KLUClass g_half_widget = nullptr;

// Procs must consist of procedure pointers alone, in the order of the names: with 8-byte pointers,
// pair 2 lands at byte 16. A missing procedure ends the loop and leaves the earlier slots filled.
template <typename Procs>
bool Bind(KLULookupProc lookup, const KLUInterfaceNames& names, Procs& procs) {
  for (uint32_t i = 0; i < names.count; ++i) {
    KLUProcAddr p = lookup(names.interface_name, names.pairs[i].method, names.pairs[i].procedure);
    if (!p) return false;
    std::memcpy(reinterpret_cast<char*>(&procs) + i * sizeof p, &p, sizeof p);
  }
  return true;
}

KLUError Ping(KLUContainer, int32_t* answer) {
  *answer = 1;
  return nullptr;
}

// Answers differently from Ping, so a call through the wrong slot shows.
KLUError Pong(KLUContainer, int32_t* answer) {
  *answer = 2;
  return nullptr;
}

KLUError NewWidget(KLUContainer* out, int32_t kind) {
  return g_containers.NewFullContainer(out, kind == 0 ? g_widget : g_half_widget, nullptr, nullptr);
}

KLUError Pump(KLUContainer stream, const void* data, uint32_t size) {
  const KLUNamePair& write = klu_names::kSimpleStreamPairs[1];
  KLUStringAtom method = g_strings.NewStringAtom(write.method);
  KLUStringAtom procedure = g_strings.NewStringAtom(write.procedure);
  KLUProcAddr proc = nullptr;
  // The final 1 asks for the method as required. Both atoms are deleted before the error is looked
  // at, so neither outcome keeps them.
  KLUError error = g_containers.GetMethod(&proc, stream, method, procedure, 1);
  g_strings.DeleteStringAtom(method);
  g_strings.DeleteStringAtom(procedure);
  if (error) return error;
  return reinterpret_cast<decltype(KLUSimpleStreamProcs::Write)>(proc)(stream, data, size);
}

// The count cuts the list short: 2 registers Ping and Pong, 1 only Ping.
KLUClass RegisterClass(const char* signature, size_t method_count) {
  const KLUMethodDesc methods[] = {
      {synth_names::kWidgetPairs[0].method, synth_names::kWidgetPairs[0].procedure,
       reinterpret_cast<KLUProcAddr>(&Ping)},
      {synth_names::kWidgetPairs[1].method, synth_names::kWidgetPairs[1].procedure,
       reinterpret_cast<KLUProcAddr>(&Pong)},
  };
  const KLUClassDesc desc{sizeof(KLUClassDesc), signature, methods, method_count, nullptr};
  KLUClass cls = nullptr;
  return g_containers.RegisterInterface(&cls, &desc) ? nullptr : cls;
}

}  // namespace

extern "C" {

MEETRIX_ENGINE_ENTRY int32_t SynthStart(KLULookupProc lookup) {
  if (!g_registrar.Bind(lookup) || !Bind(lookup, klu_names::kContainer, g_containers) ||
      !Bind(lookup, klu_names::kString, g_strings)) {
    return 0;
  }
  g_widget = RegisterClass("Synth.Widget", 2);
  g_half_widget = RegisterClass("Synth.HalfWidget", 1);
  if (!g_widget || !g_half_widget) return 0;
  return g_registrar.Register<synth_names::kSynth>(SynthProcs{&NewWidget, &Pump}) ? 1 : 0;
}

MEETRIX_ENGINE_ENTRY int32_t SynthStop() {
  g_registrar.UnregisterAll();
  return 1;
}

}  // extern "C"
