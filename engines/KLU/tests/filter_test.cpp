// Filter chains: the library's JPEG encoder, checked by libjpeg-turbo's own
// decoder (djpeg), kept errors and chain states, and the program's JPEG
// filters.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "meetrix/testing/ppm.h"
#include "meetrix/testing/testkit.h"

namespace {

using klu_test::Bind;
using klu_test::Counts;
using meetrix::testing::Picture;

// Stands at the end of a chain as the program's sink, and can be told to fail like a full disk.
// The error table is needed because a callback must return errors made by the library.
struct Collected {
  std::string bytes;
  KLUErrorProcs* errors = nullptr;
  size_t fail_after = SIZE_MAX;  // a write past this many bytes fails
  int released = 0;
};

KLUError Collect(void* object, const void* data, uint32_t size) {
  auto* sink = static_cast<Collected*>(object);
  // Checked before appending, so a refused write leaves the bytes as they were. With a limit of
  // 100 and 90 bytes held, 10 more fit and 11 are refused whole.
  if (sink->bytes.size() + size > sink->fail_after) {
    return sink->errors->NewError("disk full", "TEST", 0, 0, nullptr);
  }
  sink->bytes.append(static_cast<const char*>(data), size);
  return nullptr;
}
void ReleaseCollected(void* object) {
  ++static_cast<Collected*>(object)->released;
}

// A smooth picture with a hard edge, as photographs and scans have.
std::vector<uint8_t> Pixels(int width, int height, int components) {
  std::vector<uint8_t> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // For 61 by 37 pixels the block covers x from 21 to 39 and y from 10 down, by integer
      // division. It shows in the third component only, while the first two are plain ramps.
      const bool inside = x > width / 3 && x < 2 * width / 3 && y > height / 4;
      const uint8_t v[4] = {static_cast<uint8_t>(x * 255 / width),
                            static_cast<uint8_t>(y * 255 / height),
                            static_cast<uint8_t>(inside ? 220 : 40), 90};
      // Takes the first components of the four: one gives the horizontal ramp as gray, three give
      // all but the constant.
      pixels.insert(pixels.end(), v, v + components);
    }
  }
  return pixels;
}

// Encoders made here write into one shared sink_object, so a test that makes several images clears
// its bytes in between.
class Filters : public klu_test::KLUEngine {
 protected:
  void SetUp() override {
    KLUEngine::SetUp();
    filters = Bind<KLUFilterProcs>(lookup, klu_names::kFilter);
    sink_object.errors = &errors;
  }
  // A JPEG encoder writing into a sink that collects its bytes.
  KLUFilter NewEncoder() {
    KLUFilter sink = nullptr;
    EXPECT_EQ(filters.NewClientDataSink(&sink, &sink_object, &Collect, &ReleaseCollected), nullptr);
    KLUFilter jpeg = nullptr;
    // With no functions of the program given, the library's own encoder is used, and it needs the
    // sink as its target.
    EXPECT_EQ(filters.NewFilterJPEG(&jpeg, sink, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr),
              nullptr);
    // The test owns the encoder through this reference and the sink through the encoder alone, so
    // a single Release of the encoder frees both.
    filters.AddRef(jpeg);
    return jpeg;
  }
  // Writes the pixels in uneven pieces, so rows arrive split.
  KLUError WriteInPieces(KLUFilter filter, const std::vector<uint8_t>& pixels) {
    for (size_t at = 0; at < pixels.size(); at += 97) {
      // With 61 RGB pixels a row has 183 bytes, so the second piece ends the first row with 86
      // bytes and starts the next with 11. The last piece holds what is left, 78 of 6771 bytes.
      const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(97, pixels.size() - at));
      // Stops at the first error, which the caller then owns.
      if (KLUError error = filters.Write(filter, pixels.data() + at, piece)) return error;
    }
    return nullptr;
  }

  KLUFilterProcs filters{};
  // The library keeps a pointer to this object. That holds because TearDown stops the library
  // before the fixture's members are destroyed.
  Collected sink_object;
  meetrix::testing::TempDir scratch;
};

