// f4vremux: reads a file through the flat read interface and writes it again
// through the writer and the flat write interface. Test and benchmark tool.
//
//   f4vremux [--fragmented SECONDS [--moov-buffer]] IN OUT
//     --fragmented   write movie fragments, a new one at the first video sync
//                    sample (or any sample without video) SECONDS after the
//                    fragment began; default: one plain movie box
//     --moov-buffer  as an F4F writer's caller: the movie box goes through a
//                    movie buffer sized by SetMoovSize, the fragments are
//                    kept in memory and placed by this tool after it
// Prints "releases N of M" (data buffers released of buffers lent) on
// standard error, and with --moov-buffer "moov N bytes, size calls C".
// Exit codes: 0 done, 2 usage, unreadable input (a sample reaching past its
// end too) or unwritable output,
// 3 library error ("f4v error:N" on standard error), 4 a movie-buffer write
// outside the size announced, or a size announced other than once.
#include "f4vremux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/Guard.h"
#include "f4v_reading.h"
#include "meetrix/platform/output_file.h"
#include "orvx/f4v/OrvxF4VApi.h"
#include "reader/Track.h"
#include "stream/MoovStream.h"
#include "stream/OrvxF4VIOStream.h"
#include "tool_usage.h"
#include "writer/Writer.h"

namespace impl = orvx::f4v::impl;

