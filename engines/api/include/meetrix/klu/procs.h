#pragma once
// Procedure shapes of the base library's interfaces, one struct per interface
// or method set with its procedures in slot order. The client binds a struct
// slot by slot from the name list of the same order (meetrix/klu/names.h); the
// engines build the same struct from their implementations, so a shape that
// differs between the two does not compile.
//
// Every procedure that can fail returns an error handle (null on success) and
// delivers results through out-parameters placed first; procedures of a
// stream or data store take the object first and then their out-parameters.

#include "meetrix/klu/types.h"

extern "C" {
// A procedure whose shape no caller relies on yet. Engines register a stub
// answering "not implemented: <procedure>" for it.
using KLUUntypedProc = KLUError (*)();

using KLURegisterProcAddressProc = KLUError (*)(const char* interface_name, const char* method,
                                                const char* procedure, KLUProcAddr address);
using KLUReportErrorProc = void (*)(const char* message);
using KLUUnregisterInterfaceProc = KLUError (*)(const char* interface_name);
using KLUGetUnregisterCountAddrProc = uint32_t* (*)();
using KLUIsMultiThreadedProc = int32_t (*)();

// Callbacks of program-implemented (client) objects; `object` is the client
// data pointer given to the factory.
using KLUClientReleaseProc = void (*)(void* object);
using KLUClientReadProc = KLUError (*)(void* object, uint32_t* count, void* buffer, uint32_t size);
using KLUClientWriteProc = KLUError (*)(void* object, const void* data, uint32_t size);
using KLUClientCreateStreamProc = KLUError (*)(void* object, KLUContainer* stream);
using KLUClientRewindProc = KLUError (*)(void* object);
using KLUClientMarkProc = KLUError (*)(void* object, uint32_t* position);
using KLUClientSeekProc = KLUError (*)(void* object, int32_t offset, int32_t origin);
using KLUClientFilterOpProc = KLUError (*)(void* object);
using KLUClientJPEGImageProc = KLUError (*)(void* object, int32_t width, int32_t height,
                                            int32_t components);
using KLUClientJPEGCompressionProc = KLUError (*)(void* object, int32_t quality);
using KLUClientProgressUpdateProc = int32_t (*)(void* object, int32_t a, int32_t b, int32_t c);
using KLUPurgeProc = void (*)();
using POSRawPointerReleaseProc = void (*)(void* pointer);
}

struct KLUStringProcs {
  KLUStringAtom (*NewStringAtom)(const char* text);  // new reference, or null
  void (*DeleteStringAtom)(KLUStringAtom atom);      // drops one reference
  const char* (*GetCString)(KLUStringAtom atom);
  KLUStringAtom (*AddRef)(KLUStringAtom atom);
};

struct KLUErrorProcs {
  // Both return a new reference.
  KLUError (*NewError)(const char* message, const char* component, int32_t id, int32_t severity,
                       void* info);
  KLUError (*GetCoreError)(int32_t index);
  KLUError (*AddRef)(KLUError error);
  void (*Release)(KLUError error);
  KLUStringAtom (*GetErrorMessage)(KLUError error);  // kept by the error
  KLUStringAtom (*GetComponent)(KLUError error);     // kept by the error
  int32_t (*GetID)(KLUError error);
  void* (*GetErrorInfo)(KLUError error);
};

struct KLUMemoryProcs {
  void* (*Alloc)(size_t size);
  void* (*Realloc)(void* block, size_t size);
  void (*Free)(void* block);
  size_t (*GetBlockSize)(const void* block);
};

struct KLUContainerProcs {
  // Factories yield an unowned container: its first AddRef makes an owner.
  KLUError (*NewFullContainer)(KLUContainer* out, KLUClass cls, void* instance_data,
                               KLUInstanceDestroyProc destroy);
  KLUError (*NewContainer)(KLUContainer* out);
  KLUError (*CloneContainer)(KLUContainer* out, KLUContainer source);
  int32_t (*AddRef)(KLUContainer container);  // 0: not a live container
  void (*Release)(KLUContainer container);    // accepts null
  void (*DecrementWithoutDelete)(KLUContainer container);
  void (*DeleteUnownedContainer)(KLUContainer container);
  KLUError (*RegisterInterface)(KLUClass* out, const KLUClassDesc* desc);
  KLUError (*RegisterInstance)(KLUContainer container, KLUClass cls, void* instance_data,
                               KLUInstanceDestroyProc destroy);
  KLUError (*GetMethod)(KLUProcAddr* out, KLUContainer container, KLUStringAtom method,
                        KLUStringAtom procedure, int32_t required);
  // The method of the first instance after the one of class `below`.
  KLUError (*GetParentMethod)(KLUProcAddr* out, KLUContainer container, KLUClass below,
                              KLUStringAtom method, KLUStringAtom procedure, int32_t required);
  KLUError (*GetInstance)(void** out, KLUContainer container, KLUClass cls);
  KLUError (*NGetInstance)(void** out, KLUContainer container, uint32_t index);
  const char* (*GetSignature)(KLUContainer container);
  int32_t* (*DebugGetRefCountAddr)(KLUContainer container);
  size_t (*GetOffsetToPrimaryInstance)();
};

