/*
 * Fills a per-thread block with the PDF library's function tables and reads procedures back out of
 * it by table and slot. The import gets Core directly from the host, probes for ScrvSupport, and
 * then fetches the public tables by name; the per-thread start adds two private ones. The fetch
 * itself runs through the Core and ScrvSupport entries already in the block, so those must be
 * stored first. The threads share the index that finds their block and the sink for debugger text.
 */
#include "hft_import.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>

#include "vmrk_frame.h"

namespace quorvel::pdf {

uint32_t g_vmrkTlsIndex = 0;

namespace {

// Looks for the TracerPid line of the process status on Linux; a number other than 0 there means a
// tracer is attached. The prefix is 10 characters long, and stol skips the blank after it. A
// status file that cannot be opened counts as no debugger.
bool DebuggerAttached() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) return std::stol(line.substr(10)) != 0;
  }
  return false;
}

void DefaultDebugOutput(const char* text) {
  if (DebuggerAttached()) std::fputs(text, stderr);
}

// Atomic, so one thread may replace the sink while another is writing text.
std::atomic<DebugOutputSink> g_debug_sink{&DefaultDebugOutput};

struct TableName {
  const char* name;
  VMRKTableIndex index;
};

// The public tables in the order they are fetched.
constexpr TableName kImported[] = {
    {"Core", kVMRKCore},
    {"VMRKCore", kVMRKVMRKCore},
    {"Cos", kVMRKCos},
    {"PDModel", kVMRKPDModel},
    {"PDFEditWrite", kVMRKPDFEditWrite},
    {"PDFEditRead", kVMRKPDFEditRead},
    {"PDSysFont", kVMRKPDSysFont},
    {"PagePDEContent", kVMRKPagePDEContent},
    {"PDSWrite", kVMRKPDSWrite},
    {"PDSRead", kVMRKPDSRead},
    {"ASExtra", kVMRKASExtra},
    {"PDMetadata", kVMRKPDMetadata},
};

// ScrvSupport is not decided here, as its version comes from the caller.
uint32_t ImportedVersion(VMRKTableIndex index) {
  switch (index) {
    case kVMRKCore:
      return 0x50000;
    case kVMRKPDSysFont:
      return 0x40000;
    default:
      return 0x60000;
  }
}

// Stores the pair even when the fetch fails, so a failure overwrites the old entry with null and
// 0. The block is not checked here: the thread must already have one.
bool FetchInto(VMRKTableIndex index, const char* name, uint32_t version) {
  uint32_t got_version = 0;
  VMRKTable table = nullptr;
  const bool ok = VMRKGetHFTVersioned(name, version, &got_version, &table);
  VMRKThreadBlock* block = CurrentBlock();
  block->pairs[index] = VMRKTablePair{table, got_version};
  return ok;
}

int32_t ImportTables(VMRKTable (*get_core_hft)(),
                     int32_t (*init_thread_local_data)(uint32_t*, uint32_t),
                     uint32_t scrv_version) {
  if (!get_core_hft || !init_thread_local_data) return 1;
  // This procedure answers 0 for failure, the reverse of the result returned here.
  if (init_thread_local_data(&g_vmrkTlsIndex, sizeof(VMRKThreadBlock)) == 0) return 1;
  VMRKThreadBlock* block = CurrentBlock();
  if (!block) return 1;
  // Core cannot be fetched by name yet, since the fetch needs Core's own slots. This entry serves
  // until the loop below fetches Core again.
  block->pairs[kVMRKCore] = VMRKTablePair{get_core_hft(), 0x20000};
  if (!block->pairs[kVMRKCore].table) return 1;

  const VMRKAtom support_atom = Slot<VMRKAtomFromStringProc>(kVMRKCore, 5)("ScrvSupport");
  // The probe lets the fetch ask for a version directly, which it does when the recorded
  // ScrvSupport version is at least 0x60000. Without it, a request for 0x80000 would fail at once,
  // because the first fall-back entry, 0x50001, is lower.
  VMRKTable support = Slot<VMRKGetTableProc>(kVMRKCore, 10)(support_atom, 0x60000);
  if (support) {
    // Stored before its version is known, because Slot on the next line reads the table out of the
    // block.
    block->pairs[kVMRKScrvSupport] = VMRKTablePair{support, 0x60000};
    const int32_t reported = Slot<VMRKTableVersionProc>(kVMRKScrvSupport, 103)(support);
    block->pairs[kVMRKScrvSupport].version = static_cast<uint32_t>(reported);
  }
  if (!FetchInto(kVMRKScrvSupport, "ScrvSupport", scrv_version)) return 1;
  for (const TableName& table : kImported) {
    if (!FetchInto(table.index, table.name, ImportedVersion(table.index))) return 1;
  }
  return 0;
}

}  // namespace

