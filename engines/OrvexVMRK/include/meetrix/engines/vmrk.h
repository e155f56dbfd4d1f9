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
  uintptr_t reserved_words[9];
  const char* cmap_directory;     // UTF-8, or null
  const char* unicode_directory;  // UTF-8, or null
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

// 16.16 fixed point, a b c d h v as PDF writes a matrix.
struct VMRKFixedMatrix {
  int32_t a;
  int32_t b;
  int32_t c;
  int32_t d;
  int32_t h;
  int32_t v;
};

using VMRKBool16 = int16_t;

// An annotation, a name tree, a collection and its schema are Cos objects
// (the annotation's dictionary, the tree's root, ...), passed by value.
using VMRKAnnot = VMRKCosObj;
using VMRKNameTree = VMRKCosObj;
using VMRKCollection = VMRKCosObj;
using VMRKCollectionSchema = VMRKCosObj;

// An open stream of a stream object's data.
struct VMRKStreamRec;
using VMRKStream = VMRKStreamRec*;
// Cos slot 32's mode: the decoded data (otherwise the raw bytes).
inline constexpr int32_t kVMRKStreamDecoded = 2;

// A content-editing object: a form, its content or a colour space.
struct VMRKPDEObjectRec;
using VMRKPDEObject = VMRKPDEObjectRec*;

// Attributes of a content ("PDFEditRead" slot 2): 88 bytes, the bounding box
// at byte 40.
struct VMRKContentAttrs {
  uint32_t flags;
  uint32_t reserved[9];
  VMRKFixedRect bbox;
  uint8_t reserved2[32];
};
static_assert(sizeof(VMRKContentAttrs) == 88 && offsetof(VMRKContentAttrs, bbox) == 40);

// A collection's view ("PDModel" slot 603). The caller zeroes it and sets
// size.
enum : uint16_t {
  kVMRKViewTile = 0x1000,
  kVMRKViewDetails = 0x1001,
  kVMRKViewCustom = 0x1002,
  kVMRKViewHidden = 0x1003,
};
enum : uint16_t {
  kVMRKSplitDefault = 0x2000,
  kVMRKSplitHorizontal = 0x2001,
  kVMRKSplitVertical = 0x2002,
  kVMRKSplitNone = 0x2003,
  kVMRKSplitPreview = 0x2004,
};
struct VMRKCollectionViewRecord {
  uint32_t size;
  uint16_t view_type;
  uint16_t reserved;
  VMRKCosObj navigator;
  uint16_t split_type;
  uint16_t reserved2;
  int32_t split_position;  // -1 when the file gives none
};

// A schema field ("PDModel" slot 608). The caller sets size, name to
// kVMRKNoAtom to ask by position, index to the position, and text to a text
// object the call fills.
inline constexpr VMRKAtom kVMRKNoAtom = 0xFFFFFFFF;
struct VMRKCollectionFieldRecord {
  uint32_t size;
  VMRKAtom name;
  int32_t index;
  VMRKAtom subtype;
  VMRKText text;
  uint16_t visible;
  uint16_t can_edit;
};

// Error codes (low 16 bits).
inline constexpr int32_t kVMRKErrGeneral = 0x0001;
inline constexpr int32_t kVMRKErrNotImplemented = 0x0004;
inline constexpr int32_t kVMRKErrBadPassword = 0x0027;
inline constexpr int32_t kVMRKErrNeedsPassword = 0x0029;
inline constexpr int32_t kVMRKErrPermissionDenied = 0x002A;

// The permission request ("PDModel" slot 361): object kind and operation.
inline constexpr int32_t kVMRKPermDocument = 1;
inline constexpr int32_t kVMRKPermOpen = 1;    // the password opens it
inline constexpr int32_t kVMRKPermModify = 4;  // its encryption allows changes

// The save's flags ("PDModel" slot 72): the whole file is written anew.
inline constexpr int32_t kVMRKSaveFull = 1;
// A new annotation's position ("PDModel" slot 150): after the last.
inline constexpr int32_t kVMRKAfterLastAnnot = -2;

// The error frame: the caller's frame begins with its jump buffer; a raise
// calls the restore procedure with the frame, which must not return.
using VMRKRestoreProc = void (*)(void* frame);

// Procedure shapes, by table and slot.
using VMRKRaiseProc = void (*)(int32_t code);                              // Core 1
using VMRKPushFrameProc = void (*)(void* frame, VMRKRestoreProc restore);  // Core 2
using VMRKPopFrameProc = void (*)();                                       // Core 3
using VMRKErrorCodeProc = int32_t (*)();                                   // Core 4
using VMRKErrorMessageProc = const char* (*)();                            // Core 15
using VMRKAtomFromStringProc = VMRKAtom (*)(const char* text);             // Core 5
using VMRKAtomGetStringProc = const char* (*)(VMRKAtom atom);              // Core 7
using VMRKGetTableProc = VMRKTable (*)(VMRKAtom name, uint32_t version);   // Core 10
using VMRKTerminateProc = void (*)();  // Core 12: ends the calling thread's instance