struct KLUSharedBuffProcs {
  // A new buffer with one reference, or null.
  KLUSharedBuff (*NewBuffer)(uint32_t size, uint32_t capacity, void* reserved1, void* reserved2,
                             void* reserved3);
  void (*DeleteUnowned)(KLUSharedBuff buffer);
  void (*AddRef)(KLUSharedBuff buffer);
  void (*Release)(KLUSharedBuff buffer);
  void* (*GetBuffer)(KLUSharedBuff buffer);
  uint32_t (*GetSize)(KLUSharedBuff buffer);
};

// The cache: items of a cost, each in the cache of a cache ID, holding the
// program's data. An item no holder keeps (MarkNoPurge) may be purged: its
// data is released, its cost no longer counts and searches miss it; the
// item itself lives on until its last reference goes. An item is purged
// only once data is attached to it, so a new item is never taken from its
// maker before it is filled.
struct KLUCacheProcs {
  uint32_t (*NewCacheID)();  // 0 on failure
  // Items are reference-counted; one made by Add carries one reference.
  void (*AddRef)(KLUCacheItem item);
  void (*Release)(KLUCacheItem item);
  // Puts the program's data on an item under a key of its cache, where
  // SearchForID finds it. `release(data)` runs once when the item is purged
  // or freed or other data replaces it. An item the key named before is
  // purged. A purged item takes no data.
  KLUError (*Attach)(KLUCacheItem item, uint32_t key, void* data, KLUClientReleaseProc release);
  KLUError (*Add)(KLUCacheItem* out, uint32_t cache_id, uint32_t cost);
  KLUError (*UpdateCost)(KLUCacheItem item, uint32_t cost);
  // The cost the item counts for; 0 once purged.
  KLUError (*ReturnCost)(KLUCacheItem item, uint32_t* cost);
  // Keeps the item from being purged (`keep` non-zero) or lets it go again;
  // `previous` receives the count of keeps before the call.
  void (*MarkNoPurge)(KLUCacheItem item, uint32_t* previous, int32_t keep);
  void (*MarkPurge)(KLUCacheItem item);
  // A clock that ticks at every use of an item (Add, Attach, a search that
  // finds it); purges take the least recently used item first.
  uint32_t (*GetCacheTime)();
  // The cost of the items not purged, of one cache or (0) of all.
  uint64_t (*CurrentCacheSize)(uint32_t cache_id);
  // A purge down to `target` over the caches of the set (null: all).
  KLUError (*NewCachePurge)(KLUCachePurge* out, KLUCacheSet set, uint64_t target);
  // Purges the least recently used item the purge may take; `done` turns 1
  // once the caches' size is at most the target or nothing is left to take.
  KLUError (*PurgeNextBlock)(KLUCachePurge purge, int32_t* done);
  void (*DeleteCachePurge)(KLUCachePurge purge);
  // Every item no holder keeps, then the programs' own caches.
  KLUError (*PurgeAll)();
  // The programs' own caches only: their purge callbacks run.
  KLUError (*PurgeAllStaticCaches)();
  // One procedure under two methods: it adds a callback that is not yet
  // registered and removes one that is.
  KLUError (*AddClientPurge)(KLUPurgeProc purge, int32_t flags);
  KLUError (*RemoveClientPurge)(KLUPurgeProc purge, int32_t flags);
  // A set of cache IDs with one reference; DeleteCacheSet drops one.
  KLUError (*NewCacheSet)(KLUCacheSet* out, const uint32_t* ids, uint32_t count);
  void (*AddRefCacheSet)(KLUCacheSet set);
  void (*DeleteCacheSet)(KLUCacheSet set);
  // The item under the key with a new reference, and its data; both null
  // when the key names none.
  KLUError (*SearchForID)(KLUCacheItem* out, void** data, uint32_t cache_id, uint32_t key);
  // Purges the item under the key; refused while a holder keeps it.
  KLUError (*RemoveID)(uint32_t cache_id, uint32_t key);
  // Purges every item of the cache no holder keeps; `kept` counts the others.
  KLUError (*RemoveIDs)(uint32_t cache_id, uint32_t* kept);
};

