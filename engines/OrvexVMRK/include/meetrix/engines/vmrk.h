#pragma once
// The PDF library OrvexVMRK: its four entries, the records its callers hand
// it, and the shapes of the function-table procedures the transcoder calls.
// Everything else is reached through tables fetched by name and version.
//
// Handles are pointers; fields the product kept in 32 bits that carry
// addresses are pointer-sized here, and record sizes come from sizeof.

#include <cstddef>
#include <cstdint>

#include "meetrix/engines/entries.h"

extern "C" {

using VMRKProc = void (*)();
// A function table: an array of procedure addresses, counted from slot 0.
using VMRKTable = const VMRKProc*;
using VMRKAtom = uint32_t;

struct VMRKTablePair {
  VMRKTable table;
  uintptr_t version;
};

// The per-thread block: 17 {table, version} pairs; pairs 13 and 14 are
// never filled.
inline constexpr size_t kVMRKTablePairCount = 17;
struct VMRKThreadBlock {
  VMRKTablePair pairs[kVMRKTablePairCount];
};

enum VMRKTableIndex : uint32_t {
  kVMRKCore = 0,
  kVMRKScrvSupport = 1,
  kVMRKVMRKCore = 2,
  kVMRKCos = 3,
  kVMRKPDModel = 4,
  kVMRKPDFEditRead = 5,
  kVMRKPDFEditWrite = 6,
  kVMRKPDSysFont = 7,
  kVMRKPagePDEContent = 8,
  kVMRKPDSWrite = 9,
  kVMRKPDSRead = 10,
  kVMRKASExtra = 11,
  kVMRKPDMetadata = 12,
  kVMRKVMRKPriv = 15,
  kVMRKPDFEditPrivate = 16,
};

// The memory procedures the caller offers the library.
struct VMRKMemoryProcs {
  void* (*allocate)(void* context, size_t size);
  void* (*reallocate)(void* context, void* block, size_t size);
  void (*free)(void* context, void* block);
  size_t (*available)();
};

// Flags of the init record.
inline constexpr uint32_t kVMRKInitHasResources = 1;

struct VMRKInitRecord {
  uint32_t size;  // sizeof(VMRKInitRecord)
  uint32_t flags;
  uint32_t reserved;
  const char* const* directories;  // UTF-8 resource folders
  uint32_t directory_count;
  const VMRKMemoryProcs* memory;
  uintptr_t reserved_words[11];
};

struct VMRKFriendRecord {
  KLULookupProc lookup;
  void* font_set;  // a QF font set handle, or null
};

struct VMRKHostRecord {
  int32_t (*friends)(void* init_and_friend);
  VMRKTable (*get_core_hft)();
  int32_t (*init_thread_local_data)(uint32_t* tls_index, uint32_t block_size);
};

// Opaque library objects.
struct VMRKDocumentRec;
struct VMRKPageRec;
struct VMRKTextRec;
struct VMRKPathNameRec;
struct VMRKFileSystemRec;
using VMRKDocument = VMRKDocumentRec*;
using VMRKPage = VMRKPageRec*;
using VMRKText = VMRKTextRec*;
using VMRKPathName = VMRKPathNameRec*;
using VMRKFileSystem = VMRKFileSystemRec*;
using VMRKCosDoc = VMRKDocumentRec*;

// A Cos object, passed by value.
struct VMRKCosObj {
  void* obj;
  void* doc;
};

enum VMRKCosType : int32_t {
  kVMRKCosNull = 0,
  kVMRKCosInteger = 1,
  kVMRKCosReal = 2,
  kVMRKCosBoolean = 3,
  kVMRKCosName = 4,
  kVMRKCosString = 5,
  kVMRKCosDict = 6,
  kVMRKCosArray = 7,
  kVMRKCosStream = 8,
};

// 16.16 fixed point; top above bottom.
struct VMRKFixedRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// Error codes (low 16 bits).
inline constexpr int32_t kVMRKErrGeneral = 0x0001;
inline constexpr int32_t kVMRKErrNotImplemented = 0x0004;
inline constexpr int32_t kVMRKErrBadPassword = 0x0027;
inline constexpr int32_t kVMRKErrNeedsPassword = 0x0029;

// The error frame: the caller's frame begins with its jump buffer; a raise
// calls the restore procedure with the frame, which must not return.
using VMRKRestoreProc = void (*)(void* frame);

// Procedure shapes, by table and slot.
using VMRKRaiseProc = void (*)(int32_t code);                              // Core 1
using VMRKPushFrameProc = void (*)(void* frame, VMRKRestoreProc restore);  // Core 2
using VMRKPopFrameProc = void (*)();                                       // Core 3
using VMRKErrorCodeProc = int32_t (*)();                                   // Core 4
using VMRKAtomFromStringProc = VMRKAtom (*)(const char* text);             // Core 5
using VMRKAtomGetStringProc = const char* (*)(VMRKAtom atom);              // Core 7
using VMRKGetTableProc = VMRKTable (*)(VMRKAtom name, uint32_t version);   // Core 10

using VMRKDefaultFileSystemProc = VMRKFileSystem (*)();                          // ScrvSupport 21
using VMRKReleasePathNameProc = void (*)(VMRKFileSystem fs, VMRKPathName path);  // 25
using VMRKPathNameFromTextProc = VMRKPathName (*)(VMRKFileSystem fs, VMRKAtom kind, VMRKText path,
                                                  void* reserved);  // 52
using VMRKTableVersionProc = int32_t (*)(VMRKTable table);          // 103

using VMRKNewTextProc = VMRKText (*)();                                       // ASExtra 3
using VMRKTextFromStringProc = VMRKText (*)(const char* text, int32_t kind);  // ASExtra 4
using VMRKDestroyTextProc = void (*)(VMRKText text);                          // ASExtra 12
using VMRKTextGetStringProc = const char* (*)(VMRKText text);                 // ASExtra 25

// Answers 0 when it allowed the open; may raise.
using VMRKAuthProc = int32_t (*)(VMRKDocument doc, void* client_data);
using VMRKCloseDocProc = void (*)(VMRKDocument doc);                        // PDModel 71
using VMRKDocCosDocProc = VMRKCosDoc (*)(VMRKDocument doc);                 // PDModel 78
using VMRKPageCountProc = int32_t (*)(VMRKDocument doc);                    // PDModel 83
using VMRKAcquirePageProc = VMRKPage (*)(VMRKDocument doc, int32_t index);  // PDModel 84
using VMRKReleasePageProc = void (*)(VMRKPage page);                        // PDModel 138
using VMRKPageCosObjProc = VMRKCosObj (*)(VMRKPage page);                   // PDModel 140, 158
using VMRKPageRotationProc = int32_t (*)(VMRKPage page);                    // PDModel 142
using VMRKOpenDocProc = VMRKDocument (*)(VMRKPathName path, VMRKFileSystem fs, VMRKAuthProc auth,
                                         void* client_data, int32_t repair);  // PDModel 291
using VMRKPermRequestProc = int32_t (*)(VMRKDocument doc, int32_t object, int32_t operation,
                                        const char* password);                      // PDModel 361
using VMRKPageBoxProc = void (*)(VMRKPage page, VMRKAtom box, VMRKFixedRect* out);  // 362
using VMRKPageHasTransparencyProc = int32_t (*)(VMRKPage page, int32_t flags);      // 377
using VMRKPageLabelProc = int32_t (*)(VMRKDocument doc, int32_t index, VMRKText out);  // 514

using VMRKCosGetTypeProc = int32_t (*)(VMRKCosObj obj);                    // Cos 2
using VMRKCosIntegerValueProc = int32_t (*)(VMRKCosObj obj);               // Cos 4
using VMRKCosNameValueProc = VMRKAtom (*)(VMRKCosObj obj);                 // Cos 19
using VMRKCosDictGetProc = VMRKCosObj (*)(VMRKCosObj dict, VMRKAtom key);  // Cos 21
using VMRKCosDictKnownProc = int32_t (*)(VMRKCosObj dict, VMRKAtom key);   // Cos 25
// Answers non-zero to go on.
using VMRKCosVisitProc = int32_t (*)(VMRKAtom key, VMRKCosObj value, void* client_data);
using VMRKCosEnumProc = int32_t (*)(VMRKCosObj obj, VMRKCosVisitProc visit, void* data);  // 29
using VMRKCosDocRootProc = VMRKCosObj (*)(VMRKCosDoc doc);                                // 34
using VMRKCosStringBytesProc = void (*)(VMRKCosObj obj, char* buffer, uint32_t size,
                                        uint32_t* length);                    // Cos 58
using VMRKCosArrayLengthProc = int32_t (*)(VMRKCosObj array);                 // Cos 85
using VMRKCosArrayGetProc = VMRKCosObj (*)(VMRKCosObj array, int32_t index);  // Cos 86

// Polled while a page draws, from a watcher thread; non-zero stops it.
using VMRKCancelProc = int32_t (*)(void* client_data);
using VMRKDrawPageProc = void (*)(VMRKPage page, KLUContainer port, int32_t reserved, int32_t scale,
                                  int32_t flags, int32_t reserved2, VMRKCancelProc cancel,
                                  void* client_data);  // VMRKPriv 13
using VMRKEndInstanceProc = void (*)();                // VMRKPriv 22

// Entries. VMRKInit starts the library with an init record (0: started);
// VMRKInitFriends does the same and keeps the friend record for the calling
// thread. VMRKInitThreadLocalData makes the calling thread's block of size
// bytes (at least sizeof(VMRKThreadBlock)) and fills *tls_index with the
// key every thread reads its block through; non-zero on success.
MEETRIX_ENGINE_ENTRY int32_t VMRKInit(const VMRKInitRecord* record);
MEETRIX_ENGINE_ENTRY int32_t VMRKInitFriends(const VMRKInitRecord* record,
                                             const VMRKFriendRecord* friends);
MEETRIX_ENGINE_ENTRY VMRKTable VMRKGetCoreHFT();
MEETRIX_ENGINE_ENTRY int32_t VMRKInitThreadLocalData(uint32_t* tls_index, uint32_t block_size);

}  // extern "C"
