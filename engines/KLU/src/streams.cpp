// Streams over memory, caller bytes, files and program-implemented objects,
// and the filter chain. Positions are 64-bit inside; the 32-bit fields of
// the interface refuse values they cannot hold instead of truncating them.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "internal.h"
#include "meetrix/engines/registrar.h"
#include "meetrix/klu/names.h"

// Gives containers their stream methods and runs reference-counted filters that hand written bytes
// down a chain. A built-in stream is a cursor over a shared StreamData: a read or write finds the
// cursor through the container's class, works at its position and advances it on success, so
// independent streams share bytes but not positions. Client streams forward to the program's
// procedures. A filter write goes to its encoder, its client procedure or its target, and the
// first failure sticks until a reset. RegisterStreams must set the class globals before streams
// are made; g_filters tells which filter pointers are live.
struct KLUFilterRec {
  int32_t refs;      // 0 while unowned
  // When set, this adds one to the target's refs. NewFilter and FilterSetDataSink take that
  // reference, and FilterDestroy gives it back.
  KLUFilter target;  // owned reference, or null
  void* object;
  // Null in the library's own filters, where FilterWrite uses the encoder or the target instead.
  // When it is set, the library does not pass the bytes on to the target itself.
  KLUClientWriteProc write;
  KLUClientFilterOpProc flush;
  KLUClientFilterOpProc close;
  KLUClientReleaseProc release;
  // Set by FilterClose before the closing work starts, and cleared by FilterResetChainState.
  bool closed;
  KLUClientJPEGImageProc set_image = nullptr;
  KLUClientJPEGCompressionProc set_compression = nullptr;
  // Owned by the filter. The record has no destructor, so a plain delete leaves the encoder alone
  // and the destroying code must free it separately.
  klu::JPEGEncoder* jpeg = nullptr;  // the library's own encoder, or null
  // The first failed write or close, kept: later writes answer it again
  // until the chain is reset.
  KLUError failure = nullptr;
};

namespace klu {
namespace {

// The bytes behind one stream and every independent stream made from it.
class StreamData {
 public:
  virtual ~StreamData() = default;
  // Reaching the end is not an error: the call succeeds with a count below size, or 0 when
  // position is at or past the end. Positions come from the caller because one StreamData serves
  // several cursors.
  virtual KLUError ReadAt(uint64_t position, void* buffer, uint32_t size, uint32_t* count) = 0;
  // Writes the whole size or reports an error; there is no short count for the caller to handle.
  virtual KLUError WriteAt(uint64_t position, const void* data, uint32_t size) = 0;
  virtual KLUError Size(uint64_t* size) = 0;
  // True makes StreamWrite move to the current end before it writes, wherever the cursor was.
  virtual bool Appends() const { return false; }
};

// A growable byte array. The mutex guards the bytes, which independent streams share; the cursor
// in each Stream lies outside it.
class MemoryData final : public StreamData {
 public:
  KLUError ReadAt(uint64_t position, void* buffer, uint32_t size, uint32_t* count) override {
    std::lock_guard lock(m_mutex);
    *count = 0;
    // This test also keeps the subtraction below from wrapping when a seek has gone past the end.
    if (position >= m_bytes.size()) return nullptr;
    const uint64_t left = m_bytes.size() - position;
    *count = static_cast<uint32_t>(std::min<uint64_t>(left, size));
    std::memcpy(buffer, m_bytes.data() + position, *count);
    return nullptr;
  }
  KLUError WriteAt(uint64_t position, const void* data, uint32_t size) override {
    std::lock_guard lock(m_mutex);
    // Cannot wrap, because StreamWrite has already refused positions above UINT64_MAX - size.
    const uint64_t end = position + size;
    // A resize beyond max_size throws length_error, which the bad_alloc handler below would not
    // catch, so the limit is tested first.
    if (end > m_bytes.max_size()) return OutOfMemoryError();
    try {
      // Growing fills any gap with zeros. With 4 bytes stored, writing 2 at position 10 makes the
      // size 12 and leaves bytes 4 to 9 zero. A write inside the present size overwrites in place
      // and does not shorten the data.
      if (end > m_bytes.size()) m_bytes.resize(end);
    } catch (const std::bad_alloc&) {
      return OutOfMemoryError();
    }
    // A zero-size write may come with a null data pointer, which memcpy must not be given.
    if (size) std::memcpy(m_bytes.data() + position, data, size);
    return nullptr;
  }
  KLUError Size(uint64_t* size) override {
    std::lock_guard lock(m_mutex);
    *size = m_bytes.size();
    return nullptr;
  }

 private:
  std::mutex m_mutex;
  std::vector<uint8_t> m_bytes;
};

// A read-only view of the caller's memory. The bytes are not copied, so they must outlive the
// stream and the independent streams made from it.
class BufferData final : public StreamData {
 public:
  BufferData(const void* data, uint32_t size)
      : m_data(static_cast<const uint8_t*>(data)), m_size(size) {}
  KLUError ReadAt(uint64_t position, void* buffer, uint32_t size, uint32_t* count) override {
    *count = 0;
    if (position >= m_size) return nullptr;
    *count = static_cast<uint32_t>(std::min<uint64_t>(m_size - position, size));
    std::memcpy(buffer, m_data + position, *count);
    return nullptr;
  }
  KLUError WriteAt(uint64_t, const void*, uint32_t) override {
    return NewError("stream is read-only", "KLU");
  }
  KLUError Size(uint64_t* size) override {
    *size = m_size;
    return nullptr;
  }

