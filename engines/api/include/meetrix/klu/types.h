#pragma once
// Handle and callback types of the base library KLU, shared by the engines
// and the client layer.

#include <cstddef>
#include <cstdint>

// Opaque, reference-counted objects of the base library.
struct KLUErrorRec;
struct KLUContainerRec;
struct KLUStringAtomRec;
struct KLUSharedBuffRec;
struct KLUProgressRec;
struct KLUFilterRec;
struct KLUClassRec;
struct KLUCacheItemRec;
struct KLUCacheSetRec;
struct KLUCachePurgeRec;

// 0 (null) means "no error"; a non-null handle carries one reference owned by
// whoever receives it.
using KLUError = KLUErrorRec*;
using KLUContainer = KLUContainerRec*;
using KLUStringAtom = KLUStringAtomRec*;
using KLUSharedBuff = KLUSharedBuffRec*;
using KLUProgress = KLUProgressRec*;
using KLUFilter = KLUFilterRec*;
using KLUCacheItem = KLUCacheItemRec*;
using KLUCacheSet = KLUCacheSetRec*;
using KLUCachePurge = KLUCachePurgeRec*;
// A registered container class; lives until the base library stops.
using KLUClass = const KLUClassRec*;

// A procedure as the lookup hands it out; callers cast it to its own type.
using KLUProcAddr = void*;

extern "C" {
using KLULookupProc = KLUProcAddr (*)(const char* interface_name, const char* method_name,
                                      const char* procedure_name);
using KLUAllocCallback = void* (*)(size_t size);
using KLUFreeCallback = void (*)(void* block);
using KLUReportCallback = void (*)(const char* message);
}

// One method of a container class: the (method, procedure) name pair that
// GetMethod matches and the procedure it yields.
struct KLUMethodDesc {
  const char* method;
  const char* procedure;
  KLUProcAddr proc;
};

// Instance data of a container is released through this when the container
// is deleted.
using KLUInstanceDestroyProc = void (*)(void* instance_data);
// Makes a copy of instance data for CloneContainer; null when it cannot.
using KLUInstanceCloneProc = void* (*)(const void* instance_data);

// A container class as an engine registers it. `size` is sizeof of the record
// the caller was built with, so the record can grow.
struct KLUClassDesc {
  size_t size;
  const char* signature;
  const KLUMethodDesc* methods;
  size_t method_count;
  KLUInstanceCloneProc clone;  // may be null: the class cannot be cloned
};

// Component and ID of the error the client turns into std::bad_alloc.
inline constexpr const char* kKLUOutOfMemoryComponent = "WEH";
inline constexpr int32_t kKLUOutOfMemoryID = 1;