struct KLUStreamFactoryProcs {
  KLUError (*NewPositionableMemoryStream)(KLUContainer* out);
  // A read-only stream over bytes the caller keeps alive.
  KLUError (*NewPositionableBufferStream)(KLUContainer* out, const void* data, uint32_t size);
  KLUError (*NewPositionableFileStream)(KLUContainer* out, const char* path, const char* mode);
  KLUError (*NewClientSimpleStream)(KLUContainer* out, void* object, KLUClientReadProc read,
                                    KLUClientWriteProc write, KLUClientReleaseProc release);
  KLUError (*NewClientRewindableStream)(KLUContainer* out, void* object, KLUClientReadProc read,
                                        KLUClientWriteProc write,
                                        KLUClientCreateStreamProc create_rewindable,
                                        KLUClientRewindProc rewind, KLUClientReleaseProc release);
  KLUError (*NewClientPositionableStream)(KLUContainer* out, void* object, KLUClientReadProc read,
                                          KLUClientWriteProc write,
                                          KLUClientCreateStreamProc create_rewindable,
                                          KLUClientRewindProc rewind,
                                          KLUClientCreateStreamProc create_positionable,
                                          KLUClientMarkProc mark, KLUClientSeekProc seek,
                                          KLUClientReleaseProc release);
};

struct KLUFilterProcs {
  // Factories yield an unowned filter: its first AddRef makes an owner.
  KLUError (*NewNullDataSink)(KLUFilter* out);
  KLUError (*NewClientDataSink)(KLUFilter* out, void* object, KLUClientWriteProc write,
                                KLUClientReleaseProc release);
  KLUError (*NewIdentityFilter)(KLUFilter* out, KLUFilter target);
  KLUError (*NewClientFilter)(KLUFilter* out, KLUFilter target, void* object,
                              KLUClientWriteProc write, KLUClientFilterOpProc flush,
                              KLUClientFilterOpProc close, KLUClientReleaseProc release);
  // With a write procedure, the program's own JPEG filter, which receives
  // the parameters; without one (object and procedures null), the library's
  // encoder: interleaved 8-bit rows written to it (gray, RGB or CMYK, no
  // padding) go on to `target` as JPEG once SetImageParameters has been
  // given; Close refuses an image short of rows.
  KLUError (*NewFilterJPEG)(KLUFilter* out, KLUFilter target, void* object,
                            KLUClientWriteProc write, KLUClientFilterOpProc flush,
                            KLUClientFilterOpProc close, KLUClientReleaseProc release,
                            KLUClientJPEGImageProc set_image_parameters,
                            KLUClientJPEGCompressionProc set_compression_parameters);
  int32_t (*AddRef)(KLUFilter filter);  // 0: not a live filter
  void (*Release)(KLUFilter filter);
  KLUError (*Write)(KLUFilter filter, const void* data, uint32_t size);
  int32_t (*IsFilter)(KLUFilter filter);
  KLUError (*Close)(KLUFilter filter);
  KLUUntypedProc GetPostScriptFilter;
  KLUError (*SetDataSink)(KLUFilter filter, KLUFilter target);
  KLUFilter (*PeekTarget)(KLUFilter filter);  // borrowed
  // components: 1 gray, 3 RGB, 4 CMYK; sides 1 to 65500.
  KLUError (*SetImageParameters)(KLUFilter filter, int32_t width, int32_t height,
                                 int32_t components);
  KLUError (*SetCompressionParameters)(KLUFilter filter, int32_t quality);  // 0 to 100
  // The filter's chain (itself and the filters after it): kKLUFilterChain*
  // bits, and the first error a filter of it keeps (a new reference, or
  // null; `failure` may be null). A filter whose write or close failed
  // answers that error to every later write.
  KLUError (*GetChainState)(KLUFilter filter, int32_t* state, KLUError* failure);
  // Opens the chain again: kept errors and closes are forgotten, and a JPEG
  // encoder waits for a new image's parameters.
  KLUError (*ResetChainState)(KLUFilter filter);
};
inline constexpr int32_t kKLUFilterChainClosed = 1;
inline constexpr int32_t kKLUFilterChainFailed = 2;