 private:
  const uint8_t* m_data;
  uint32_t m_size;
};

// Builds its text from errno, so it must be called before another system call can change that
// value.
KLUError SystemError(const std::string& what) {
  return NewError((what + ": " + std::strerror(errno)).c_str(), "KLU");
}

// Owns the descriptor and closes it when the last stream sharing this object goes. The readable
// and writable flags are checked before the system calls, so a wrong-way access gets the library's
// own message instead of an errno text.
class FileData final : public StreamData {
 public:
  FileData(int fd, bool readable, bool writable, bool appends, std::string path)
      : m_fd(fd),
        m_readable(readable),
        m_writable(writable),
        m_appends(appends),
        m_path(std::move(path)) {}
  ~FileData() override { ::close(m_fd); }
  KLUError ReadAt(uint64_t position, void* buffer, uint32_t size, uint32_t* count) override {
    *count = 0;
    if (!m_readable) return NewError("stream is write-only", "KLU");
    // Such a position would turn negative as an off_t. No file reaches that far, so it reads as
    // the end of the file.
    if (position > static_cast<uint64_t>(LLONG_MAX)) return nullptr;
    uint32_t done = 0;
    while (done < size) {
      // pread takes an explicit offset and leaves the descriptor's own offset alone, so
      // independent streams on one descriptor do not disturb each other. It may return fewer bytes
      // than asked, hence the loop: a request for 100 that yields 60 goes on with 40 at position +
      // 60.
      ssize_t n = ::pread(m_fd, static_cast<uint8_t*>(buffer) + done, size - done,
                          static_cast<off_t>(position + done));
      // A signal interrupted the call before it read anything, so the same range is tried again.
      if (n < 0 && errno == EINTR) continue;
      // The count is still 0 here even if earlier rounds read something, and StreamRead then
      // leaves the cursor where it was.
      if (n < 0) return SystemError("couldn't read " + m_path);
      if (n == 0) break;
      done += static_cast<uint32_t>(n);
    }
    *count = done;
    return nullptr;
  }
  KLUError WriteAt(uint64_t position, const void* data, uint32_t size) override {
    if (!m_writable) return NewError("stream is read-only", "KLU");
    // off_t is signed, so the end of the write must stay within the signed 64-bit range.
    // StreamWrite has already ruled out that the sum wraps.
    if (position + size > static_cast<uint64_t>(LLONG_MAX)) {
      return NewError("stream position out of range", "KLU");
    }
    uint32_t done = 0;
    while (done < size) {
      ssize_t n = ::pwrite(m_fd, static_cast<const uint8_t*>(data) + done, size - done,
                           static_cast<off_t>(position + done));
      if (n < 0 && errno == EINTR) continue;
      // Earlier rounds may already have changed the file. StreamWrite does not advance the cursor
      // on an error, so a retry starts again at the same position.
      if (n <= 0) return SystemError("couldn't write " + m_path);
      done += static_cast<uint32_t>(n);
    }
    return nullptr;
  }
  KLUError Size(uint64_t* size) override {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) return SystemError("couldn't stat " + m_path);
    *size = static_cast<uint64_t>(st.st_size);
    return nullptr;
  }
  bool Appends() const override { return m_appends; }

