// F4VProbe: tells whether a file is an F4V file and prints the frame size of
// its first video track, reading it through the orvx_F4V flat interface.
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "f4v_handles.h"
#include "meetrix/platform/exit_code.h"
#include "meetrix/platform/output_file.h"
#include "orvx/f4v/OrvxF4VApi.h"

namespace {

using meetrix::f4vtools::Check;
using meetrix::f4vtools::CodeOf;
using meetrix::f4vtools::DescriptorHandle;
using meetrix::f4vtools::ReaderHandle;
using meetrix::f4vtools::SampleHandle;
using meetrix::f4vtools::SampleIteratorHandle;
using meetrix::f4vtools::TrackHandle;

class IStream {
 public:
  virtual ~IStream() = default;
  virtual void AddRef() = 0;
  virtual void Release() = 0;
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual std::uint32_t Read(void* buffer, std::uint32_t length) = 0;
  virtual void Seek(std::uint64_t offset, std::uint32_t mode) = 0;
  virtual std::int64_t Tell() = 0;
};

// A file that cannot be opened is not an error here: it reads as empty.
class FileStream : public IStream {
 public:
  explicit FileStream(const char* path) : m_path(path) {}
  ~FileStream() override { Close(); }

  void AddRef() override { ++m_references; }
  void Release() override {
    if (--m_references == 0) delete this;
  }
  void Open() override {
    Close();
    m_file = std::fopen(m_path, "rb");
  }
  void Close() override {
    if (m_file != nullptr) std::fclose(m_file);
    m_file = nullptr;
  }
  std::uint32_t Read(void* buffer, std::uint32_t length) override {
    if (m_file == nullptr) return 0;
    return static_cast<std::uint32_t>(std::fread(buffer, 1, length, m_file));
  }
  // Offsets are 64-bit: files past 4 GiB seek like any other.
  void Seek(std::uint64_t offset, std::uint32_t mode) override {
    if (m_file == nullptr) return;
    int whence;
    switch (mode) {
      case 0:
        whence = SEEK_SET;
        break;
      case 1:
        whence = SEEK_CUR;
        break;
      case 2:
        whence = SEEK_END;
        break;
      default:
        throw std::runtime_error("Unknown seek mode");
    }
    if (fseeko(m_file, static_cast<off_t>(offset), whence) != 0) {
      throw std::runtime_error("seek failed");
    }
  }
  std::int64_t Tell() override { return m_file == nullptr ? -1 : ftello(m_file); }