namespace {

using namespace meetrix::f4vtools;

// The source holds less than its tables say.
struct PastTheEnd {};

// Output through positioned writes on a descriptor. The first system error
// is kept: the library only sees a short write.
struct Output {
  int fd = -1;
  std::uint64_t position = 0;
  int error = 0;
};

OrvxF4VIOStreamCallBacks OutputRecord(Output* out) {
  OrvxF4VIOStreamCallBacks r;
  r.userData = out;
  r.AddRef = [](void*) { return kOrvxF4VOk; };
  r.Release = [](void*) { return kOrvxF4VOk; };
  r.Open = [](void*) { return kOrvxF4VOk; };
  r.Close = [](void* u) {
    auto* o = static_cast<Output*>(u);
    if (::fsync(o->fd) == 0) return kOrvxF4VOk;
    if (o->error == 0) o->error = errno;
    return kOrvxF4VErrShortWrite;
  };
  r.Read = [](void*, void*, std::uint32_t, std::uint32_t* count) {
    *count = 0;
    return kOrvxF4VOk;
  };
  r.Seek = [](void* u, std::uint64_t offset, std::uint32_t mode) {
    auto* o = static_cast<Output*>(u);
    if (mode == 0) o->position = offset;
    if (mode == 1) o->position += offset;
    return mode <= 1 ? kOrvxF4VOk : kOrvxF4VErrUnknown;
  };
  r.Tell = [](void* u, std::uint64_t* position) {
    *position = static_cast<Output*>(u)->position;
    return kOrvxF4VOk;
  };
  r.Write = [](void* u, const void* data, std::uint32_t length, std::uint32_t* count) {
    auto* o = static_cast<Output*>(u);
    const auto* p = static_cast<const char*>(data);
    std::uint32_t done = 0;
    while (done < length) {
      const ssize_t n =
          ::pwrite(o->fd, p + done, length - done, static_cast<off_t>(o->position + done));
      if (n <= 0) {
        if (o->error == 0) o->error = n < 0 ? errno : ENOSPC;
        break;
      }
      done += static_cast<std::uint32_t>(n);
    }
    o->position += done;
    *count = done;
    return kOrvxF4VOk;
  };
  r.Truncate = [](void* u, std::uint64_t size) {
    return ::ftruncate(static_cast<Output*>(u)->fd, static_cast<off_t>(size)) == 0
               ? kOrvxF4VOk
               : kOrvxF4VErrUnknown;
  };
  return r;
}

// Everything written through the movie buffer must land inside the size
// announced once before.
struct MoovBuffer {
  std::vector<unsigned char> bytes;
  int size_calls = 0;
  bool outside = false;
};

OrvxF4VMoovBufferCallBacks MoovRecord(MoovBuffer* buffer) {
  OrvxF4VMoovBufferCallBacks r{};
  r.size = sizeof r;
  r.userData = buffer;
  r.SetMoovSize = [](void* u, std::uint32_t bytes) {
    auto* b = static_cast<MoovBuffer*>(u);
    ++b->size_calls;
    b->bytes.assign(bytes, 0);
    return kOrvxF4VOk;
  };
  r.Write = [](void* u, std::uint32_t position, const void* data, std::uint32_t length,
               std::uint32_t* count) {
    auto* b = static_cast<MoovBuffer*>(u);
    if (b->size_calls != 1 || std::uint64_t(position) + length > b->bytes.size()) {
      b->outside = true;
      return kOrvxF4VErrShortWrite;
    }
    if (length > 0) std::memcpy(b->bytes.data() + position, data, length);
    *count = length;
    return kOrvxF4VOk;
  };
  return r;
}

// Keeps each fragment's sample data with its mdat and writes no mfra, like
// the F4F writer.
class QueuedWriter : public impl::Writer {
 public:
  QueuedWriter(const OrvxF4VAllocatorCallBacks& callbacks, const OrvxF4VDocInfo& info,
               std::unique_ptr<impl::OrvxF4VStream> stream)
      : Writer(callbacks, info, std::move(stream)) {
    SetQueueSampleData(true);
    SetRandomAccessWanted(false);
  }
};

struct Lending {
  std::uint64_t lent = 0;
  std::uint64_t released = 0;
};

void ReleaseSample(void* user, const void* data) {
  ++static_cast<Lending*>(user)->released;
  std::free(const_cast<void*>(data));
}

constexpr std::uint32_t kVide = 0x76696465;
constexpr std::uint32_t kSoun = 0x736F756E;

struct TrackCopy {
  OrvxF4VTrack* out = nullptr;
  std::map<OrvxF4VSampleDescriptor*, OrvxF4VSampleDescriptor*> descriptors;
  OrvxF4VSampleDescriptor* current = nullptr;
};

OrvxF4VSampleDescriptor* CopyDescriptor(OrvxF4VWriter* writer, OrvxF4VTrack* out,
                                        OrvxF4VSampleDescriptor* d, Lending& lending) {
  OrvxF4VSampleDescInfo info{};
  Check(OrvxF4VSampleDescriptorGetInfo(d, &info));
  void* header = std::malloc(info.codecHeaderLength + 1);
  if (header == nullptr) throw LibraryError(kOrvxF4VErrOutOfMemory);
  OrvxF4VDataBuffer buffer{};
  buffer.size = sizeof buffer;
  buffer.data = header;
  buffer.userData = &lending;
  buffer.Release = ReleaseSample;
  ++lending.lent;
  const OrvxF4VError copied = OrvxF4VSampleDescriptorCopyCodecHeaderData(d, header);
  OrvxF4VSampleDescriptor* added = nullptr;
  OrvxF4VError code = copied;
  if (copied != kOrvxF4VOk) {
    ReleaseSample(&lending, header);
  } else if (info.handlerType == kVide) {
    OrvxF4VVideoSampleDescInfo video{};
    code = OrvxF4VSampleDescriptorGetVideoInfo(d, &video);
    if (code == kOrvxF4VOk) {
      code = OrvxF4VWriterAddVideoSampleDescriptor(writer, out, &info, &video, &buffer, &added);
    } else {
      ReleaseSample(&lending, header);
    }
  } else if (info.handlerType == kSoun) {
    OrvxF4VAudioSampleDescInfo audio{};
    code = OrvxF4VSampleDescriptorGetAudioInfo(d, &audio);
    if (code == kOrvxF4VOk) {
      code = OrvxF4VWriterAddAudioSampleDescriptor(writer, out, &info, &audio, &buffer, &added);
    } else {
      ReleaseSample(&lending, header);
    }
  } else {
    code = OrvxF4VWriterAddSampleDescriptor(writer, out, &info, &buffer, &added);
  }
  Check(code);
  return added;
}

// The output appears under its name only once complete.
int Remux(const char* in_path, const char* out_path, double fragment_seconds, bool moov_buffer,
          Output& output) {
  const std::string inputs[] = {in_path};
  const FileHandle in(std::fopen(in_path, "rb"));
  if (in == nullptr) {
    std::fprintf(stderr, "f4vremux: cannot open %s\n", in_path);
    return 2;
  }
  struct stat in_stat {};
  if (::fstat(::fileno(in.get()), &in_stat) != 0 || !S_ISREG(in_stat.st_mode)) {
    std::fprintf(stderr, "f4vremux: %s is not a regular file\n", in_path);
    return 2;
  }
  const auto in_size = static_cast<std::uint64_t>(in_stat.st_size);

  const ReaderHandle reader_owner = OpenReader(in.get());
  OrvxF4VReader* reader = reader_owner.get();
  OrvxF4VAllocatorCallBacks heap;
  heap.userData = nullptr;

  meetrix::platform::OutputFile out_file(out_path, inputs);
  output.fd = out_file.Descriptor();

  OrvxF4VDocInfo doc{};
  Check(OrvxF4VReaderGetDocInfo(reader, &doc));
  doc.fragmented = fragment_seconds > 0 ? 1 : 0;
  const OrvxF4VIOStreamCallBacks file_record = OutputRecord(&output);
  impl::OrvxF4VIOStream file_stream(&output, file_record);
  MoovBuffer movie;
  // Declared before the writer: destroying it after a failure gives back
  // the sample buffers it still holds, through this record.
  Lending lending;
  impl::Writer* made = nullptr;
  if (moov_buffer) {
    made =
        new (heap) QueuedWriter(heap, doc, std::make_unique<impl::MoovStream>(MoovRecord(&movie)));
  } else {
    made = new (heap)
        impl::Writer(heap, doc, std::make_unique<impl::OrvxF4VIOStream>(&output, file_record));
  }
  const WriterHandle writer_owner(orvx::f4v::api::To<OrvxF4VWriter>(made));
  OrvxF4VWriter* writer = writer_owner.get();

  std::map<OrvxF4VTrack*, TrackCopy> tracks;
  bool has_video = false;
  ForEachTrack(reader, [&](OrvxF4VTrack* track) {
    OrvxF4VTrackInfo info{};
    OrvxF4VTrackEntriesInfo entries{};
    std::uint32_t count = 0;
    Check(OrvxF4VTrackGetInfo(track, &info));
    Check(OrvxF4VTrackGetEntriesInfo(track, &entries));
    Check(OrvxF4VTrackGetSampleCount(track, &count));
    std::vector<char> name(info.handlerNameLength + 1);
    Check(OrvxF4VReaderCopyHandlerName(track, name.data()));
    // Room for an initial empty edit the source may not have had.
    entries.emptyEditCount += 1;
    has_video = has_video || info.handlerType == kVide;
    TrackCopy copy;
    Check(OrvxF4VWriterAddTrack(writer, &info, &entries, fragment_seconds > 0 ? 0 : count,
                                name.data(), &copy.out));
    OrvxF4VSampleDescriptorIterator* described = nullptr;
    if (OrvxF4VTrackGetSampleDescriptors(track, &described) == kOrvxF4VOk) {
      const DescriptorIteratorHandle descriptors(described);
      for (int any = 0;
           OrvxF4VSampleDescriptorIteratorHasMoreEntries(descriptors.get(), &any) == 0 && any;) {
        OrvxF4VSampleDescriptor* d = nullptr;
        Check(OrvxF4VSampleDescriptorIteratorGetNextEntry(descriptors.get(), &d));
        copy.descriptors[d] = CopyDescriptor(writer, copy.out, d, lending);
      }
    }
    tracks.emplace(track, copy);
  });

  double fragment_start = -1;
  std::uint32_t fragment_number = 0;
  // Queued fragments go after the movie header and the fragments before.
  std::uint64_t fragments_end = 0;
  auto place = [&](std::uint32_t number) {
    const std::uint64_t at = movie.bytes.size() + fragments_end;
    impl::Writer::Fragment f = made->EndFragment(number, moov_buffer ? at : 0);
    if (!moov_buffer) return;
    for (impl::Box* box :
         {static_cast<impl::Box*>(f.moof.get()), static_cast<impl::Box*>(f.mdat.get())}) {
      if (box == nullptr) continue;
      box->SetStream(&file_stream);
      box->Write();
      fragments_end += box->GetTotalSize();
    }
  };
  ForEachSample(reader, [&](OrvxF4VSample* sample) {
    OrvxF4VSampleInfo info{};
    OrvxF4VTrack* track = nullptr;
    OrvxF4VSampleDescriptor* d = nullptr;
    Check(OrvxF4VSampleGetInfo(sample, &info));
    Check(OrvxF4VSampleGetTrack(sample, &track));
    Check(OrvxF4VSampleGetSampleDescriptor(sample, &d));
    TrackCopy& copy = tracks.at(track);
    if (d != nullptr && copy.descriptors.count(d) != 0 && copy.descriptors[d] != copy.current) {
      copy.current = copy.descriptors[d];
      Check(OrvxF4VWriterSetSampleDescriptor(writer, copy.out, copy.current));
    }
    if (fragment_seconds > 0 && info.timescale != 0) {
      const double t = static_cast<double>(info.decodingTime) / info.timescale;
      const bool cut_point =
          has_video ? info.handlerType == kVide && (info.flags & 0xFF) == 1 : true;
      if (fragment_start < 0) fragment_start = t;
      if (cut_point && t - fragment_start >= fragment_seconds) {
        Check(orvx::f4v::api::Guard([&] { place(++fragment_number); }));
        fragment_start = t;
      }
    }
    // A sample larger than the whole source cannot lie inside it.
    if (info.sampleSize > in_size) throw PastTheEnd{};
    void* data = std::malloc(std::size_t{info.sampleSize} + 1);
    if (data == nullptr) throw LibraryError(kOrvxF4VErrOutOfMemory);
    if (info.sampleSize > 0) {
      const OrvxF4VError code = OrvxF4VSampleCopyData(sample, data);
      if (code != kOrvxF4VOk) {
        std::free(data);
        if (code == kOrvxF4VErrShortSample) throw PastTheEnd{};
        Check(code);
      }
    }
    OrvxF4VDataBuffer buffer{};
    buffer.size = sizeof buffer;
    buffer.data = data;
    buffer.userData = &lending;
    buffer.Release = ReleaseSample;
    ++lending.lent;
    Check(OrvxF4VWriterAddSample(writer, copy.out, &buffer, &info));
  });
  if (moov_buffer) Check(orvx::f4v::api::Guard([&] { place(++fragment_number); }));
  Check(OrvxF4VCloseWriter(writer));
  if (moov_buffer) {
    std::fprintf(stderr, "moov %zu bytes, size calls %d\n", movie.bytes.size(), movie.size_calls);
    if (movie.outside || movie.size_calls != 1) {
      std::fprintf(stderr, "f4vremux: movie buffer misused\n");
      return 4;
    }
    output.position = 0;
    std::uint32_t count = 0;
    if (file_record.Write(&output, movie.bytes.data(),
                          static_cast<std::uint32_t>(movie.bytes.size()), &count) != kOrvxF4VOk ||
        count != movie.bytes.size()) {
      throw LibraryError(kOrvxF4VErrShortWrite);
    }
  }
  out_file.Commit();
  std::fprintf(stderr, "releases %llu of %llu\n", static_cast<unsigned long long>(lending.released),
               static_cast<unsigned long long>(lending.lent));
  return 0;
}

}  // namespace

