#pragma once
// Stream, data-store and filter wrappers of the base library, and the
// program-implemented (client) streams, data sinks and filters.

#include <cstdint>

#include "meetrix/client/container_holder.h"
#include "meetrix/client/vtab.h"
#include "meetrix/klu/names.h"

namespace KLU_T_MT {

struct KLUSimpleStreamTraits {
  using proctable_type = KLUSimpleStreamProcs;
};
struct KLURewindableStreamTraits {
  using proctable_type = KLURewindableStreamProcs;
};
struct KLUPositionableStreamTraits {
  using proctable_type = KLUPositionableStreamProcs;
};
struct KLUDataStoreTraits {
  using proctable_type = KLUDataStoreProcs;
};
struct KLUSizedDataStoreTraits {
  using proctable_type = KLUSizedDataStoreProcs;
};
struct KLUDataBlockStreamTraits {
  using proctable_type = KLUDataBlockStreamProcs;
};

template <>
struct KLUVTabNames<KLUDataStoreProcs> {
  static constexpr const KLUMethodSetNames& kNames = klu_names::kDataStore;
};
template <>
struct KLUVTabNames<KLUSizedDataStoreProcs> {
  static constexpr const KLUMethodSetNames& kNames = klu_names::kSizedDataStore;
};
template <>
struct KLUVTabNames<KLUDataBlockStreamProcs> {
  static constexpr const KLUMethodSetNames& kNames = klu_names::kDataBlockStream;
};

// The per-object lists of the stream and data-store sets (defined with the
// other terminate-list elements, in one place).
extern KLUVTabListGeneric g_KLUSimpleStreamList;
extern KLUVTabListGeneric g_KLURewindableStreamList;
extern KLUVTabListGeneric g_KLUPositionableStreamList;
extern TDelVTabList<KLUDataStoreTraits::proctable_type> g_KLUDataStoreList;
extern TDelVTabList<KLUSizedDataStoreTraits::proctable_type> g_KLUSizedDataStoreList;
extern TDelVTabList<KLUDataBlockStreamTraits::proctable_type> g_KLUDataBlockStreamList;

// Factories of "KLUStreamFactoryInterface": each yields the new stream's
// unowned container, null when the table cannot be loaded, and raises a
// returned error.
class CKLUStreamFactory {
 public:
  static KLUContainer NewPositionableMemoryStream();
  static KLUContainer NewPositionableBufferStream(const void* data, uint32_t size);
  static KLUContainer NewPositionableFileStream(const char* path, const char* mode);
};

class CKLUSimpleStream {
 public:
  CKLUSimpleStream() = default;
  // Takes a reference, then binds the simple set ("invalid container" when
  // either fails).
  explicit CKLUSimpleStream(KLUContainer stream);

  // Bytes read (fewer than `size` at the end).
  uint32_t Read(void* buffer, uint32_t size) const;
  void Write(const void* data, uint32_t size) const;
  KLUContainer Container() const { return m_container.Get(); }

 protected:
  TKLUContainerHolder m_container;
  const KLUProcAddr* m_simple = nullptr;
};

class CKLURewindableStream : public CKLUSimpleStream {
 public:
  CKLURewindableStream() = default;
  explicit CKLURewindableStream(KLUContainer stream);
  CKLURewindableStream CreateIndependentlyRewindableStream() const;
  void Rewind() const;

 protected:
  const KLUProcAddr* m_rewindable = nullptr;
};

struct KLUNewMemoryStream {};
inline constexpr KLUNewMemoryStream kKLUNewMemoryStream{};

class CKLUPositionableStream : public CKLURewindableStream {
 public:
  CKLUPositionableStream() = default;
  explicit CKLUPositionableStream(KLUContainer stream);
  // Around a new memory stream.
  explicit CKLUPositionableStream(KLUNewMemoryStream);
  CKLUPositionableStream CreateIndependentlyPositionableStream() const;
  uint32_t Mark() const;
  // origin: 0 from the start, 1 from the current position, 2 from the end.
  void Seek(int32_t offset, int32_t origin) const;

 protected:
  const KLUProcAddr* m_positionable = nullptr;
};

class CKLUDataStore {
 public:
  explicit CKLUDataStore(KLUContainer store);
  // A block of the store's bytes from `offset`; size 0 past the end.
  const void* GetBlock(uint32_t offset, uint32_t* size) const;