using VMRKDefaultFileSystemProc = VMRKFileSystem (*)();                          // ScrvSupport 21
using VMRKReleasePathNameProc = void (*)(VMRKFileSystem fs, VMRKPathName path);  // 25
using VMRKPathNameFromTextProc = VMRKPathName (*)(VMRKFileSystem fs, VMRKAtom kind, VMRKText path,
                                                  void* reserved);  // 52
using VMRKTableVersionProc = int32_t (*)(VMRKTable table);          // 103
// The message of an error code, NUL-terminated within size bytes; answers
// the buffer.
using VMRKErrorStringProc = char* (*)(int32_t code, char* buffer, uint32_t size);  // 60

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

using VMRKCosGetTypeProc = int32_t (*)(VMRKCosObj obj);  // Cos 2
// Answers non-zero to go on.
using VMRKCosVisitProc = int32_t (*)(VMRKAtom key, VMRKCosObj value, void* client_data);
using VMRKCosEnumProc = int32_t (*)(VMRKCosObj obj, VMRKCosVisitProc visit, void* data);  // Cos 4
using VMRKCosNameValueProc = VMRKAtom (*)(VMRKCosObj obj);                                // Cos 19
using VMRKCosDictGetProc = VMRKCosObj (*)(VMRKCosObj dict, VMRKAtom key);                 // Cos 21
using VMRKCosArrayGetProc = VMRKCosObj (*)(VMRKCosObj array, int32_t index);              // Cos 25
using VMRKCosArrayLengthProc = int32_t (*)(VMRKCosObj array);                             // Cos 29
using VMRKCosOpenStreamProc = VMRKStream (*)(VMRKCosObj stream, int32_t mode);            // Cos 32
using VMRKCosDocRootProc = VMRKCosObj (*)(VMRKCosDoc doc);                                // Cos 34
using VMRKCosStringBytesProc = void (*)(VMRKCosObj obj, char* buffer, uint32_t size,
                                        uint32_t* length);                            // Cos 58
using VMRKCosDictGetStringProc = VMRKCosObj (*)(VMRKCosObj dict, const char* key);    // Cos 85
using VMRKCosDictKnownStringProc = VMRKBool16 (*)(VMRKCosObj dict, const char* key);  // Cos 86

// Reads up to item_size * count bytes; answers the items read, 0 at the end.
using VMRKStreamReadProc = int32_t (*)(void* buffer, int32_t item_size, int32_t count,
                                       VMRKStream stream);   // ScrvSupport 43
using VMRKStreamCloseProc = int32_t (*)(VMRKStream stream);  // ScrvSupport 45

using VMRKAnnotSubtypeProc = VMRKAtom (*)(VMRKAnnot annot);               // PDModel 16
using VMRKAnnotRectProc = void (*)(VMRKAnnot annot, VMRKFixedRect* out);  // PDModel 17
using VMRKAnnotCosObjProc = VMRKCosObj (*)(VMRKAnnot annot);              // PDModel 26
using VMRKPageAnnotProc = VMRKAnnot (*)(VMRKPage page, int32_t index);    // PDModel 152
using VMRKPageRemoveAnnotProc = void (*)(VMRKPage page, int32_t index);   // PDModel 155
using VMRKPageAnnotCountProc = int32_t (*)(VMRKPage page);                // PDModel 157
using VMRKNameTreeFromCosObjProc = VMRKNameTree (*)(VMRKCosObj dict);     // PDModel 318
// Answers non-zero to go on.
using VMRKNameTreeVisitProc = int32_t (*)(VMRKCosObj key, VMRKCosObj value, void* client_data);
using VMRKNameTreeEnumProc = int32_t (*)(VMRKNameTree tree, VMRKNameTreeVisitProc visit,
                                         void* client_data);  // PDModel 325

// Changing a document. A put value must come from the same document.
using VMRKAnnotSetFlagsProc = void (*)(VMRKAnnot annot, int32_t flags);  // PDModel 18
// Writes the document to a new file beside the path and renames it over
// the path; the progress monitor is not called.
using VMRKSaveDocProc = void (*)(VMRKDocument doc, int32_t flags, VMRKPathName path,
                                 VMRKFileSystem fs, void* progress, void* progress_data);  // 72
using VMRKNewAnnotProc = VMRKAnnot (*)(VMRKPage page, int32_t index, VMRKAtom subtype,
                                       const VMRKFixedRect* rect);  // PDModel 150
// The catalogue's name tree of that name (a null object when none), its
// validity, a new empty one in its place, and a put by string key.
using VMRKDocNameTreeProc = VMRKNameTree (*)(VMRKDocument doc, VMRKAtom name);     // PDModel 319
using VMRKNameTreeIsValidProc = VMRKBool16 (*)(VMRKNameTree tree);                 // PDModel 320
using VMRKNewDocNameTreeProc = VMRKNameTree (*)(VMRKDocument doc, VMRKAtom name);  // 321
using VMRKNameTreePutProc = void (*)(VMRKNameTree tree, VMRKCosObj key,
                                     VMRKCosObj value);  // PDModel 322