 private:
  int m_fd;
  bool m_readable;
  bool m_writable;
  bool m_appends;
  std::string m_path;
};

// The instance data of the three built-in classes: one cursor and a share in the bytes. The cursor
// has no lock of its own.
struct Stream {
  std::shared_ptr<StreamData> data;
  uint64_t position = 0;
};

// The program's object and its procedures. The factories fill it by position, so the field order
// must match their initializer lists. Procedures that a simpler kind of stream lacks are null, and
// the methods test for that before calling.
struct ClientStream {
  void* object;
  KLUClientReadProc read;
  KLUClientWriteProc write;
  KLUClientCreateStreamProc create_rewindable;
  KLUClientRewindProc rewind;
  KLUClientCreateStreamProc create_positionable;
  KLUClientMarkProc mark;
  KLUClientSeekProc seek;
  KLUClientReleaseProc release;
};

// Class handles, null until RegisterStreams sets them. They also serve as type tags: AsStream and
// AsClientStream cast the instance data according to the class that matched, so a class must be
// listed in the function that fits its data type.
KLUClass g_memory_class = nullptr;
KLUClass g_buffer_class = nullptr;
KLUClass g_file_class = nullptr;
KLUClass g_client_simple_class = nullptr;
KLUClass g_client_rewindable_class = nullptr;
KLUClass g_client_positionable_class = nullptr;

// Returns null for client streams and for other containers, which is how WriteToStream and its
// siblings tell the two families apart.
Stream* AsStream(KLUContainer container) {
  for (KLUClass cls : {g_memory_class, g_file_class, g_buffer_class}) {
    if (void* data = InstanceOf(container, cls)) return static_cast<Stream*>(data);
  }
  return nullptr;
}

ClientStream* AsClientStream(KLUContainer container) {
  for (KLUClass cls :
       {g_client_positionable_class, g_client_rewindable_class, g_client_simple_class}) {
    if (void* data = InstanceOf(container, cls)) return static_cast<ClientStream*>(data);
  }
  return nullptr;
}

// Drops one share of the StreamData. The bytes are freed or the file is closed when the last
// independent stream is gone.
void DestroyStream(void* data) {
  delete static_cast<Stream*>(data);
}

// Release is optional. It runs once, before the record holding the object pointer is freed.
void DestroyClientStream(void* data) {
  auto* stream = static_cast<ClientStream*>(data);
  if (stream->release) stream->release(stream->object);
  delete stream;
}

KLUError NotAStream(const char* procedure) {
  return NewError((std::string("not a stream: ") + procedure).c_str(), "KLU");
}

// Wraps the stream's data in a new container of the same class.
KLUError NewStreamContainer(KLUContainer* out, KLUClass cls, std::shared_ptr<StreamData> data) {
  *out = nullptr;
  if (!AllocationAllowed()) return OutOfMemoryError();
  auto* stream = new (std::nothrow) Stream{std::move(data), 0};
  if (!stream) return OutOfMemoryError();
  KLUError error = NewContainer(out, cls, stream, &DestroyStream);
  // On failure no container owns the stream, so it is freed here along with its share of the data.
  // For a new file stream that was the last share, and the descriptor is closed too.
  if (error) delete stream;
  return error;
}

// Lets an independent stream be made with the class of its source; null if the container is not a
// built-in stream.
KLUClass ClassOf(KLUContainer container) {
  for (KLUClass cls : {g_memory_class, g_file_class, g_buffer_class}) {
    if (InstanceOf(container, cls)) return cls;
  }
  return nullptr;
}

// --- stream methods of the library's own streams

KLUError StreamRead(KLUContainer container, uint32_t* count, void* buffer, uint32_t size) {
  KLU_NOTE_CALL();
  // A null buffer is accepted for a zero-size read.
  if (!count || (!buffer && size)) return InvalidArgument("KLUSimpleStreamReadProc: null argument");
  *count = 0;
  Stream* stream = AsStream(container);
  if (!stream) return NotAStream("KLUSimpleStreamReadProc");
  KLUError error = stream->data->ReadAt(stream->position, buffer, size, count);
  // Advances by what was read, not by what was asked: at position 8 of 10 bytes, a read of 5 gives
  // a count of 2 and position 10, and the next read gives 0.
  if (!error) stream->position += *count;
  return error;
}

// Writes at the cursor and advances it by the full size on success. The size is 32-bit while the
// position is 64-bit, so repeated writes can pass 4 GB.
KLUError StreamWrite(KLUContainer container, const void* data, uint32_t size) {
  KLU_NOTE_CALL();
  KLU_FORCED_ERROR("KLUSimpleStreamWriteProc");
  if (!data && size) return InvalidArgument("KLUSimpleStreamWriteProc: null data");
  Stream* stream = AsStream(container);
  if (!stream) return NotAStream("KLUSimpleStreamWriteProc");
  if (stream->data->Appends()) {
    // Looks up the end anew before the write, since a seek or an independent stream may have
    // changed things. With 100 bytes in the file and the cursor at 0, writing 5 bytes puts them at
    // 100 and leaves the cursor at 105.
    if (KLUError error = stream->data->Size(&stream->position)) return error;
  }
  // Written as a subtraction because position + size could itself wrap around and pass the test.
  if (stream->position > UINT64_MAX - size) return NewError("stream position out of range", "KLU");
  KLUError error = stream->data->WriteAt(stream->position, data, size);
  if (!error) stream->position += size;
  return error;
}

// Serves both the rewindable and the positionable method table. The new stream shares the data but
// starts at position 0, not at the source's cursor.
KLUError StreamCreateIndependent(KLUContainer container, KLUContainer* out) {
  KLU_NOTE_CALL();
  if (!out) return InvalidArgument("CreateIndependentlyPositionableStream: null out-parameter");
  *out = nullptr;
  Stream* stream = AsStream(container);
  if (!stream) return NotAStream("CreateIndependentlyPositionableStream");
  return NewStreamContainer(out, ClassOf(container), stream->data);
}

KLUError StreamRewind(KLUContainer container) {
  KLU_NOTE_CALL();
  Stream* stream = AsStream(container);
  if (!stream) return NotAStream("KLURewindableStreamRewindProc");
  stream->position = 0;
  return nullptr;
}

KLUError StreamMark(KLUContainer container, uint32_t* position) {
  KLU_NOTE_CALL();
  if (!position) return InvalidArgument("KLUPositionableStreamMarkProc: null out-parameter");
  *position = 0;
  Stream* stream = AsStream(container);
  if (!stream) return NotAStream("KLUPositionableStreamMarkProc");
  // Positions up to 4294967295 fit. Past that the call fails with the result left at 0, while
  // reading and writing can continue.
  if (stream->position > UINT32_MAX) {
    return NewError("stream position does not fit 32 bits", "KLU");
  }
  *position = static_cast<uint32_t>(stream->position);
  return nullptr;
}

// Moves the cursor relative to the start (0), the present position (1) or the end (2). With 10
// bytes, offset -4 from origin 2 gives position 6. A target past the end is accepted: reads there
// return nothing, and a later write decides what happens to the gap.
KLUError StreamSeek(KLUContainer container, int32_t offset, int32_t origin) {
  KLU_NOTE_CALL();
  KLU_FORCED_ERROR("KLUPositionableStreamSeekProc");
  Stream* stream = AsStream(container);
  if (!stream) return NotAStream("KLUPositionableStreamSeekProc");
  int64_t base = 0;
  switch (origin) {
    case 0:
      break;
    case 1:
      base = static_cast<int64_t>(stream->position);
      break;
    case 2: {
      uint64_t size = 0;
      if (KLUError error = stream->data->Size(&size)) return error;
      base = static_cast<int64_t>(size);
      break;
    }
    default:
      return InvalidArgument("KLUPositionableStreamSeekProc: unknown origin");
  }
  const int64_t target = base + offset;
  // An error leaves the cursor unchanged, because the position is assigned after this test.
  if (target < 0) return NewError("seek before the start of the stream", "KLU");
  stream->position = static_cast<uint64_t>(target);
  return nullptr;
}

// --- program-implemented streams: every method forwards to the object.

KLUError ClientRead(KLUContainer container, uint32_t* count, void* buffer, uint32_t size) {
  KLU_NOTE_CALL();
  if (!count) return InvalidArgument("KLUSimpleStreamReadProc: null out-parameter");
  *count = 0;
  ClientStream* stream = AsClientStream(container);
  if (!stream) return NotAStream("KLUSimpleStreamReadProc");
  KLUError error = stream->read(stream->object, count, buffer, size);
  // The count comes from the program's own code. One larger than the buffer would send the caller
  // past its memory, so it becomes an error.
  if (!error && *count > size) return NewError("client stream read past its buffer", "KLU");
  return error;
}

KLUError ClientWrite(KLUContainer container, const void* data, uint32_t size) {
  KLU_NOTE_CALL();
  ClientStream* stream = AsClientStream(container);
  if (!stream) return NotAStream("KLUSimpleStreamWriteProc");
  return stream->write(stream->object, data, size);
}

KLUError ClientCreateRewindable(KLUContainer container, KLUContainer* out) {
  KLU_NOTE_CALL();
  if (!out) return InvalidArgument("CreateIndependentlyRewindableStream: null out-parameter");
  *out = nullptr;
  ClientStream* stream = AsClientStream(container);
  // The procedure is null for streams made by the simple factory, so they are refused here instead
  // of being called through a null pointer.
  if (!stream || !stream->create_rewindable)
    return NotAStream("CreateIndependentlyRewindableStream");
  return stream->create_rewindable(stream->object, out);
}

KLUError ClientRewind(KLUContainer container) {
  KLU_NOTE_CALL();
  ClientStream* stream = AsClientStream(container);
  if (!stream || !stream->rewind) return NotAStream("KLURewindableStreamRewindProc");
  return stream->rewind(stream->object);
}

KLUError ClientCreatePositionable(KLUContainer container, KLUContainer* out) {
  KLU_NOTE_CALL();
  if (!out) return InvalidArgument("CreateIndependentlyPositionableStream: null out-parameter");
  *out = nullptr;
  ClientStream* stream = AsClientStream(container);
  if (!stream || !stream->create_positionable) {
    return NotAStream("CreateIndependentlyPositionableStream");
  }
  return stream->create_positionable(stream->object, out);
}

KLUError ClientMark(KLUContainer container, uint32_t* position) {
  KLU_NOTE_CALL();
  if (!position) return InvalidArgument("KLUPositionableStreamMarkProc: null out-parameter");
  *position = 0;
  ClientStream* stream = AsClientStream(container);
  if (!stream || !stream->mark) return NotAStream("KLUPositionableStreamMarkProc");
  return stream->mark(stream->object, position);
}

KLUError ClientSeek(KLUContainer container, int32_t offset, int32_t origin) {
  KLU_NOTE_CALL();
  ClientStream* stream = AsClientStream(container);
  if (!stream || !stream->seek) return NotAStream("KLUPositionableStreamSeekProc");
  return stream->seek(stream->object, offset, origin);
}

// --- factories: each yields an unowned container.

KLUError NewMemoryStream(KLUContainer* out) {
  KLU_NOTE_CALL();
  KLU_FORCED_ERROR("KLUNewPositionableMemoryStreamProc");
  if (!out) return InvalidArgument("KLUNewPositionableMemoryStreamProc: null out-parameter");
  // The nothrow form gives null when memory runs out, which the next line turns into an error for
  // the caller.
  auto data = std::shared_ptr<StreamData>(new (std::nothrow) MemoryData);
  if (!data) return OutOfMemoryError();
  return NewStreamContainer(out, g_memory_class, std::move(data));
}

KLUError NewBufferStream(KLUContainer* out, const void* bytes, uint32_t size) {
  KLU_NOTE_CALL();
  if (!out || (!bytes && size))
    return InvalidArgument("KLUNewPositionableBufferStreamProc: null argument");
  auto data = std::shared_ptr<StreamData>(new (std::nothrow) BufferData(bytes, size));
  if (!data) return OutOfMemoryError();
  return NewStreamContainer(out, g_buffer_class, std::move(data));
}

// Turns an fopen-style mode into open flags. For example "r+b" gives O_RDWR on an existing file,
// readable and writable, while "wb" creates or empties the file and allows writing alone.
KLUError NewFileStream(KLUContainer* out, const char* path, const char* mode) {
  KLU_NOTE_CALL();
  KLU_FORCED_ERROR("KLUNewPositionableFileStreamProc");
  if (!out) return InvalidArgument("KLUNewPositionableFileStreamProc: null out-parameter");
  *out = nullptr;
  if (!path || !mode || !path[0]) {
    return InvalidArgument("KLUNewPositionableFileStreamProc: null path or mode");
  }
  // fopen's mode letters: r, w or a first, then "+" and "b" in any order.
  bool plus = false;
  for (const char* c = mode + 1; *c; ++c) {
    if (*c == '+') {
      plus = true;
    } else if (*c != 'b') {
      return NewError((std::string("invalid file mode: ") + mode).c_str(), "KLU");
    }
  }
  // O_CLOEXEC keeps the descriptor from leaking into programs started with exec.
  int flags = O_CLOEXEC;
  // A plus grants both directions; the first letter then adds its own. So "a" can write but not
  // read, and "a+" can do both.
  bool readable = plus, writable = plus, appends = false;
  switch (mode[0]) {
    case 'r':
      flags |= plus ? O_RDWR : O_RDONLY;
      readable = true;
      break;
    case 'w':
      flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      writable = true;
      break;
    case 'a':
      flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT;
      // O_APPEND is not used: the append behaviour comes from StreamWrite, which looks up the size
      // before it writes.
      writable = appends = true;
      break;
    default:
      return NewError((std::string("invalid file mode: ") + mode).c_str(), "KLU");
  }
  // The permission bits apply when the file is created, and the process umask reduces them.
  int fd = ::open(path, flags, 0666);
  if (fd < 0) return SystemError(std::string("couldn't open ") + path);
  auto data = std::shared_ptr<StreamData>(new (std::nothrow)
                                              FileData(fd, readable, writable, appends, path));
  if (!data) {
    ::close(fd);
    return OutOfMemoryError();
  }
  // From here the FileData owns the descriptor, so a failure in this call closes it without
  // further work.
  return NewStreamContainer(out, g_file_class, std::move(data));
}

// Takes over the program's object on success alone. Deleting the record on failure does not run
// release, so the caller must still dispose of the object.
KLUError NewClientStream(KLUContainer* out, KLUClass cls, const ClientStream& procs) {
  *out = nullptr;
  if (!AllocationAllowed()) return OutOfMemoryError();
  auto* stream = new (std::nothrow) ClientStream(procs);
  if (!stream) return OutOfMemoryError();
  KLUError error = NewContainer(out, cls, stream, &DestroyClientStream);
  if (error) delete stream;  // the object stays the caller's
  return error;
}

KLUError NewClientSimpleStream(KLUContainer* out, void* object, KLUClientReadProc read,
                               KLUClientWriteProc write, KLUClientReleaseProc release) {
  KLU_NOTE_CALL();
  if (!out || !read || !write)
    return InvalidArgument("KLUNewClientSimpleStreamProc: null argument");
  return NewClientStream(
      out, g_client_simple_class,
      {object, read, write, nullptr, nullptr, nullptr, nullptr, nullptr, release});
}

KLUError NewClientRewindableStream(KLUContainer* out, void* object, KLUClientReadProc read,
                                   KLUClientWriteProc write,
                                   KLUClientCreateStreamProc create_rewindable,
                                   KLUClientRewindProc rewind, KLUClientReleaseProc release) {
  KLU_NOTE_CALL();
  if (!out || !read || !write || !create_rewindable || !rewind) {
    return InvalidArgument("KLUNewClientRewindableStreamProc: null argument");
  }
  return NewClientStream(
      out, g_client_rewindable_class,
      {object, read, write, create_rewindable, rewind, nullptr, nullptr, nullptr, release});
}

KLUError NewClientPositionableStream(KLUContainer* out, void* object, KLUClientReadProc read,
                                     KLUClientWriteProc write,
                                     KLUClientCreateStreamProc create_rewindable,
                                     KLUClientRewindProc rewind,
                                     KLUClientCreateStreamProc create_positionable,
                                     KLUClientMarkProc mark, KLUClientSeekProc seek,
                                     KLUClientReleaseProc release) {
  KLU_NOTE_CALL();
  if (!out || !read || !write || !create_rewindable || !rewind || !create_positionable || !mark ||
      !seek) {
    return InvalidArgument("KLUNewClientPositionableStreamProc: null argument");
  }
  return NewClientStream(
      out, g_client_positionable_class,
      {object, read, write, create_rewindable, rewind, create_positionable, mark, seek, release});
}

// Builds a class from the method tables. For client classes, sets says how many to include: 1 for
// simple, 2 adds rewinding, 3 adds positioning. Built-in classes get all three whatever the
// number.
KLUClass RegisterStreamClass(const char* signature, int sets, bool client) {
  using meetrix::engines::AppendMethods;
  std::vector<KLUMethodDesc> methods;
  if (client) {
    AppendMethods(methods, klu_names::kSimpleStream,
                  KLUSimpleStreamProcs{&ClientRead, &ClientWrite});
    if (sets > 1) {
      AppendMethods(methods, klu_names::kRewindableStream,
                    KLURewindableStreamProcs{&ClientCreateRewindable, &ClientRewind});
    }
    if (sets > 2) {
      AppendMethods(
          methods, klu_names::kPositionableStream,
          KLUPositionableStreamProcs{&ClientCreatePositionable, &ClientMark, &ClientSeek});
    }
  } else {
    AppendMethods(methods, klu_names::kSimpleStream,
                  KLUSimpleStreamProcs{&StreamRead, &StreamWrite});
    AppendMethods(methods, klu_names::kRewindableStream,
                  KLURewindableStreamProcs{&StreamCreateIndependent, &StreamRewind});
    AppendMethods(methods, klu_names::kPositionableStream,
                  KLUPositionableStreamProcs{&StreamCreateIndependent, &StreamMark, &StreamSeek});
  }
  return RegisterClass({sizeof(KLUClassDesc), signature, methods.data(), methods.size(), nullptr});
}

// --- filters

LiveSet<KLUFilterRec> g_filters;

// Declared early because FilterDestroy and FilterRelease call each other down the chain.
void FilterRelease(KLUFilter filter);

// Copies the record, takes a reference on the target and enters the filter in g_filters. The new
// filter has refs 0. On failure nothing in init is released, so the object and the encoder remain
// the caller's.
KLUError NewFilter(KLUFilter* out, const KLUFilterRec& init) {
  if (!out) return InvalidArgument("filter factory: null out-parameter");
  *out = nullptr;
  if (!AllocationAllowed()) return OutOfMemoryError();
  auto* filter = new (std::nothrow) KLUFilterRec(init);
  if (!filter) return OutOfMemoryError();
  // The count is raised inside WithLive, so the target is found live and referenced in one step. A
  // target that is not in the set fails, and the new record is dropped.
  if (filter->target && !g_filters.WithLive(filter->target, [&] { ++filter->target->refs; })) {
    delete filter;
    return NewError("invalid target filter", "KLU");
  }
  g_filters.Add(filter);
  *out = filter;
  return nullptr;
}

// With no encoder, write procedure or target, FilterWrite accepts the bytes and discards them.
KLUError FilterNewNullDataSink(KLUFilter* out) {
  KLU_NOTE_CALL();
  return NewFilter(out, {0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, false});
}

KLUError FilterNewClientDataSink(KLUFilter* out, void* object, KLUClientWriteProc write,
                                 KLUClientReleaseProc release) {
  KLU_NOTE_CALL();
  if (!write) return InvalidArgument("KLUFilterNewClientDataSinkV2Proc: null write procedure");
  return NewFilter(out, {0, nullptr, object, write, nullptr, nullptr, release, false});
}

KLUError FilterNewIdentity(KLUFilter* out, KLUFilter target) {
  KLU_NOTE_CALL();
  if (!target) return InvalidArgument("KLUFilterNewIdentityFilterV2Proc: null target");
  return NewFilter(out, {0, target, nullptr, nullptr, nullptr, nullptr, nullptr, false});
}

// The target may be null. Writes go to the client procedure and the library does not forward them,
// so a filter that has a target must write to it itself. Closing does carry on to the target.
KLUError FilterNewClient(KLUFilter* out, KLUFilter target, void* object, KLUClientWriteProc write,
                         KLUClientFilterOpProc flush, KLUClientFilterOpProc close,
                         KLUClientReleaseProc release) {
  KLU_NOTE_CALL();
  if (!write) return InvalidArgument("KLUFilterNewClientFilterV2Proc: null write procedure");
  return NewFilter(out, {0, target, object, write, flush, close, release, false});
}

int32_t FilterAddRef(KLUFilter filter) {
  KLU_NOTE_CALL();
  return g_filters.WithLive(filter, [&] { ++filter->refs; }) ? 1 : 0;
}

// Called once the filter has left g_filters. The client's release runs while the target is still
// held, and the target is read out before the record is deleted. Releasing it may destroy the next
// filter in turn, down to one that still has another owner.
void FilterDestroy(KLUFilter filter) {
  if (filter->release) filter->release(filter->object);
  DeleteJPEGEncoder(filter->jpeg);
  ReleaseError(filter->failure);
  KLUFilter target = filter->target;
  delete filter;
  FilterRelease(target);
}

void FilterRelease(KLUFilter filter) {
  KLU_NOTE_CALL();
  if (!filter) return;
  // A new filter has refs 0, so a release without an earlier AddRef gives -1 and destroys it, as
  // does releasing the last reference from 1. Counting down and leaving the set happen in one
  // EraseIf step; the destroying runs after it.
  if (g_filters.EraseIf(filter, [&] { return --filter->refs <= 0; })) FilterDestroy(filter);
}

// Holds the first failure and ignores later ones, so the root cause is what gets reported. It
// takes its own reference because the caller passes the same error on.
void Keep(KLUFilter filter, KLUError error) {
  if (error && !filter->failure) filter->failure = AddRefError(error);
}

KLUError FilterWrite(KLUFilter filter, const void* data, uint32_t size) {
  KLU_NOTE_CALL();
  if (!g_filters.Contains(filter)) return NewError("invalid filter", "KLU");
  // Tested before closed, so a filter whose close failed answers with that failure and not with
  // the closed message. The caller gets a reference of its own.
  if (filter->failure) return AddRefError(filter->failure);
  if (filter->closed) return NewError("write to a closed filter", "KLU");
  KLUError error = nullptr;
  if (filter->jpeg) {
    // The target is passed on each call, so a sink set later by FilterSetDataSink receives the
    // output from then on.
    error = JPEGWrite(filter->jpeg, filter->target, data, size);
  } else if (filter->write) {
    error = filter->write(filter->object, data, size);
  } else if (filter->target) {
    error = FilterWrite(filter->target, data, size);
  }  // else the null data sink
  // A failure further down was already kept by the filter it arose in. Keeping it here too makes
  // this filter refuse later writes without asking the target again.
  Keep(filter, error);
  return error;
}

int32_t FilterIsFilter(KLUFilter filter) {
  return g_filters.Contains(filter) ? 1 : 0;
}

// Finishing the encoder can still send bytes to the target, so it runs while the target is open.
// Flush comes before close, and the first error skips the remaining steps.
KLUError CloseOne(KLUFilter filter) {
  if (filter->jpeg) {
    if (KLUError error = JPEGFinish(filter->jpeg, filter->target)) return error;
  }
  if (filter->flush) {
    if (KLUError error = filter->flush(filter->object)) return error;
  }
  if (filter->close) {
    if (KLUError error = filter->close(filter->object)) return error;
  }
  return nullptr;
}

KLUError FilterClose(KLUFilter filter) {
  KLU_NOTE_CALL();
  if (!g_filters.Contains(filter)) return NewError("invalid filter", "KLU");
  if (filter->closed) return nullptr;
  // Set before the work below, so a close that comes back to this filter from a client procedure
  // returns at once instead of recursing.
  filter->closed = true;
  if (KLUError error = CloseOne(filter)) {
    Keep(filter, error);
    return error;
  }
  // The target is closed after this filter has delivered its last bytes. Its error goes to the
  // caller but is kept in the target, not here.
  return filter->target ? FilterClose(filter->target) : nullptr;
}

// Filters chained after this one, itself first; a chain is short, and the
// bound keeps a damaged one from running on.
template <typename Fn>
void ForChain(KLUFilter filter, Fn&& fn) {
  for (int i = 0; filter && i < 1024 && g_filters.Contains(filter); ++i, filter = filter->target) {
    fn(filter);
  }
}

KLUError FilterSetDataSink(KLUFilter filter, KLUFilter target) {
  KLU_NOTE_CALL();
  if (!g_filters.Contains(filter)) return NewError("invalid filter", "KLU");
  bool loops = false;
  // Walks the new target's chain looking for this filter. If A writes to B, then setting B's
  // target to A finds B behind A and is refused; setting a filter as its own target is caught at
  // the first step.
  ForChain(target, [&](KLUFilter f) { loops = loops || f == filter; });
  if (loops) return NewError("a filter cannot write into itself", "KLU");
  // The new target is referenced before the old one is released. If both are the same filter with
  // one reference, its count goes 1, 2, 1 and it survives; the other order would destroy it.
  if (target && !FilterAddRef(target)) return NewError("invalid target filter", "KLU");
  KLUFilter old = filter->target;
  filter->target = target;
  FilterRelease(old);
  return nullptr;
}

// The result is borrowed: no reference is added, so a caller that keeps it must call AddRef. Null
// means either no target or an invalid filter.
KLUFilter FilterPeekTarget(KLUFilter filter) {
  return g_filters.Contains(filter) ? filter->target : nullptr;
}

// With a write procedure this makes a client filter that also receives the image parameters.
// Without one it uses the library's encoder, which needs a target for its output.
KLUError FilterNewJPEG(KLUFilter* out, KLUFilter target, void* object, KLUClientWriteProc write,
                       KLUClientFilterOpProc flush, KLUClientFilterOpProc close,
                       KLUClientReleaseProc release, KLUClientJPEGImageProc set_image,
                       KLUClientJPEGCompressionProc set_compression) {
  KLU_NOTE_CALL();
  KLU_FORCED_ERROR("KLUFilterNewFilterJPEGV2Proc");
  KLUFilterRec init{0, target, object, write, flush, close, release, false};
  if (write) {
    // The program's own JPEG filter: the parameters go to it.
    if (!set_image || !set_compression) {
      return InvalidArgument("KLUFilterNewFilterJPEGV2Proc: null parameter procedure");
    }
    init.set_image = set_image;
    init.set_compression = set_compression;
    return NewFilter(out, init);
  }
  if (!target) return InvalidArgument("KLUFilterNewFilterJPEGV2Proc: no target for the JPEG bytes");
  init.jpeg = NewJPEGEncoder();
  if (!init.jpeg) return OutOfMemoryError();
  KLUError error = NewFilter(out, init);
  // NewFilter copied only the encoder pointer and freed its record without touching the encoder,
  // so it is freed here.
  if (error) DeleteJPEGEncoder(init.jpeg);
  return error;
}

KLUError FilterSetImageParameters(KLUFilter filter, int32_t width, int32_t height,
                                  int32_t components) {
  KLU_NOTE_CALL();
  if (!g_filters.Contains(filter)) return NewError("invalid filter", "KLU");
  if (filter->jpeg) return JPEGSetImage(filter->jpeg, width, height, components);
  if (filter->set_image) return filter->set_image(filter->object, width, height, components);
  return NewError("not a JPEG filter", "KLU");
}

KLUError FilterSetCompressionParameters(KLUFilter filter, int32_t quality) {
  KLU_NOTE_CALL();
  if (!g_filters.Contains(filter)) return NewError("invalid filter", "KLU");
  if (filter->jpeg) return JPEGSetQuality(filter->jpeg, quality);
  if (filter->set_compression) return filter->set_compression(filter->object, quality);
  return NewError("not a JPEG filter", "KLU");
}

// Combines the state of this filter and those after it. The flags are set if some filter in the
// chain is closed or failed, so a closed target marks the chain closed even while this filter is
// open.
KLUError FilterGetChainState(KLUFilter filter, int32_t* state, KLUError* failure) {
  KLU_NOTE_CALL();
  if (!state) return InvalidArgument("KLUFilterGetChainStateV2Proc: null out-parameter");
  *state = 0;
  if (failure) *failure = nullptr;
  if (!g_filters.Contains(filter)) return NewError("invalid filter", "KLU");
  ForChain(filter, [&](KLUFilter f) {
    if (f->closed) *state |= kKLUFilterChainClosed;
    if (f->failure) {
      *state |= kKLUFilterChainFailed;
      // Takes the failure nearest the starting filter, with a new reference that the caller must
      // release.
      if (failure && !*failure) *failure = AddRefError(f->failure);
    }
  });
  return nullptr;
}

// Clears failures and closed flags from this filter down to the end, so the chain can be written
// again. Filters that write into this one are not reached and keep their own state.
KLUError FilterResetChainState(KLUFilter filter) {
  KLU_NOTE_CALL();
  if (!g_filters.Contains(filter)) return NewError("invalid filter", "KLU");
  ForChain(filter, [](KLUFilter f) {
    // The field is emptied before the error is released, so the filter does not hold a pointer to
    // an error it no longer owns.
    ReleaseError(std::exchange(f->failure, nullptr));
    f->closed = false;
    if (f->jpeg) ResetJPEGEncoder(f->jpeg);
  });
  return nullptr;
}

}  // namespace

