// The samples the flat interface hands out, checked against ffmpeg and
// ffprobe on movies ffmpeg makes at test time.
#include <openssl/evp.h>

#include <filesystem>

#include "ffmpeg_movies.h"

namespace orvx::f4v::test {
namespace {

using FfmpegCompare = FfmpegMovies;

// Both sides become per-stream rows of decode time, size and MD5 and must agree in order. With -c
// copy ffmpeg passes the stored packets through, so its hashes cover the same bytes our program
// reads from the file.
TEST_F(FfmpegCompare, SamplesEqualFramemd5) {
  for (const char* movie : kMovies) {
    const std::string ours = Run({BuiltProgram("f4vsamples"), Path(movie)});
    const std::string theirs = Run({Tool("ffmpeg"), "-nostdin", "-loglevel", "error", "-i",
                                    Path(movie), "-map", "0", "-c", "copy", "-f", "framemd5", "-"});
    // framemd5: stream, dts, pts, duration, size, md5.
    const Streams expected = ByStream(theirs, ',', {1, 4, 5});
    // Our program prints stream, dts, size and md5 first, so its columns 1, 2 and 3 line up with
    // ffmpeg's 1, 4 and 5.
    const Streams got = ByStream(ours, ',', {1, 2, 3});
    // One video and one audio stream; without this check two empty outputs would compare equal.
    ASSERT_EQ(expected.size(), 2u) << movie;
    EXPECT_EQ(got, expected) << movie;
  }
}

TEST_F(FfmpegCompare, SyncFlagsEqualFfprobePackets) {
  for (const char* movie : kMovies) {
    const std::string ours = Run({BuiltProgram("f4vsamples"), Path(movie)});
    const std::string packets =
        Run({Tool("ffprobe"), "-v", "error", "-show_entries", "packet=stream_index,dts,size,flags",
             "-of", "csv=p=0", Path(movie)});
    Streams expected;
    for (const std::string& line : Lines(packets)) {
      const auto f = Split(line, ',');
      ASSERT_EQ(f.size(), 4u) << line;
      // A key packet's flags start with K, so a row reads like "512|900|1". Our fifth column holds
      // the flags as a number whose lowest bit marks a sync sample.
      expected[f[0]].push_back(f[1] + "|" + f[2] + "|" + (f[3][0] == 'K' ? "1" : "0"));
    }
    Streams got;
    for (const std::string& line : Lines(ours)) {
      const auto f = Split(line, ',');
      got[f[0]].push_back(f[1] + "|" + f[2] + "|" + std::to_string(std::stoul(f[4]) & 1));
    }
    EXPECT_EQ(got, expected) << movie;
  }
}

// Takes two hex digits per byte, "6176" giving 0x61 and 0x76, and drops an odd last digit. The
// digest comes back as lowercase hex with leading zeros kept, the form compared with ffprobe's
// hash.
std::string Md5OfHex(const std::string& hex) {
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_md5(), nullptr);
  std::string out;
  char two[3];
  for (unsigned int i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    out += two;
  }
  return out;
}

TEST_F(FfmpegCompare, CodecHeaderIsTheAvcCBoxAndCountsMatch) {
  for (const char* movie : kMovies) {
    const auto headers = Lines(Run({BuiltProgram("f4vsamples"), "--headers", Path(movie)}));
    ASSERT_EQ(headers.size(), 2u) << movie;
    const auto video = Split(headers[0], ',');
    ASSERT_EQ(video[1], "avc1") << movie;
    const std::string& hex = video[3];
    // 16 hex digits are the 8 bytes of box size and type, so something must follow them for the
    // hash below.
    ASSERT_GT(hex.size(), 16u);
    EXPECT_EQ(hex.substr(8, 8), "61766343") << movie;  // "avcC"
    // Other boxes (bit rate, pixel aspect) may follow the avcC.
    const std::size_t avcc = std::stoul(hex.substr(0, 8), nullptr, 16) * 2;
    // A size field of 00000019 is 25 bytes or 50 digits; after the 16 digits of box header the
    // payload is 34 digits, 17 bytes. ffprobe hashes that payload without the box header.
    ASSERT_LE(avcc, hex.size()) << movie;
    const std::string hashes =
        Run({Tool("ffprobe"), "-v", "error", "-select_streams", "v:0", "-show_entries",
             "stream=extradata_hash", "-show_data_hash", "MD5", "-of", "csv=p=0", Path(movie)});
    EXPECT_EQ("MD5:" + Md5OfHex(hex.substr(16, avcc - 16)), Lines(hashes).at(0)) << movie;

    // The tracks' sample counts, fragments included, against ffmpeg's packets.
    const Streams packets =
        ByStream(Run({Tool("ffmpeg"), "-nostdin", "-loglevel", "error", "-i", Path(movie), "-map",
                      "0", "-c", "copy", "-f", "framemd5", "-"}),
                 ',', {1});
    for (const std::string& line : headers) {
      const auto f = Split(line, ',');
      // framemd5 prints a line per packet, so the row count of a stream is its packet count; at()
      // throws when ffmpeg lists no such stream.
      EXPECT_EQ(std::stoul(f[2]), packets.at(f[0]).size()) << movie << " stream " << f[0];
    }
  }
}

// A sparse copy of a movie whose samples lie past 4 GiB (co64): the same
// samples, and F4VProbe finds its frame size.
TEST_F(FfmpegCompare, SamplesPast4GiBReadLikeTheSameMovieBelow) {
  const char* source = std::getenv("MEETRIX_SOURCE");
  ASSERT_NE(source, nullptr);
  const std::string make = "python3 '" + std::string(source) + "/f4v/tests/make_fixtures.py' '" +
                           (*dir / "large").string() + "' --large";
  ASSERT_EQ(std::system(("mkdir -p '" + (*dir / "large").string() + "' && " + make).c_str()), 0);
  const std::string large = (*dir / "large" / "large.mp4").string();
  const std::string plain = (*dir / "large" / "plain.mp4").string();
  // The fixture must really pass 2^32 = 4294967296 bytes, or 32-bit offsets would do and the
  // comparison would prove nothing about large ones.
  ASSERT_GT(std::filesystem::file_size(large), 1ull << 32);
  EXPECT_EQ(ByStream(Run({BuiltProgram("f4vsamples"), large}), ',', {1, 2, 3}),
            ByStream(Run({BuiltProgram("f4vsamples"), plain}), ',', {1, 2, 3}));
  EXPECT_EQ(Run({BuiltProgram("F4VProbe"), large}),
            "content-F4v=true\ncontent.width=160\ncontent.height=120");
}

}  // namespace
}  // namespace orvx::f4v::test