TEST_F(Filters, TheJPEGEncoderWritesWhatDjpegDecodesToThePixels) {
  if (!meetrix::testing::HaveTool("djpeg")) GTEST_SKIP() << "djpeg (libjpeg-turbo-progs) missing";
  struct Case {
    int width, height, components, quality;
    double mean_limit;  // of the mean absolute difference, 0 to 1
  };
  // Color, gray and a low quality. The last loses more detail, hence its wider limit, and the
  // first two have sizes that are not multiples of 8, so their edge blocks are only partly filled.
  const Case cases[] = {{61, 37, 3, 95, 0.012}, {40, 33, 1, 90, 0.012}, {16, 16, 3, 30, 0.08}};
  for (const Case& c : cases) {
    sink_object.bytes.clear();
    KLUFilter jpeg = NewEncoder();
    ASSERT_EQ(Message(filters.SetImageParameters(jpeg, c.width, c.height, c.components)), "");
    ASSERT_EQ(Message(filters.SetCompressionParameters(jpeg, c.quality)), "");
    const std::vector<uint8_t> pixels = Pixels(c.width, c.height, c.components);
    ASSERT_EQ(Message(WriteInPieces(jpeg, pixels)), "");
    ASSERT_EQ(Message(filters.Close(jpeg)), "");
    int32_t state = 0;
    ASSERT_EQ(filters.GetChainState(jpeg, &state, nullptr), nullptr);
    EXPECT_EQ(state, kKLUFilterChainClosed) << "the sink is closed with it";
    filters.Release(jpeg);

    const auto file = scratch / "out.jpg";
    meetrix::testing::WriteBytes(
        file, meetrix::testing::Bytes(sink_object.bytes.begin(), sink_object.bytes.end()));
    const auto decoded = scratch / "out.ppm";
    // The option makes djpeg write RGB for the gray image too. Its error output joins the normal
    // output, to be shown if the run fails.
    const auto run = meetrix::testing::RunShell("djpeg -rgb -outfile " + decoded.string() + " " +
                                                file.string() + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    const Picture picture = meetrix::testing::ReadPpm(decoded.string());
    ASSERT_EQ(picture.width, c.width);
    ASSERT_EQ(picture.height, c.height);
    Picture expected{c.width, c.height, {}};
    for (size_t i = 0; i < pixels.size(); i += c.components) {
      // A gray value is repeated for red, green and blue to match the decoder's RGB picture; RGB
      // pixels are taken as they are.
      for (int k = 0; k < 3; ++k) expected.rgb.push_back(pixels[i + (c.components == 1 ? 0 : k)]);
    }
    EXPECT_LT(meetrix::testing::MeanAbsoluteDifference(picture, expected), c.mean_limit)
        << c.width << "x" << c.height << "x" << c.components;
  }
  // One release of the sink for each of the three encoders.
  EXPECT_EQ(sink_object.released, 3);
  EXPECT_EQ(Counts().live_filters, 0u);
}

TEST_F(Filters, TheEncoderRefusesWhatDoesNotMakeAnImage) {
  KLUFilter jpeg = NewEncoder();
  const uint8_t byte = 0;
  EXPECT_EQ(Message(filters.Write(jpeg, &byte, 1)),
            "JPEG filter: set the image parameters before writing");
  // A failed write is kept by the chain, so the reset is needed before the next checks can get
  // their own messages.
  ASSERT_EQ(filters.ResetChainState(jpeg), nullptr);
  const std::pair<std::vector<int32_t>, const char*> bad[] = {
      {{0, 5, 3}, "JPEG filter: an image is 1 to 65500 pixels wide and high"},
      {{5, 70000, 3}, "JPEG filter: an image is 1 to 65500 pixels wide and high"},
      {{5, 5, 2}, "JPEG filter: 1 (gray), 3 (RGB) or 4 (CMYK) components"},
  };
  for (const auto& [p, message] : bad) {
    // A refused parameter does not fail the chain: there is no reset in this loop, yet each call
    // gives its own message and a valid size is accepted afterwards.
    EXPECT_EQ(Message(filters.SetImageParameters(jpeg, p[0], p[1], p[2])), message);
  }
  EXPECT_EQ(Message(filters.SetCompressionParameters(jpeg, 101)),
            "JPEG filter: quality is 0 to 100");

  // The image is 4 by 3 in gray, 12 bytes. The 8 bytes written make two full rows, so the
  // parameters are fixed and the close finds one row missing.
  ASSERT_EQ(filters.SetImageParameters(jpeg, 4, 3, 1), nullptr);
  const std::vector<uint8_t> rows(8, 128);
  ASSERT_EQ(filters.Write(jpeg, rows.data(), 8), nullptr);
  EXPECT_EQ(Message(filters.SetImageParameters(jpeg, 4, 4, 1)),
            "JPEG filter: the image parameters are set before the first pixel");
  EXPECT_EQ(Message(filters.Close(jpeg)), "JPEG filter: closed after 2 of 3 rows");
  int32_t state = 0;
  KLUError kept = nullptr;
  ASSERT_EQ(filters.GetChainState(jpeg, &state, &kept), nullptr);
  // Closing too early still closes the chain, so both flags are set.
  EXPECT_EQ(state, kKLUFilterChainClosed | kKLUFilterChainFailed);
  EXPECT_EQ(Message(kept), "JPEG filter: closed after 2 of 3 rows");

  // After a reset the same chain makes a whole image, and not one more row.
  ASSERT_EQ(filters.ResetChainState(jpeg), nullptr);
  sink_object.bytes.clear();
  ASSERT_EQ(filters.SetImageParameters(jpeg, 4, 2, 1), nullptr);
  ASSERT_EQ(filters.Write(jpeg, rows.data(), 8), nullptr);
  // The 8 bytes above filled the 4 by 2 image, so this ninth one is too many.
  EXPECT_EQ(Message(filters.Write(jpeg, rows.data(), 1)),
            "JPEG filter: more pixels than the image holds");
  ASSERT_EQ(filters.ResetChainState(jpeg), nullptr);
  filters.Release(jpeg);
  EXPECT_EQ(Counts().live_filters, 0u);
}

TEST_F(Filters, AFailedWriteIsKeptAlongTheChainUntilReset) {
  // Noise compresses badly, so the encoder hands bytes on before the end.
  std::vector<uint8_t> noise(300 * 300 * 3);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7919 % 251);
  // Set before the encoder runs, so the sink fails while pixels are still being written and not
  // just at the close.
  sink_object.fail_after = 100;
  KLUFilter jpeg = NewEncoder();
  // Peeking adds no reference, so the sink is not released here and is valid only as long as the
  // encoder.
  KLUFilter sink = filters.PeekTarget(jpeg);
  ASSERT_EQ(filters.SetImageParameters(jpeg, 300, 300, 3), nullptr);
  ASSERT_EQ(filters.SetCompressionParameters(jpeg, 100), nullptr);
  // The encoder passes on the sink's own error instead of one of its own.
  EXPECT_EQ(Message(WriteInPieces(jpeg, noise)), "disk full");
  EXPECT_EQ(Message(filters.Write(jpeg, noise.data(), 3)), "disk full") << "kept";
  int32_t state = 0;
  KLUError kept = nullptr;
  // Asked at the sink's end, the chain reports the same error. It has failed but is not closed.
  ASSERT_EQ(filters.GetChainState(sink, &state, &kept), nullptr);
  EXPECT_EQ(state, kKLUFilterChainFailed);
  EXPECT_EQ(Message(kept), "disk full");

  // A filter cannot be made to write into itself through its chain.
  EXPECT_EQ(Message(filters.SetDataSink(sink, jpeg)), "a filter cannot write into itself");

  sink_object.fail_after = SIZE_MAX;
  sink_object.bytes.clear();
  ASSERT_EQ(filters.ResetChainState(jpeg), nullptr);
  ASSERT_EQ(filters.GetChainState(jpeg, &state, nullptr), nullptr);
  EXPECT_EQ(state, 0);
  // The reset also ends the image that was begun, so its size is set again before new pixels.
  ASSERT_EQ(filters.SetImageParameters(jpeg, 300, 300, 3), nullptr);
  ASSERT_EQ(Message(WriteInPieces(jpeg, noise)), "");
  EXPECT_GT(sink_object.bytes.size(), 0u) << "bytes go on before the close";
  ASSERT_EQ(Message(filters.Close(jpeg)), "");
  // A JPEG stream begins with the start-of-image marker and ends with the end-of-image marker.
  // Finding both shows that nothing from the failed attempt comes before the image and that the
  // close finished it.
  EXPECT_EQ(sink_object.bytes.substr(0, 2), "\xff\xd8");
  EXPECT_EQ(sink_object.bytes.substr(sink_object.bytes.size() - 2), "\xff\xd9");
  filters.Release(jpeg);
}