 private:
  std::FILE* m_file = nullptr;
  const char* m_path;
  int m_references = 1;
};

IStream& StreamOf(void* user) {
  return *static_cast<IStream*>(user);
}

// Nothing thrown inside an adapter reaches the library: CodeOf answers it.
OrvxF4VIStreamCallBacks StreamRecord(FileStream& stream) {
  OrvxF4VIStreamCallBacks r;
  r.userData = &stream;
  r.AddRef = [](void* u) { return CodeOf([&] { StreamOf(u).AddRef(); }); };
  r.Release = [](void* u) { return CodeOf([&] { StreamOf(u).Release(); }); };
  r.Open = [](void* u) { return CodeOf([&] { StreamOf(u).Open(); }); };
  r.Close = [](void* u) { return CodeOf([&] { StreamOf(u).Close(); }); };
  r.Read = [](void* u, void* buffer, std::uint32_t length, std::uint32_t* count) {
    return CodeOf([&] {
      const std::uint32_t n = StreamOf(u).Read(buffer, length);
      if (count != nullptr) *count = n;
    });
  };
  r.Seek = [](void* u, std::uint64_t offset, std::uint32_t mode) {
    return CodeOf([&] { StreamOf(u).Seek(offset, mode); });
  };
  r.Tell = [](void* u, std::uint64_t* position) {
    return CodeOf([&] {
      const std::int64_t at = StreamOf(u).Tell();
      if (position != nullptr) *position = static_cast<std::uint64_t>(at);
    });
  };
  return r;
}

OrvxF4VAllocatorCallBacks MemoryRecord() {
  OrvxF4VAllocatorCallBacks r;
  r.userData = nullptr;
  r.Allocate = [](void*, std::uint32_t bytes) -> void* {
    return ::operator new(bytes, std::nothrow);
  };
  r.Free = [](void*, void* block) { ::operator delete(block); };
  return r;
}

// Every warning lets reading go on.
OrvxF4VWarningHandlerCallBacks WarningRecord() {
  OrvxF4VWarningHandlerCallBacks r;
  r.userData = nullptr;
  r.HandleWarning = [](void*, std::uint32_t) { return 1; };
  return r;
}

struct FrameSize {
  float width = 0;
  float height = 0;
};

// The size of the first video track that has a sample in the movie. Library
// errors come out as LibraryError; `size` keeps what was found.
void Measure(FileStream& file, FrameSize& size) {
  OrvxF4VIStreamCallBacks stream = StreamRecord(file);
  OrvxF4VWarningHandlerCallBacks warnings = WarningRecord();
  OrvxF4VAllocatorCallBacks memory = MemoryRecord();

  OrvxF4VReader* opened = nullptr;
  Check(OrvxF4VDocOpenForRead(&stream, &warnings, &memory, &opened));
  const ReaderHandle reader(opened);

  OrvxF4VDocInfo doc{};
  doc.size = sizeof doc;
  Check(OrvxF4VReaderGetDocInfo(reader.get(), &doc));
  // A fragmented movie written live declares no length: take all of it.
  std::uint32_t end_timescale = doc.timescale;
  std::uint64_t end_time = doc.duration;
  if (end_time == 0) {
    end_timescale = 1;
    end_time = 315360000;
  }
  OrvxF4VSampleIterator* listed = nullptr;
  Check(OrvxF4VReaderGetSamples(reader.get(), 1000, 0, end_timescale, end_time, &listed));
  const SampleIteratorHandle samples(listed);

  for (;;) {
    int more = 0;
    Check(OrvxF4VSampleIteratorHasMoreEntries(samples.get(), &more));
    if (more != 1) break;
    OrvxF4VSample* next = nullptr;
    Check(OrvxF4VSampleIteratorGetNextEntry(samples.get(), &next));
    const SampleHandle sample(next);
    OrvxF4VSampleDescriptor* described = nullptr;
    Check(OrvxF4VSampleGetSampleDescriptor(sample.get(), &described));
    const DescriptorHandle descriptor(described);
    OrvxF4VTrack* owner = nullptr;
    Check(OrvxF4VSampleGetTrack(sample.get(), &owner));
    const TrackHandle track(owner);
    OrvxF4VTrackInfo info{};
    info.size = sizeof info;
    Check(OrvxF4VTrackGetInfo(track.get(), &info));
    if (info.handlerType == 0x76696465) {  // "vide"
      size.width = info.width;
      size.height = info.height;
      break;
    }
  }
}

// An exit status holds 8 bits; a larger library code exits 1 and is named on
// standard error so that it is not mistaken for another.
int ExitWith(std::int64_t code) {
  if (code != 0) std::cerr << "f4v error:" << code << '\n';
  if (code > 255) return 1;
  return meetrix::platform::ToExitStatus(code);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cout << "Insufficient arguments" << std::flush;
    return meetrix::platform::ToExitStatus(-1);
  }
  // On the heap with one reference of its own: a Release from the library
  // cannot free it while main still uses it.
  auto* file = new FileStream(argv[1]);
  std::int64_t code = 0;
  int is_f4v = 0;
  code = CodeOf([&] {
    OrvxF4VIStreamCallBacks stream = StreamRecord(*file);
    OrvxF4VAllocatorCallBacks memory = MemoryRecord();
    Check(OrvxF4VDocIsF4V(&stream, &memory, &is_f4v));
  });
  if (code == 0 && is_f4v != 0) {
    FrameSize size;
    code = CodeOf([&] { Measure(*file, size); });
    std::cout << "content-F4v=true";
    if (code == 0) {
      std::cout << "\ncontent.width=" << size.width << "\ncontent.height=" << size.height;
    }
  } else {
    std::cout << "content-F4v=false";
  }
  file->Close();
  file->Release();
  try {
    meetrix::platform::FinishStandardOutput();
  } catch (const meetrix::platform::OutputError& e) {
    // The answer never reached the caller: that is no success.
    std::cerr << "F4VProbe: " << e.what() << '\n';
    if (code == 0) return 1;
  }
  return ExitWith(code);
}