namespace orvx::f4v::tools {

int RunF4VRemux(int argc, char** argv) {
  static constexpr char kUsage[] =
      "usage: f4vremux [--fragmented SECONDS [--moov-buffer]] IN OUT\n";
  if (const int help = meetrix::f4vtools::AnswerHelp(argc, argv, kUsage); help >= 0) return help;
  double fragment_seconds = 0;
  bool moov_buffer = false;
  int first = 1;
  if (argc == 6 && std::strcmp(argv[3], "--moov-buffer") == 0) {
    moov_buffer = true;
    --argc;
    for (int i = 3; i < argc; ++i) argv[i] = argv[i + 1];
  }
  if (argc == 5 && std::strcmp(argv[1], "--fragmented") == 0) {
    char* end = nullptr;
    fragment_seconds = std::strtod(argv[2], &end);
    if (end == argv[2] || *end != '\0' || !(fragment_seconds > 0)) {
      std::fprintf(stderr, "f4vremux: --fragmented needs a positive number of seconds\n");
      return 2;
    }
    first = 3;
  } else if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  int status = 0;
  Output output;
  try {
    status = Remux(argv[first], argv[first + 1], fragment_seconds, moov_buffer, output);
  } catch (const LibraryError& e) {
    if (output.error != 0) {
      // A full disk is the output's failure, not the library's.
      std::fprintf(stderr, "f4vremux: cannot write %s: %s\n", argv[first + 1],
                   std::strerror(output.error));
      status = 2;
    } else {
      std::fprintf(stderr, "f4vremux: %s\n", e.what());
      status = 3;
    }
  } catch (const PastTheEnd&) {
    std::fprintf(stderr, "f4vremux: %s: a sample reaches past the end of the file\n", argv[first]);
    status = 2;
  } catch (const meetrix::platform::OutputError& e) {
    std::fprintf(stderr, "f4vremux: %s\n", e.what());
    status = 2;
  }
  return status;
}

}  // namespace orvx::f4v::tools