struct ProgramJPEG {
  std::vector<int32_t> calls;
};
// Accepts any data, as this test looks only at the parameters.
KLUError ProgramWrite(void*, const void*, uint32_t) {
  return nullptr;
}
KLUError ProgramImage(void* object, int32_t w, int32_t h, int32_t c) {
  // Width, height and components go into the list in that order, and a quality is appended as one
  // more number, so the list shows the order of the calls too.
  static_cast<ProgramJPEG*>(object)->calls.insert(static_cast<ProgramJPEG*>(object)->calls.end(),
                                                  {w, h, c});
  return nullptr;
}
KLUError ProgramQuality(void* object, int32_t q) {
  static_cast<ProgramJPEG*>(object)->calls.push_back(q);
  return nullptr;
}

TEST_F(Filters, AProgramsJPEGFilterReceivesTheParameters) {
  ProgramJPEG program;
  KLUFilter jpeg = nullptr;
  // The program brings its own write function, so no target filter is needed.
  ASSERT_EQ(filters.NewFilterJPEG(&jpeg, nullptr, &program, &ProgramWrite, nullptr, nullptr,
                                  nullptr, &ProgramImage, &ProgramQuality),
            nullptr);
  filters.AddRef(jpeg);
  ASSERT_EQ(filters.SetImageParameters(jpeg, 7, 8, 4), nullptr);
  ASSERT_EQ(filters.SetCompressionParameters(jpeg, 55), nullptr);
  EXPECT_EQ(program.calls, (std::vector<int32_t>{7, 8, 4, 55}));
  KLUFilter other = nullptr;
  // Here there is neither a target nor a write function, so nothing could take the encoder's
  // output.
  EXPECT_NE(Message(filters.NewFilterJPEG(&other, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr)),
            "")
      << "the library's encoder needs a target";
  KLUFilter plain = nullptr;
  ASSERT_EQ(filters.NewNullDataSink(&plain), nullptr);
  filters.AddRef(plain);
  // Quality applies to JPEG filters only; a plain sink answers with an error.
  EXPECT_EQ(Message(filters.SetCompressionParameters(plain, 50)), "not a JPEG filter");
  filters.Release(plain);
  filters.Release(jpeg);
}

}  // namespace