KLUError WriteToFilter(KLUFilter filter, const void* data, uint32_t size) {
  return FilterWrite(filter, data, size);
}

// Picks the built-in or the client method by the container's class, giving internal callers one
// entry for both families.
KLUError WriteToStream(KLUContainer stream, const void* data, uint32_t size) {
  if (AsStream(stream)) return StreamWrite(stream, data, size);
  if (AsClientStream(stream)) return ClientWrite(stream, data, size);
  return NotAStream("KLUSimpleStreamWriteProc");
}

KLUError ReadFromStream(KLUContainer stream, void* buffer, uint32_t size, uint32_t* count) {
  if (AsStream(stream)) return StreamRead(stream, count, buffer, size);
  if (AsClientStream(stream)) return ClientRead(stream, count, buffer, size);
  *count = 0;
  return NotAStream("KLUSimpleStreamReadProc");
}

// A client stream made by the simple factory has no rewind procedure and gets the not-a-stream
// error from ClientRewind.
KLUError RewindStream(KLUContainer stream) {
  if (AsStream(stream)) return StreamRewind(stream);
  if (AsClientStream(stream)) return ClientRewind(stream);
  return NotAStream("KLURewindableStreamRewindProc");
}

bool RegisterStreams() {
  using meetrix::engines::SlotsWithStubs;
  g_memory_class = RegisterStreamClass("KLU.MemoryStream", 3, false);
  g_buffer_class = RegisterStreamClass("KLU.BufferStream", 3, false);
  g_file_class = RegisterStreamClass("KLU.FileStream", 3, false);
  g_client_simple_class = RegisterStreamClass("KLU.ClientSimpleStream", 1, true);
  g_client_rewindable_class = RegisterStreamClass("KLU.ClientRewindableStream", 2, true);
  g_client_positionable_class = RegisterStreamClass("KLU.ClientPositionableStream", 3, true);
  // The factory table is registered after this test, so its procedures are not offered while a
  // class handle is still null.
  if (!g_memory_class || !g_buffer_class || !g_file_class || !g_client_simple_class ||
      !g_client_rewindable_class || !g_client_positionable_class) {
    return false;
  }
  const KLUStreamFactoryProcs factory = {
      &NewMemoryStream,       &NewBufferStream,           &NewFileStream,
      &NewClientSimpleStream, &NewClientRewindableStream, &NewClientPositionableStream};
  return RegisterTable(klu_names::kStreamFactory,
                       SlotsWithStubs<klu_names::kStreamFactory>(factory).data());
}

