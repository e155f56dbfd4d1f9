// f4vsamples: lists a file's samples through the orvx_F4V flat interface
// only, one line per sample in the form of ffmpeg's framemd5 rows:
//   stream, decode time, size, md5 of the data, sample flags
// Streams are numbered by track in file order. Test and benchmark tool.
//
//   f4vsamples [--copy | --count | --headers] FILE
//     --copy     copy every sample's data, print nothing per sample
//     --count    iterate without copying, print the sample count
//     --headers  per description: stream, codec type, the track's sample
//                count, the codec header in hex
// Exit codes: 0 done, 2 usage or unreadable file, 3 library error (named on
// standard error as "f4v error:N").
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "f4v_reading.h"
#include "orvx/f4v/OrvxF4VApi.h"
#include "tool_usage.h"

namespace {

using namespace meetrix::f4vtools;

std::string Hex(const unsigned char* bytes, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string FourCC(std::uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

void PrintHeaders(OrvxF4VReader* reader) {
  int stream = 0;
  ForEachTrack(reader, [&](OrvxF4VTrack* track) {
    OrvxF4VSampleDescriptorIterator* described = nullptr;
    Check(OrvxF4VTrackGetSampleDescriptors(track, &described));
    const DescriptorIteratorHandle descriptors(described);
    for (int any = 0;
         OrvxF4VSampleDescriptorIteratorHasMoreEntries(descriptors.get(), &any) == 0 && any;) {
      OrvxF4VSampleDescriptor* d = nullptr;
      Check(OrvxF4VSampleDescriptorIteratorGetNextEntry(descriptors.get(), &d));
      OrvxF4VSampleDescInfo info{};
      Check(OrvxF4VSampleDescriptorGetInfo(d, &info));
      std::vector<unsigned char> header(info.codecHeaderLength + 1);
      Check(OrvxF4VSampleDescriptorCopyCodecHeaderData(d, header.data()));
      std::uint32_t count = 0;
      Check(OrvxF4VTrackGetSampleCount(track, &count));
      std::printf("%d, %s, %u, %s\n", stream, FourCC(info.codecType).c_str(), count,
                  Hex(header.data(), info.codecHeaderLength).c_str());
    }
    ++stream;
  });
}

int Run(const char* mode, std::FILE* file) {
  const ReaderHandle owner = OpenReader(file);
  OrvxF4VReader* reader = owner.get();

  if (std::strcmp(mode, "--headers") == 0) {
    PrintHeaders(reader);
    return 0;
  }
  std::map<OrvxF4VTrack*, int> streams;
  ForEachTrack(reader, [&](OrvxF4VTrack* track) {
    streams.emplace(track, static_cast<int>(streams.size()));
  });

  const bool md5 = std::strcmp(mode, "--md5") == 0;
  const bool copy = md5 || std::strcmp(mode, "--copy") == 0;
  std::vector<unsigned char> data;
  std::uint64_t count = 0;
  ForEachSample(reader, [&](OrvxF4VSample* sample) {
    OrvxF4VSampleInfo info{};
    OrvxF4VTrack* track = nullptr;
    Check(OrvxF4VSampleGetInfo(sample, &info));
    Check(OrvxF4VSampleGetTrack(sample, &track));
    if (copy) {
      if (data.size() < info.sampleSize + 1ull) data.resize(info.sampleSize + 1ull);
      Check(OrvxF4VSampleCopyData(sample, data.data()));
    }
    ++count;
    if (md5) {
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int n = 0;
      EVP_Digest(data.data(), info.sampleSize, digest, &n, EVP_md5(), nullptr);
      std::printf("%d, %llu, %u, %s, %u\n", streams[track],
                  static_cast<unsigned long long>(info.decodingTime), info.sampleSize,
                  Hex(digest, n).c_str(), info.flags);
    }
  });
  if (!md5) std::printf("%llu samples\n", static_cast<unsigned long long>(count));
  return 0;
}

}  // namespace

constexpr char kUsage[] = "usage: f4vsamples [--copy | --count | --headers] FILE\n";

int main(int argc, char** argv) {
  if (const int help = meetrix::f4vtools::AnswerHelp(argc, argv, kUsage); help >= 0) return help;
  const char* mode = "--md5";
  const char* path = nullptr;
  if (argc == 2) {
    path = argv[1];
  } else if (argc == 3 &&
             (std::strcmp(argv[1], "--copy") == 0 || std::strcmp(argv[1], "--count") == 0 ||
              std::strcmp(argv[1], "--headers") == 0)) {
    mode = argv[1];
    path = argv[2];
  } else {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const FileHandle file(std::fopen(path, "rb"));
  if (file == nullptr) {
    std::fprintf(stderr, "f4vsamples: cannot open %s\n", path);
    return 2;
  }
  try {
    return Run(mode, file.get());
  } catch (const LibraryError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 3;
  }
}
