#pragma once
// The PDF library's function tables on each thread: the block of tables the
// library keeps per thread, their fetch by name and version with fall-back,
// and the per-thread import. quorvelapp and pdftracker share it.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "meetrix/engines/vmrk.h"

namespace quorvel::pdf {

// Filled by the library on the first import; read by every thread.
extern uint32_t g_vmrkTlsIndex;

// The calling thread's block, or null before its import.
VMRKThreadBlock* CurrentBlock();

// Slot n of table T of the calling thread, read fresh on every call.
template <typename Fn>
Fn Slot(VMRKTableIndex table, size_t slot) {
  const VMRKThreadBlock* block = CurrentBlock();
  Fn fn = nullptr;
  if (block && block->pairs[table].table) {
    std::memcpy(&fn, &block->pairs[table].table[slot], sizeof fn);
  }
  return fn;
}

inline constexpr uint32_t kFallbackVersions[7] = {0x50001, 0x50000, 0x40005, 0x40000,
                                                  0x20003, 0x20002, 0x20001};
inline constexpr uint32_t kScrvSupportVersion = 0x80000;
inline constexpr int32_t kPrivateTableMissing = 0x40000001;

// Fetches a table with version fall-back; writes both outputs in every case
// (0 and null on failure) and sends "failed on ..." to the debugger output
// when none was had.
bool VMRKGetHFTVersioned(const char* name, uint32_t version, uint32_t* out_version,
                         VMRKTable* out_table);

// Makes this thread's block and fetches the thirteen public tables; 0 on
// success, 1 on failure. `scrv_version` is the "ScrvSupport" version asked.
int32_t VMRKImportHFTs(const VMRKHostRecord& host, uint32_t scrv_version = kScrvSupportVersion);
// pdftracker's form: starts the library with `init` first and returns its
// non-zero result at once.
int32_t VMRKImportHFTs(int32_t (*init)(const VMRKInitRecord*), const VMRKInitRecord* record,
                       VMRKTable (*get_core_hft)(),
                       int32_t (*init_thread_local_data)(uint32_t*, uint32_t),
                       uint32_t scrv_version);

// The per-thread start: friends step, import, then the two private tables.
// 0, the friends step's non-zero result, 1, or kPrivateTableMissing.
int32_t VMRKInitHFTs(const VMRKHostRecord& host, const VMRKInitRecord* init,
                     const VMRKFriendRecord* friends);

struct VMRKInitPair {
  const VMRKInitRecord* init;
  const VMRKFriendRecord* friends;
};
// The host record's friends step: VMRKInitFriends with the pair.
int32_t VMRKInitFriendsThunk(void* pair);

// Where debugger output goes. By default it is written to stderr only while
// a debugger is attached, and is silent otherwise.
using DebugOutputSink = void (*)(const char* text);
void SetDebugOutputSink(DebugOutputSink sink);
void OutputDebugText(const char* text);

}  // namespace quorvel::pdf