bool RegisterFilters() {
  using meetrix::engines::SlotsWithStubs;
  // Starts with all entries null, and the assignments go by name, so they do not depend on the
  // order of the fields.
  KLUFilterProcs filters{};
  filters.NewNullDataSink = &FilterNewNullDataSink;
  filters.NewClientDataSink = &FilterNewClientDataSink;
  filters.NewIdentityFilter = &FilterNewIdentity;
  filters.NewClientFilter = &FilterNewClient;
  filters.AddRef = &FilterAddRef;
  filters.Release = &FilterRelease;
  filters.Write = &FilterWrite;
  filters.IsFilter = &FilterIsFilter;
  filters.Close = &FilterClose;
  filters.SetDataSink = &FilterSetDataSink;
  filters.PeekTarget = &FilterPeekTarget;
  filters.NewFilterJPEG = &FilterNewJPEG;
  filters.SetImageParameters = &FilterSetImageParameters;
  filters.SetCompressionParameters = &FilterSetCompressionParameters;
  filters.GetChainState = &FilterGetChainState;
  filters.ResetChainState = &FilterResetChainState;
  return RegisterTable(klu_names::kFilter, SlotsWithStubs<klu_names::kFilter>(filters).data());
}

// Frees the filters still live, whatever their counts. Targets are not released through their
// owners, because they are in the drained set themselves and would be freed twice.
void FreeFilters() {
  for (KLUFilterRec* filter : g_filters.Drain()) {
    if (filter->release) filter->release(filter->object);
    DeleteJPEGEncoder(filter->jpeg);
    delete filter;  // its kept error goes with the others at the stop
  }
}

size_t LiveFilterCount() {
  return g_filters.Count();
}

}  // namespace klu