using VMRKCosSameObjectProc = VMRKBool16 (*)(VMRKCosObj a, VMRKCosObj b);  // Cos 3
using VMRKCosNewIntegerProc = VMRKCosObj (*)(VMRKCosDoc doc, VMRKBool16 indirect,
                                             int32_t value);  // Cos 5
using VMRKCosNewNameProc = VMRKCosObj (*)(VMRKCosDoc doc, VMRKBool16 indirect,
                                          VMRKAtom name);  // Cos 7
using VMRKCosNewStringProc = VMRKCosObj (*)(VMRKCosDoc doc, VMRKBool16 indirect, const char* bytes,
                                            uint32_t length);  // Cos 8
using VMRKCosNewArrayProc = VMRKCosObj (*)(VMRKCosDoc doc, VMRKBool16 indirect,
                                           int32_t capacity);  // Cos 9
using VMRKCosNewDictProc = VMRKCosObj (*)(VMRKCosDoc doc, VMRKBool16 indirect,
                                          int32_t capacity);  // Cos 10
// A new stream with a copy of `attributes` (a dictionary, or a null object)
// as its dictionary. With `decoded` non-zero the data is encoded by the
// /Filter the attributes name (/FlateDecode or none); otherwise it is kept
// as given.
using VMRKCosNewStreamProc = VMRKCosObj (*)(VMRKCosDoc doc, const char* data, uint32_t length,
                                            VMRKCosObj attributes, int32_t decoded);  // Cos 11
// Replaces a stream's data, encoded as Cos 11 does by its own /Filter.
using VMRKCosSetStreamDataProc = void (*)(VMRKCosObj stream, const char* data, uint32_t length,
                                          int32_t decoded);  // Cos 12
// Inserts before the index; at or past the end it appends.
using VMRKCosArrayInsertProc = void (*)(VMRKCosObj array, int32_t index,
                                        VMRKCosObj value);  // Cos 30
using VMRKCosDictPutStringProc = void (*)(VMRKCosObj dict, const char* key,
                                          VMRKCosObj value);  // Cos 87

using VMRKCollectionIsValidProc = VMRKBool16 (*)(VMRKCollection collection);  // PDModel 597
using VMRKDocCollectionProc = VMRKCollection (*)(VMRKDocument doc);           // PDModel 598
using VMRKCollectionViewProc = void (*)(VMRKCollection collection,
                                        VMRKCollectionViewRecord* view);               // 603
using VMRKCollectionSchemaProc = VMRKCollectionSchema (*)(VMRKCollection collection);  // 605
using VMRKSchemaFieldCountProc = int32_t (*)(VMRKCollectionSchema schema);             // 607
using VMRKSchemaFieldProc = void (*)(VMRKCollectionSchema schema,
                                     VMRKCollectionFieldRecord* field);  // PDModel 608

// Content-editing objects: each answer carries its own reference, which
// "PDFEditRead" slot 52 releases.
using VMRKFormFromCosObjProc = VMRKPDEObject (*)(const VMRKCosObj* xobject,
                                                 const VMRKCosObj* resources,
                                                 const VMRKFixedMatrix* matrix);  // PDFEditWrite 28
using VMRKFormContentProc = VMRKPDEObject (*)(VMRKPDEObject form);                // PDFEditWrite 29
using VMRKColorSpaceFromCosObjProc = VMRKPDEObject (*)(const VMRKCosObj* space);  // PDFEditWrite 38
using VMRKContentAttrsProc = void (*)(VMRKPDEObject content, VMRKContentAttrs* out,
                                      uint32_t size);                   // PDFEditRead 2
using VMRKColorSpaceComponentsProc = int32_t (*)(VMRKPDEObject space);  // PDFEditRead 46
using VMRKPDEReleaseProc = void (*)(VMRKPDEObject object);              // PDFEditRead 52

// Polled while a page draws, from a watcher thread; non-zero stops it.
using VMRKCancelProc = int32_t (*)(void* client_data);
using VMRKDrawPageProc = void (*)(VMRKPage page, KLUContainer port, int32_t reserved, int32_t scale,
                                  int32_t flags, int32_t reserved2, VMRKCancelProc cancel,
                                  void* client_data);  // VMRKPriv 13
using VMRKEndInstanceProc = void (*)();                // VMRKPriv 22
// A new colour space of the graphics library for the family of the page
// group's colour space (the caller releases it), or null without a group
// colour space.
using VMRKPageGroupColorSpaceProc = KLUContainer (*)(VMRKPage page);  // VMRKPriv 37
// Draws a form XObject with its resources into a port of the graphics
// library (its matrix maps the form's user space).
using VMRKDrawFormProc = void (*)(VMRKCosObj form, VMRKCosObj resources, KLUContainer port,
                                  int32_t reserved, int32_t reserved2, int32_t reserved3,
                                  int32_t flags, int32_t reserved4);  // VMRKPriv 44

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
