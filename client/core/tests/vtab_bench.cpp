// Cost of binding a stream wrapper's three per-object tables: through the
// cache (the client's way) against asking GetMethod for each method every
// time (what the cache saves), on one thread and on eight.

#include <benchmark/benchmark.h>

#include "meetrix/client/base_tables.h"
#include "meetrix/client/bootstrap.h"
#include "meetrix/client/container_holder.h"
#include "meetrix/client/streams.h"

namespace {

using namespace KLU_T_MT;

struct Started {
  Started() { KLUStartClient(nullptr, nullptr, nullptr); }
  ~Started() { KLUStopClient(); }
};

KLUContainer SharedStream() {
  static Started started;
  static TKLUContainerHolder stream(CKLUStreamFactory::NewPositionableMemoryStream());
  return stream.Get();
}

void CachedWrapper(benchmark::State& state) {
  KLUContainer stream = SharedStream();
  for (auto _ : state) {
    CKLUPositionableStream wrapper(stream);
    benchmark::DoNotOptimize(wrapper.Container());
  }
}

void UncachedLookups(benchmark::State& state) {
  KLUContainer stream = SharedStream();
  KLUProcAddr slots[3];
  for (auto _ : state) {
    TKLUContainerHolder holder(stream);
    KLULoadObjectVTab(klu_names::kSimpleStreamPairs, 2, stream, 1, slots);
    KLULoadObjectVTab(klu_names::kRewindableStreamPairs, 2, stream, 1, slots);
    KLULoadObjectVTab(klu_names::kPositionableStreamPairs, 3, stream, 1, slots);
    benchmark::DoNotOptimize(slots);
  }
}

BENCHMARK(CachedWrapper)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(UncachedLookups)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