 private:
  TKLUContainerHolder m_container;
  const KLUProcAddr* m_procs;
};

class CKLUSizedDataStore {
 public:
  explicit CKLUSizedDataStore(KLUContainer store);
  uint32_t GetSize() const;

 private:
  TKLUContainerHolder m_container;
  const KLUProcAddr* m_procs;
};

class CKLUDataBlockStream {
 public:
  explicit CKLUDataBlockStream(KLUContainer stream);
  // The next block; null with size 0 at the end.
  const void* GetNextBlock(uint32_t* size) const;
  void Rewind() const;

 private:
  TKLUContainerHolder m_container;
  const KLUProcAddr* m_procs;
};

// A stream implemented by the program. The library deletes it through its
// destructor when the stream's last reference goes; its operations run
// inside the callback barrier, so an exception becomes the error the
// library receives.
class CKLUClientStream {
 public:
  virtual ~CKLUClientStream() = default;
  virtual uint32_t Read(void* buffer, uint32_t size) = 0;
  virtual void Write(const void* data, uint32_t size) = 0;
  // The new stream's container, unowned.
  virtual KLUContainer CreateIndependentlyRewindableStream();
  virtual void Rewind();
  virtual KLUContainer CreateIndependentlyPositionableStream();
  virtual void Seek(int32_t offset, int32_t origin);
  virtual uint32_t Mark();
};

// The new stream's container (unowned), or null when the factory table
// cannot be loaded; in that case, and when the factory fails, the object is
// deleted.
KLUContainer NewClientSimpleStream(CKLUClientStream* object);
KLUContainer NewClientRewindableStream(CKLUClientStream* object);
KLUContainer NewClientPositionableStream(CKLUClientStream* object);

// A filter handle with one owned reference.
class CKLUFilterHolder {
 public:
  CKLUFilterHolder() noexcept = default;
  // Takes a reference; raises "invalid container" for a dead handle.
  explicit CKLUFilterHolder(KLUFilter filter);
  CKLUFilterHolder(const CKLUFilterHolder& other);
  CKLUFilterHolder& operator=(const CKLUFilterHolder& other);
  ~CKLUFilterHolder();

  KLUFilter Get() const noexcept { return m_filter; }
  void Write(const void* data, uint32_t size) const;
  void Close() const;
  // A new holder of the filter this one writes into (empty when none).
  CKLUFilterHolder PeekTarget() const;

 private:
  KLUFilter m_filter = nullptr;
};

class CKLUClientDataSink {
 public:
  virtual ~CKLUClientDataSink() = default;
  virtual void Write(const void* data, uint32_t size) = 0;
};

class CKLUClientFilter {
 public:
  virtual ~CKLUClientFilter() = default;
  virtual void Write(const void* data, uint32_t size) = 0;
  virtual void Flush() {}
  virtual void Close() {}
};

// A program filter that also takes the JPEG parameters.
class CKLUClientJPEGFilter : public CKLUClientFilter {
 public:
  virtual void SetImageParameters(int32_t width, int32_t height, int32_t components) = 0;
  virtual void SetCompressionParameters(int32_t quality) = 0;
};

// The new filter (unowned), or null when the filter table cannot be loaded.
// The data sink is not deleted when the table is missing; the filters are.
KLUFilter NewClientDataSink(CKLUClientDataSink* object);
KLUFilter NewClientFilter(KLUFilter target, CKLUClientFilter* object);
KLUFilter NewClientJPEGFilter(KLUFilter target, CKLUClientJPEGFilter* object);

// A reference-counted record the library can keep for a program object.
// The record comes from the base library's memory with one reference; when
// the last goes, release(context, object) runs and the record is freed.
struct KLUClientDataRecord {
  void* object;
  void* context;
  void (*release)(void* context, void* object);
  int32_t count;
};
KLUClientDataRecord* NewClientDataRecord(void* object, void* context,
                                         void (*release)(void* context, void* object));
// Adds one reference when `add` is set, else drops one; safe from any thread.
void KLUClientDataRef(KLUClientDataRecord* record, int32_t add);

}  // namespace KLU_T_MT