struct KLUProgressProcs {
  KLUProgress (*NewNullProgress)();  // one reference, or null
  KLUProgress (*NewClientProgress)(void* object, KLUClientProgressUpdateProc update,
                                   KLUClientReleaseProc release);  // one reference, or null
  void (*AddRef)(KLUProgress progress);
  void (*Release)(KLUProgress progress);
  int32_t (*Update)(KLUProgress progress, int32_t a, int32_t b, int32_t c);  // 0: stop
};

// Per-object method sets.
struct KLUSimpleStreamProcs {
  KLUError (*Read)(KLUContainer stream, uint32_t* count, void* buffer, uint32_t size);
  KLUError (*Write)(KLUContainer stream, const void* data, uint32_t size);
};
struct KLURewindableStreamProcs {
  KLUError (*CreateIndependentlyRewindableStream)(KLUContainer stream, KLUContainer* out);
  KLUError (*Rewind)(KLUContainer stream);
};
struct KLUPositionableStreamProcs {
  KLUError (*CreateIndependentlyPositionableStream)(KLUContainer stream, KLUContainer* out);
  KLUError (*Mark)(KLUContainer stream, uint32_t* position);
  // origin: 0 from the start, 1 from the current position, 2 from the end.
  KLUError (*Seek)(KLUContainer stream, int32_t offset, int32_t origin);
};
struct KLUDataStoreProcs {
  KLUError (*GetBlock)(KLUContainer store, const void** data, uint32_t* size, uint32_t offset);
};
struct KLUSizedDataStoreProcs {
  KLUError (*GetSize)(KLUContainer store, uint32_t* size);
};
struct KLUDataBlockStreamProcs {
  KLUError (*GetNextBlock)(KLUContainer stream, const void** data, uint32_t* size);
  KLUError (*Rewind)(KLUContainer stream);
};