// The block is looked up afresh by key on each call; a thread that has set no value for the key
// gets null.
VMRKThreadBlock* CurrentBlock() {
  const uint32_t index = std::atomic_ref<uint32_t>(g_vmrkTlsIndex).load(std::memory_order_acquire);
  return static_cast<VMRKThreadBlock*>(pthread_getspecific(static_cast<pthread_key_t>(index)));
}

VMRKFrameProcs CurrentFrameProcs() {
  return VMRKFrameProcs{Slot<VMRKPushFrameProc>(kVMRKCore, 2), Slot<VMRKPopFrameProc>(kVMRKCore, 3),
                        Slot<VMRKErrorCodeProc>(kVMRKCore, 4)};
}

void SetDebugOutputSink(DebugOutputSink sink) {
  // A null sink puts the default back, so OutputDebugText always has something to call.
  g_debug_sink.store(sink ? sink : &DefaultDebugOutput);
}

void OutputDebugText(const char* text) {
  g_debug_sink.load()(text);
}

bool VMRKGetHFTVersioned(const char* name, uint32_t version, uint32_t* out_version,
                         VMRKTable* out_table) {
  const VMRKThreadBlock* block = CurrentBlock();
  VMRKTable result = nullptr;
  uint32_t result_version = 0;
  if (block && block->pairs[kVMRKCore].table) {
    const VMRKAtom atom = Slot<VMRKAtomFromStringProc>(kVMRKCore, 5)(name);
    const auto get_table = Slot<VMRKGetTableProc>(kVMRKCore, 10);
    VMRKTable kept = nullptr;
    bool done = false;
    if (static_cast<uint32_t>(block->pairs[kVMRKScrvSupport].version) >= 0x60000) {
      kept = get_table(atom, version);
      if (kept) {
        const int32_t reported = Slot<VMRKTableVersionProc>(kVMRKScrvSupport, 103)(kept);
        // -1 means the library cannot tell the version. The table is kept, and the loop below
        // gives it a version from the list.
        if (reported != -1) {
          result = kept;
          result_version = static_cast<uint32_t>(reported);
          done = true;
        }
      }
    }
    for (uint32_t entry : kFallbackVersions) {
      if (done) break;
      // The list runs downwards, so the first entry below the request ends the search and nothing
      // older than asked is requested. A table kept from the direct request takes that entry's
      // version: asked for 0x60000, it is recorded as 0x50001.
      if (entry < version) {
        if (kept) {
          result = kept;
          result_version = entry;
        }
        break;
      }
      kept = get_table(atom, entry);
      if (kept) {
        result = kept;
        result_version = entry;
        break;
      }
    }
  }
  // Version 0 is the mark of failure, so a table that came with it is dropped and both outputs
  // agree.
  if (result_version == 0) result = nullptr;
  *out_table = result;
  *out_version = result_version;
  if (result_version == 0) {
    char message[260];
    // The top bit of the version is printed as a word and masked from the number: 0x80060000 gives
    // "(beta)60000".
    std::snprintf(message, sizeof message, "failed on %s version %s%x\n", name,
                  (version & 0x80000000u) ? "(beta)" : "", version & 0x7fffffffu);
    OutputDebugText(message);
  }
  return result_version != 0;
}

int32_t VMRKImportHFTs(const VMRKHostRecord& host, uint32_t scrv_version) {
  return ImportTables(host.get_core_hft, host.init_thread_local_data, scrv_version);
}

int32_t VMRKImportHFTs(int32_t (*init)(const VMRKInitRecord*), const VMRKInitRecord* record,
                       VMRKTable (*get_core_hft)(),
                       int32_t (*init_thread_local_data)(uint32_t*, uint32_t),
                       uint32_t scrv_version) {
  if (!init) return 1;
  // Returned unchanged, so a 1 from the start looks the same to the caller as a failed import.
  if (const int32_t result = init(record); result != 0) return result;
  return ImportTables(get_core_hft, init_thread_local_data, scrv_version);
}

int32_t VMRKInitHFTs(const VMRKHostRecord& host, const VMRKInitRecord* init,
                     const VMRKFriendRecord* friends) {
  // Lives on this stack frame, so the friends step must use it during the call and not keep its
  // address.
  VMRKInitPair pair{init, friends};
  if (!host.friends) return 1;
  if (const int32_t result = host.friends(&pair); result != 0) return result;
  if (VMRKImportHFTs(host) != 0) return 1;
  // The private tables come last, and their failure has its own code; by then the public tables
  // are in the block and stay there.
  if (!FetchInto(kVMRKVMRKPriv, "VMRKPriv", 0x50000)) return kPrivateTableMissing;
  if (!FetchInto(kVMRKPDFEditPrivate, "PDFEditPrivate", 0x50000)) return kPrivateTableMissing;
  return 0;
}

int32_t VMRKInitFriendsThunk(void* pair) {
  // The pointer must be to a VMRKInitPair, as VMRKInitHFTs passes it; the cast checks nothing.
  const auto* p = static_cast<const VMRKInitPair*>(pair);
  return VMRKInitFriends(p->init, p->friends);
}

}  // namespace quorvel::pdf
