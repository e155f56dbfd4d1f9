// Stream, data-store, filter and progress wrappers, and the procedures that
// forward the library's calls to program-implemented objects.

#include "meetrix/client/streams.h"

#include <atomic>

#include "meetrix/client/barrier.h"
#include "meetrix/client/base_tables.h"
#include "meetrix/client/bootstrap.h"
#include "meetrix/client/client_base.h"
#include "meetrix/client/errors.h"
#include "meetrix/client/progress.h"

namespace KLU_T_MT {

namespace {
// Zero is success; other codes become exceptions, so the wrappers below can return their
// out-values without checking further.
void Raise(KLUError error) {
  if (error) ThrowKLUError(error);
}

// Turns a pointer to a member of Procs into an index into the untyped procedure array and returns
// that entry with the member's own type. Name and signature thus stay together, and reordering the
// struct moves the index with it.
template <typename Procs, typename Fn>
Fn SlotOf(const KLUProcAddr* procs, Fn Procs::*member) {
  // The slot index follows from the member's place in the table.
  alignas(Procs) static constexpr Procs probe{};
  // Only addresses inside the probe are used; its null entries are never called. The result is a
  // byte offset.
  const auto offset =
      reinterpret_cast<const char*>(&(probe.*member)) - reinterpret_cast<const char*>(&probe);
  // With 8-byte procedure addresses the third member lies at offset 16, and 16 / 8 gives slot 2.
  // This holds as long as Procs consists solely of procedure pointers in the order of the filled
  // table.
  return KLUSlotAs<Fn>(procs, static_cast<size_t>(offset) / sizeof(KLUProcAddr));
}
}  // namespace

// --- factory

KLUContainer CKLUStreamFactory::NewPositionableMemoryStream() {
  KLUContainer out = nullptr;
  const KLUStreamFactoryProcs* table = g_KLUStreamFactoryTable.Get();
  // The two failures look different to the caller: a missing table returns null, an error from the
  // library throws. The other two factory functions follow the same rule.
  if (!table) return nullptr;
  Raise(table->NewPositionableMemoryStream(&out));
  return out;
}

KLUContainer CKLUStreamFactory::NewPositionableBufferStream(const void* data, uint32_t size) {
  KLUContainer out = nullptr;
  const KLUStreamFactoryProcs* table = g_KLUStreamFactoryTable.Get();
  if (!table) return nullptr;
  // Pointer and size are passed on as they are; nothing is copied on this side.
  Raise(table->NewPositionableBufferStream(&out, data, size));
  return out;
}

KLUContainer CKLUStreamFactory::NewPositionableFileStream(const char* path, const char* mode) {
  KLUContainer out = nullptr;
  const KLUStreamFactoryProcs* table = g_KLUStreamFactoryTable.Get();
  if (!table) return nullptr;
  Raise(table->NewPositionableFileStream(&out, path, mode));
  return out;
}

// --- stream wrappers

CKLUSimpleStream::CKLUSimpleStream(KLUContainer stream)
    : m_container(stream),
      m_simple(FindProcTableOrThrow(g_KLUSimpleStreamList, stream,
                                    &KLUFillVTab<klu_names::kSimpleStream>)) {}

// Returns the count reported by the library, which callers should use instead of assuming that
// size bytes arrived. It starts at 0 in case the procedure leaves it alone.
uint32_t CKLUSimpleStream::Read(void* buffer, uint32_t size) const {
  uint32_t count = 0;
  Raise(SlotOf(m_simple, &KLUSimpleStreamProcs::Read)(m_container.Get(), &count, buffer, size));
  return count;
}

void CKLUSimpleStream::Write(const void* data, uint32_t size) const {
  // No written count comes back from this procedure, so the outcome is either a normal return or
  // an exception.
  Raise(SlotOf(m_simple, &KLUSimpleStreamProcs::Write)(m_container.Get(), data, size));
}

// The base constructor runs first and resolves the simple table, then this class resolves its own
// for the same container. Each level calls through the table it looked up itself, and a container
// lacking an interface is refused during construction.
CKLURewindableStream::CKLURewindableStream(KLUContainer stream)
    : CKLUSimpleStream(stream),
      m_rewindable(FindProcTableOrThrow(g_KLURewindableStreamList, stream,
                                        &KLUFillVTab<klu_names::kRewindableStream>)) {}

CKLURewindableStream CKLURewindableStream::CreateIndependentlyRewindableStream() const {
  KLUContainer out = nullptr;
  // The new container is wrapped through the constructor, so the second stream gets its own table
  // lookups.
  Raise(SlotOf(m_rewindable, &KLURewindableStreamProcs::CreateIndependentlyRewindableStream)(
      m_container.Get(), &out));
  return CKLURewindableStream(out);
}

void CKLURewindableStream::Rewind() const {
  Raise(SlotOf(m_rewindable, &KLURewindableStreamProcs::Rewind)(m_container.Get()));
}

// Third level of the chain: such an object holds a simple, a rewindable and a positionable table
// for one container.
CKLUPositionableStream::CKLUPositionableStream(KLUContainer stream)
    : CKLURewindableStream(stream),
      m_positionable(FindProcTableOrThrow(g_KLUPositionableStreamList, stream,
                                          &KLUFillVTab<klu_names::kPositionableStream>)) {}

// The unnamed parameter is a tag that selects this overload. Delegating to the container
// constructor makes a new memory stream pass through the same lookups as an existing one.
CKLUPositionableStream::CKLUPositionableStream(KLUNewMemoryStream)
    : CKLUPositionableStream(CKLUStreamFactory::NewPositionableMemoryStream()) {}

CKLUPositionableStream CKLUPositionableStream::CreateIndependentlyPositionableStream() const {
  KLUContainer out = nullptr;
  Raise(SlotOf(m_positionable, &KLUPositionableStreamProcs::CreateIndependentlyPositionableStream)(
      m_container.Get(), &out));
  return CKLUPositionableStream(out);
}

// The position is returned as unsigned while Seek takes a signed offset, so a mark above
// 2147483647 does not fit into a single Seek offset.
uint32_t CKLUPositionableStream::Mark() const {
  uint32_t position = 0;
  Raise(SlotOf(m_positionable, &KLUPositionableStreamProcs::Mark)(m_container.Get(), &position));
  return position;
}

void CKLUPositionableStream::Seek(int32_t offset, int32_t origin) const {
  // Offset and origin go to the library unchecked; a rejected combination comes back as an error
  // code and is thrown.
  Raise(
      SlotOf(m_positionable, &KLUPositionableStreamProcs::Seek)(m_container.Get(), offset, origin));
}

// --- data stores

CKLUDataStore::CKLUDataStore(KLUContainer store)
    : m_container(store), m_procs(g_KLUDataStoreList.Find(store)) {}

// size must point to valid storage, because it is cleared before the call. The table takes it
// ahead of the offset, the reverse of this method's parameters.
const void* CKLUDataStore::GetBlock(uint32_t offset, uint32_t* size) const {
  const void* data = nullptr;
  *size = 0;
  Raise(SlotOf(m_procs, &KLUDataStoreProcs::GetBlock)(m_container.Get(), &data, size, offset));
  return data;
}

CKLUSizedDataStore::CKLUSizedDataStore(KLUContainer store)
    : m_container(store), m_procs(g_KLUSizedDataStoreList.Find(store)) {}

uint32_t CKLUSizedDataStore::GetSize() const {
  uint32_t size = 0;
  Raise(SlotOf(m_procs, &KLUSizedDataStoreProcs::GetSize)(m_container.Get(), &size));
  return size;
}

CKLUDataBlockStream::CKLUDataBlockStream(KLUContainer stream)
    : m_container(stream), m_procs(g_KLUDataBlockStreamList.Find(stream)) {}

// No offset is passed, so the place in the sequence is kept on the stream's side; Rewind is the
// counterpart that resets it.
const void* CKLUDataBlockStream::GetNextBlock(uint32_t* size) const {
  const void* data = nullptr;
  *size = 0;
  Raise(SlotOf(m_procs, &KLUDataBlockStreamProcs::GetNextBlock)(m_container.Get(), &data, size));
  return data;
}

void CKLUDataBlockStream::Rewind() const {
  Raise(SlotOf(m_procs, &KLUDataBlockStreamProcs::Rewind)(m_container.Get()));
}

// --- client streams

KLUContainer CKLUClientStream::CreateIndependentlyRewindableStream() {
  // Default for an operation that a client stream may not support. When the library makes the
  // call, the exception ends in the KLUErrorBarrier of the forwarding procedure and the library
  // sees an error code. The four defaults below work alike.
  throw WEHException("stream cannot be duplicated");
}
void CKLUClientStream::Rewind() {
  throw WEHException("stream cannot be rewound");
}
KLUContainer CKLUClientStream::CreateIndependentlyPositionableStream() {
  throw WEHException("stream cannot be duplicated");
}
void CKLUClientStream::Seek(int32_t, int32_t) {
  throw WEHException("stream cannot seek");
}
uint32_t CKLUClientStream::Mark() {
  throw WEHException("stream cannot report its position");
}

namespace {

// Reverses the conversion to void* made when the stream was registered. The pointer handed over
// must be exactly a CKLUClientStream*; a derived pointer converted straight to void* could carry a
// different address.
CKLUClientStream* Client(void* object) {
  return static_cast<CKLUClientStream*>(object);
}

// These procedures are called by the library, so exceptions must not pass through them. The count
// is assigned only after Read returns, which leaves it untouched when Read throws.
KLUError ClientStreamRead(void* object, uint32_t* count, void* buffer, uint32_t size) {
  return KLUErrorBarrier([&] { *count = Client(object)->Read(buffer, size); });
}
KLUError ClientStreamWrite(void* object, const void* data, uint32_t size) {
  return KLUErrorBarrier([&] { Client(object)->Write(data, size); });
}
KLUError ClientStreamCreateRewindable(void* object, KLUContainer* out) {
  return KLUErrorBarrier([&] { *out = Client(object)->CreateIndependentlyRewindableStream(); });
}
KLUError ClientStreamRewind(void* object) {
  return KLUErrorBarrier([&] { Client(object)->Rewind(); });
}
KLUError ClientStreamCreatePositionable(void* object, KLUContainer* out) {
  return KLUErrorBarrier([&] { *out = Client(object)->CreateIndependentlyPositionableStream(); });
}
KLUError ClientStreamMark(void* object, uint32_t* position) {
  return KLUErrorBarrier([&] { *position = Client(object)->Mark(); });
}
KLUError ClientStreamSeek(void* object, int32_t offset, int32_t origin) {
  return KLUErrorBarrier([&] { Client(object)->Seek(offset, origin); });
}
// The library calls this when it is finished with the stream, so after a successful creation the
// object belongs to the library. There is no return value to carry an error, hence the reporting
// barrier.
void ClientStreamRelease(void* object) {
  KLUReportBarrierVoid([&] { delete Client(object); });
}

// Hands the object to a factory; the object is deleted when the table is
// missing or the factory fails, so it never leaks.
template <typename Call>
KLUContainer NewClientStreamWith(CKLUClientStream* object, Call&& call) {
  const KLUStreamFactoryProcs* table = g_KLUStreamFactoryTable.Get();
  if (!table) {
    delete object;
    return nullptr;
  }
  KLUContainer out = nullptr;
  // Deleting here relies on a failing factory not having called the release procedure; otherwise
  // the object would be deleted twice.
  if (KLUError error = call(*table, &out)) {
    delete object;
    ThrowKLUError(error);
  }
  return out;
}

}  // namespace

KLUContainer NewClientSimpleStream(CKLUClientStream* object) {
  return NewClientStreamWith(object, [&](const KLUStreamFactoryProcs& table, KLUContainer* out) {
    // object is still a CKLUClientStream* where it converts to void*, which is what Client() casts
    // back to.
    return table.NewClientSimpleStream(out, object, &ClientStreamRead, &ClientStreamWrite,
                                       &ClientStreamRelease);
  });
}

KLUContainer NewClientRewindableStream(CKLUClientStream* object) {
  return NewClientStreamWith(object, [&](const KLUStreamFactoryProcs& table, KLUContainer* out) {
    // The procedures are matched by position, so their order has to follow the factory's parameter
    // list.
    return table.NewClientRewindableStream(out, object, &ClientStreamRead, &ClientStreamWrite,
                                           &ClientStreamCreateRewindable, &ClientStreamRewind,
                                           &ClientStreamRelease);
  });
}

KLUContainer NewClientPositionableStream(CKLUClientStream* object) {
  return NewClientStreamWith(object, [&](const KLUStreamFactoryProcs& table, KLUContainer* out) {
    // ClientStreamCreateRewindable and ClientStreamCreatePositionable have the same signature, so
    // the compiler would not notice if they were swapped.
    return table.NewClientPositionableStream(out, object, &ClientStreamRead, &ClientStreamWrite,
                                             &ClientStreamCreateRewindable, &ClientStreamRewind,
                                             &ClientStreamCreatePositionable, &ClientStreamMark,
                                             &ClientStreamSeek, &ClientStreamRelease);
  });
}

// --- filters

CKLUFilterHolder::CKLUFilterHolder(KLUFilter filter) {
  // The holder adds a reference of its own and does not take over the caller's, which the caller
  // still has to release.
  const KLUFilterProcs* table = g_KLUFilterTable.Get();
  if (!table || !table->AddRef(filter)) ThrowKLUErrorNamed("invalid container");
  // Stored only after AddRef succeeded, so a holder never keeps a filter it has no reference to.
  m_filter = filter;
}

CKLUFilterHolder::CKLUFilterHolder(const CKLUFilterHolder& other) {
  // An empty source needs no reference and simply yields another empty holder.
  if (other.m_filter && !g_KLUFilterTable.Procedures().AddRef(other.m_filter)) {
    ThrowKLUErrorNamed("invalid container");
  }
  m_filter = other.m_filter;
}

CKLUFilterHolder& CKLUFilterHolder::operator=(const CKLUFilterHolder& other) {
  // The new reference is taken before the old one is dropped. On self-assignment a count of 1 goes
  // to 2 and back to 1, where the reverse order would let it reach 0. If AddRef fails, this holder
  // still has its old filter.
  if (other.m_filter && !g_KLUFilterTable.Procedures().AddRef(other.m_filter)) {
    ThrowKLUErrorNamed("invalid container");
  }
  KLUFilter old = m_filter;
  m_filter = other.m_filter;
  if (old) g_KLUFilterTable.Procedures().Release(old);
  return *this;
}

CKLUFilterHolder::~CKLUFilterHolder() {
  // After the stop the filter went with the library.
  if (m_filter && KLUClientIsStarted()) g_KLUFilterTable.Procedures().Release(m_filter);
}

void CKLUFilterHolder::Write(const void* data, uint32_t size) const {
  Raise(g_KLUFilterTable.Procedures().Write(m_filter, data, size));
}

// Closing is separate from releasing: the destructor only drops the reference, so whoever needs
// Close and its error must call it.
void CKLUFilterHolder::Close() const {
  Raise(g_KLUFilterTable.Procedures().Close(m_filter));
}

CKLUFilterHolder CKLUFilterHolder::PeekTarget() const {
  KLUFilter target = g_KLUFilterTable.Procedures().PeekTarget(m_filter);
  // The returned holder takes its own reference to the target and can outlive this one. A filter
  // without a target gives an empty holder.
  return target ? CKLUFilterHolder(target) : CKLUFilterHolder();
}

namespace {
KLUError DataSinkWrite(void* object, const void* data, uint32_t size) {
  return KLUErrorBarrier([&] { static_cast<CKLUClientDataSink*>(object)->Write(data, size); });
}
void DataSinkRelease(void* object) {
  KLUReportBarrierVoid([&] { delete static_cast<CKLUClientDataSink*>(object); });
}
// NewClientJPEGFilter registers this group too, with a CKLUClientJPEGFilter pointer as the object.
// The cast therefore needs the CKLUClientFilter part to lie at the start of that class.
KLUError FilterWrite(void* object, const void* data, uint32_t size) {
  return KLUErrorBarrier([&] { static_cast<CKLUClientFilter*>(object)->Write(data, size); });
}
KLUError FilterFlush(void* object) {
  return KLUErrorBarrier([&] { static_cast<CKLUClientFilter*>(object)->Flush(); });
}
KLUError FilterClose(void* object) {
  return KLUErrorBarrier([&] { static_cast<CKLUClientFilter*>(object)->Close(); });
}
void FilterRelease(void* object) {
  KLUReportBarrierVoid([&] { delete static_cast<CKLUClientFilter*>(object); });
}
KLUError JPEGSetImage(void* object, int32_t width, int32_t height, int32_t components) {
  return KLUErrorBarrier([&] {
    static_cast<CKLUClientJPEGFilter*>(object)->SetImageParameters(width, height, components);
  });
}
KLUError JPEGSetCompression(void* object, int32_t quality) {
  return KLUErrorBarrier(
      [&] { static_cast<CKLUClientJPEGFilter*>(object)->SetCompressionParameters(quality); });
}
int32_t ProgressUpdate(void* object, int32_t a, int32_t b, int32_t c) {
  // The 0 is the result when Update throws, so to the library an exception looks the same as
  // Update returning false.
  return KLUReportBarrier(int32_t{0}, [&] {
    return static_cast<CKLUClientProgress*>(object)->Update(a, b, c) ? int32_t{1} : int32_t{0};
  });
}
void ProgressRelease(void* object) {
  KLUReportBarrierVoid([&] { delete static_cast<CKLUClientProgress*>(object); });
}
}  // namespace

KLUFilter NewClientDataSink(CKLUClientDataSink* object) {
  const KLUFilterProcs* table = g_KLUFilterTable.Get();
  if (!table) return nullptr;
  KLUFilter out = nullptr;
  // On success the object is deleted later through DataSinkRelease; on an error it is deleted
  // here, before the throw.
  if (KLUError error = table->NewClientDataSink(&out, object, &DataSinkWrite, &DataSinkRelease)) {
    delete object;
    ThrowKLUError(error);
  }
  return out;
}

KLUFilter NewClientFilter(KLUFilter target, CKLUClientFilter* object) {
  const KLUFilterProcs* table = g_KLUFilterTable.Get();
  if (!table) {
    delete object;
    return nullptr;
  }
  KLUFilter out = nullptr;
  // FilterFlush and FilterClose share a signature, so a swap would compile; keep them in the
  // factory's order.
  if (KLUError error = table->NewClientFilter(&out, target, object, &FilterWrite, &FilterFlush,
                                              &FilterClose, &FilterRelease)) {
    // Only the client object is cleaned up. The target was passed in by the caller and is left
    // alone on failure.
    delete object;
    ThrowKLUError(error);
  }
  return out;
}

KLUFilter NewClientJPEGFilter(KLUFilter target, CKLUClientJPEGFilter* object) {
  const KLUFilterProcs* table = g_KLUFilterTable.Get();
  if (!table) {
    delete object;
    return nullptr;
  }
  KLUFilter out = nullptr;
  // Same base procedures as a plain client filter, followed by two that receive the image and
  // compression parameters.
  if (KLUError error =
          table->NewFilterJPEG(&out, target, object, &FilterWrite, &FilterFlush, &FilterClose,
                               &FilterRelease, &JPEGSetImage, &JPEGSetCompression)) {
    delete object;
    ThrowKLUError(error);
  }
  return out;
}

// The record starts with a count of 1, which belongs to the caller. It is given back with
// KLUClientDataRef(record, 0), and release then runs once the last reference is gone.
KLUClientDataRecord* NewClientDataRecord(void* object, void* context,
                                         void (*release)(void* context, void* object)) {
  auto* record =
      static_cast<KLUClientDataRecord*>(CKLUClientBase::Alloc(sizeof(KLUClientDataRecord)));
  *record = {object, context, release, 1};
  return record;
}

// A nonzero add takes one reference, whatever its value; zero drops one. A null record is ignored.
void KLUClientDataRef(KLUClientDataRecord* record, int32_t add) {
  if (!record) return;
  // The count is a plain int32_t in the record, so code that touches it while the record is shared
  // must also go through atomic_ref.
  std::atomic_ref<int32_t> count(record->count);
  if (add) {
    // Relaxed order is enough because the caller already holds a reference, so the record cannot
    // vanish meanwhile.
    count.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // fetch_sub returns the value before the subtraction: from 2 it returns 2 and the record stays,
  // from 1 it returns 1 and this call cleans up. acq_rel makes the other holders' earlier writes
  // visible before release runs.
  if (count.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // release is optional. It takes context before object, the opposite of NewClientDataRecord, and
  // must run before Free because its arguments are read from the record.
  if (record->release) record->release(record->context, record->object);
  CKLUClientBase::Free(record);
}

KLUProgress NewClientProgress(CKLUClientProgress* object) {
  const KLUProgressProcs* table = g_KLUProgressTable.Get();
  if (!table) {
    delete object;
    return nullptr;
  }
  KLUProgress progress = table->NewClientProgress(object, &ProgressUpdate, &ProgressRelease);
  // This factory returns the handle itself and no error code, so failure is a null result: the
  // object is deleted and the caller gets null instead of an exception.
  if (!progress) delete object;
  return progress;
}

}  // namespace KLU_T_MT