// The object store. Constructors return the new unowned container directly
// (null on failure); getters return borrowed containers and texts.
struct POSObjectProcs {
  KLUError (*Clone)(KLUContainer* out, KLUContainer object);
  KLUError (*IsEqual)(int32_t* equal, KLUContainer a, KLUContainer b);
};
struct POSValidatorProcs {
  KLUError (*Validate)(KLUContainer validator, KLUContainer object, int32_t* valid);
};
// The text form of an object: numbers as C writes them ("%.17g"), strings
// in double quotes with JSON's escapes, u"..." for Unicode strings,
// bin"type"<hex> for binary data, [a, b] for arrays and {"key": value} for
// dictionaries. Raw pointers are written as pointer(0x...), which the
// reader refuses: an address means nothing to another process.
struct POSObjectStaticsProcs {
  // Writes the object's text form and a line end onto a stream.
  KLUError (*DebugDump)(KLUContainer object, KLUContainer stream);
  // The same after the header text and a line end.
  KLUError (*DebugDumpWithHeader)(KLUContainer object, KLUContainer stream, const char* header);
  // DebugDump onto a rewindable stream, then back to its start so the
  // caller reads what was written.
  KLUError (*DebugDumpRewind)(KLUContainer object, KLUContainer stream);
  // A new unowned object from its text form.
  KLUError (*CreateFromText)(KLUContainer* out, const char* text);
};
struct POSNumberProcs {
  KLUContainer (*NewPOSNumber)(double value);
  int32_t (*IsPOSNumber)(KLUContainer object);
  double (*Get)(KLUContainer number);
};
struct POSStringProcs {
  KLUContainer (*NewPOSString)(const char* text);
  int32_t (*IsPOSString)(KLUContainer object);
  const char* (*Get)(KLUContainer string);
};
struct POSUnicodeStringProcs {
  KLUContainer (*NewPOSUnicodeString)(const uint16_t* text, uint32_t length);
  int32_t (*IsPOSUnicodeString)(KLUContainer object);
  const uint16_t* (*Get)(KLUContainer string, uint32_t* length);
};
struct POSBinDataProcs {
  KLUContainer (*NewPOSBinData)(const char* type_name, const void* data, uint32_t size);
  int32_t (*IsPOSBinData)(KLUContainer object);
  const char* (*GetTypeName)(KLUContainer data);
  const void* (*GetBinData)(KLUContainer data);
  uint32_t (*GetSize)(KLUContainer data);
};
struct POSRawPointerProcs {
  KLUContainer (*NewPOSRawPointer)(void* pointer, POSRawPointerReleaseProc release);
  int32_t (*IsPOSRawPointer)(KLUContainer object);
  void* (*GetRawPointer)(KLUContainer object);
  POSRawPointerReleaseProc (*GetReleaseProc)(KLUContainer object);
};
struct POSArrayProcs {
  KLUContainer (*NewPOSArray)();
  int32_t (*IsPOSArray)(KLUContainer object);
  KLUContainer (*GetAt)(KLUContainer array, uint32_t index);  // null past the end
  uint32_t (*Count)(KLUContainer array);
  KLUError (*SetAt)(KLUContainer array, uint32_t index, KLUContainer value);
  KLUError (*Append)(KLUContainer array, KLUContainer value);
  KLUError (*Remove)(KLUContainer array, uint32_t index);
};
struct POSDictProcs {
  KLUContainer (*NewPOSDict)();
  int32_t (*IsPOSDict)(KLUContainer object);
  KLUContainer (*Get)(KLUContainer dict, KLUStringAtom key);  // null when absent
  // A path of keys and array indices separated by "/".
  KLUContainer (*DeepGet)(KLUContainer dict, KLUStringAtom path);
  KLUError (*Put)(KLUContainer dict, KLUStringAtom key, KLUContainer value);
  KLUError (*Remove)(KLUContainer dict, KLUStringAtom key);
};
struct POSDictIteratorProcs {
  KLUContainer (*NewPOSDictIterator)(KLUContainer dict);
  void (*Begin)(KLUContainer iterator);
  void (*Next)(KLUContainer iterator);
  int32_t (*IsDone)(KLUContainer iterator);
  KLUStringAtom (*CurKey)(KLUContainer iterator);  // kept by the iterator
};
// A streamer writes objects in a binary form onto a stream of the base
// library and reads them back. Raw pointers are not written. Reading is
// bounded by the streamer's byte limit and a nesting depth of 64 whatever
// the bytes declare.
struct POSStreamerProcs {
  // limit: the most bytes one Deserialize reads; 0 for the default (64 MiB).
  KLUContainer (*NewPOSStreamer)(uint32_t limit);
  KLUError (*Serialize)(KLUContainer streamer, KLUContainer object, KLUContainer stream);
  // One object, unowned, from the stream's position on.
  KLUError (*Deserialize)(KLUContainer streamer, KLUContainer* out, KLUContainer stream);
};
// A program's check of a value for a type name of its own.
using POSValidatorCallback = int32_t (*)(void* user, KLUContainer value);
// A schema is a dictionary naming, for each key an object must have, the
// kind of its value: "number", "string", "unicode", "bindata", "pointer",
// "array", "dict", "any" or a name registered with RegisterCallbackProc; a
// leading "?" makes the key optional; a dictionary value is the schema of a
// nested dictionary. Keys the schema does not name are allowed.
struct POSStructValidatorProcs {
  // An unowned validator (method set POSValidatorProcs) of a valid schema,
  // or null.
  KLUContainer (*NewPOSStructValidator)(KLUContainer schema);
  KLUError (*RegisterCallbackProc)(KLUContainer validator, const char* type_name,
                                   POSValidatorCallback check, void* user);
  // Null for a well-formed schema, else an error naming the first fault.
  // Type names of the program's own are taken as given.
  KLUError (*ValidateSchema)(KLUContainer schema);
};

// Paths are UTF-8 texts with "/" separators; folders come back without a
// trailing separator. Texts handed back are new string atoms the caller
// releases. Nothing here runs a shell or follows a path through one.
struct KLUUtilsDirProcs {
  KLUError (*GetTempDir)(KLUStringAtom* out);  // absolute
  KLUError (*GetCurrent)(KLUStringAtom* out);  // the working folder, absolute
  // Makes the folder and its missing parents; an existing folder is fine.
  KLUError (*NewKLUUtilsDir)(const char* path);
  // 1 when anything (a file, a folder) is at the path, else 0.
  KLUError (*FileExists)(int32_t* exists, const char* path);
  // A file, or a folder that is empty; never a whole tree.
  KLUError (*Delete)(const char* path);
  // Refuses to replace what is already at `to`.
  KLUError (*Rename)(const char* from, const char* to);
  // The absolute, lexically normal form of a path taken from the working
  // folder; the file need not exist.
  KLUError (*GetFilePathSpec)(KLUStringAtom* out, const char* path);
  // Creates an empty file (mode 0600) named prefix + a part nobody else has
  // + extension in the folder, and hands back its path.
  KLUError (*CreateUniqueFilename)(KLUStringAtom* out, const char* folder, const char* prefix,
                                   const char* extension);
};
