// libFuzzer harness: any bytes read by the object store's streamer and any
// text read as the object store's text form. What is read must write back
// to the same bytes (the streamer) or to a dump that reads back to itself
// (the text form); what is refused leaves no object behind.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "meetrix/engines/entries.h"
#include "meetrix/klu/names.h"
#include "meetrix/klu/procs.h"

namespace {

template <typename Procs>
Procs Bind(KLULookupProc lookup, const KLUInterfaceNames& names) {
  Procs procs{};
  for (uint32_t i = 0; i < names.count; ++i) {
    KLUProcAddr p = lookup(names.interface_name, names.pairs[i].method, names.pairs[i].procedure);
    if (!p) __builtin_trap();
    std::memcpy(reinterpret_cast<char*>(&procs) + i * sizeof(KLUProcAddr), &p, sizeof p);
  }
  return procs;
}

struct Library {
  Library() {
    lookup = KLUStart(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1);
    if (!lookup) __builtin_trap();
    errors = Bind<KLUErrorProcs>(lookup, klu_names::kError);
    containers = Bind<KLUContainerProcs>(lookup, klu_names::kContainer);
    streams = Bind<KLUStreamFactoryProcs>(lookup, klu_names::kStreamFactory);
    statics = Bind<POSObjectStaticsProcs>(lookup, klu_names::kPOSObjectStatics);
    streamer = Bind<POSStreamerProcs>(lookup, klu_names::kPOSStreamer);
    strings = Bind<KLUStringProcs>(lookup, klu_names::kString);
  }
  KLULookupProc lookup;
  KLUErrorProcs errors;
  KLUContainerProcs containers;
  KLUStreamFactoryProcs streams;
  POSObjectStaticsProcs statics;
  POSStreamerProcs streamer;
  KLUStringProcs strings;
};

Library& Lib() {
  static Library library;
  return library;
}

// A stream method by its names, as an engine binds it.
template <typename Proc>
Proc Method(KLUContainer stream, const KLUNamePair& names) {
  Library& lib = Lib();
  KLUStringAtom method = lib.strings.NewStringAtom(names.method);
  KLUStringAtom procedure = lib.strings.NewStringAtom(names.procedure);
  KLUProcAddr out = nullptr;
  if (lib.containers.GetMethod(&out, stream, method, procedure, 1)) __builtin_trap();
  lib.strings.DeleteStringAtom(method);
  lib.strings.DeleteStringAtom(procedure);
  return reinterpret_cast<Proc>(out);
}

// Everything written to a memory stream, read from its start.
std::string Contents(KLUContainer stream) {
  Method<decltype(KLURewindableStreamProcs::Rewind)>(stream,
                                                     klu_names::kRewindableStreamPairs[1])(stream);
  auto read =
      Method<decltype(KLUSimpleStreamProcs::Read)>(stream, klu_names::kSimpleStreamPairs[0]);
  std::string bytes;
  char buffer[4096];
  uint32_t count = 0;
  do {
    if (read(stream, &count, buffer, sizeof buffer)) __builtin_trap();
    bytes.append(buffer, count);
  } while (count);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Library& lib = Lib();
  KLUContainer streamer = lib.streamer.NewPOSStreamer(1 << 20);
  lib.containers.AddRef(streamer);
  KLUContainer input = nullptr;
  if (lib.streams.NewPositionableBufferStream(&input, data, static_cast<uint32_t>(size))) {
    __builtin_trap();
  }
  lib.containers.AddRef(input);
  KLUContainer object = nullptr;
  if (KLUError error = lib.streamer.Deserialize(streamer, &object, input)) {
    if (object) __builtin_trap();
    lib.errors.Release(error);
  } else {
    lib.containers.AddRef(object);
    KLUContainer output = nullptr;
    if (lib.streams.NewPositionableMemoryStream(&output)) __builtin_trap();
    lib.containers.AddRef(output);
    if (lib.streamer.Serialize(streamer, object, output)) __builtin_trap();
    // The bytes read are the bytes written back.
    const std::string written = Contents(output);
    if (written.size() > size || std::memcmp(written.data(), data, written.size()) != 0) {
      __builtin_trap();
    }
    lib.containers.Release(output);
    lib.containers.Release(object);
  }
  lib.containers.Release(input);
  lib.containers.Release(streamer);

  const std::string text(reinterpret_cast<const char*>(data), size);
  KLUContainer parsed = nullptr;
  if (KLUError error = lib.statics.CreateFromText(&parsed, text.c_str())) {
    if (parsed) __builtin_trap();
    lib.errors.Release(error);
  } else {
    lib.containers.AddRef(parsed);
    KLUContainer dump = nullptr;
    if (lib.streams.NewPositionableMemoryStream(&dump)) __builtin_trap();
    lib.containers.AddRef(dump);
    // Only a raw pointer cannot be dumped, and text never makes one.
    if (lib.statics.DebugDump(parsed, dump)) __builtin_trap();
    const std::string first = Contents(dump);
    KLUContainer again = nullptr;
    if (lib.statics.CreateFromText(&again, first.c_str())) __builtin_trap();
    lib.containers.AddRef(again);
    KLUContainer second_dump = nullptr;
    if (lib.streams.NewPositionableMemoryStream(&second_dump)) __builtin_trap();
    lib.containers.AddRef(second_dump);
    if (lib.statics.DebugDump(again, second_dump)) __builtin_trap();
    if (Contents(second_dump) != first) __builtin_trap();
    lib.containers.Release(second_dump);
    lib.containers.Release(again);
    lib.containers.Release(dump);
    lib.containers.Release(parsed);
  }
  return 0;
}
