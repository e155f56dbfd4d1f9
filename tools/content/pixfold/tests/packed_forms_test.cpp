/*
 * Tests the byte layouts of the mask and the palette bitmap, the naming of outputs, the choice
 * between forms, the report lines and the writing of files. Compressed data is unpacked with zlib
 * and compared as plain bytes, so the tests don't depend on how well it was compressed. The file
 * test works in the test temporary directory and removes what it creates.
 */
#include "packed_forms.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pixfold.h"

namespace pixfold {
namespace {

// The 16 spare bytes let a stream slightly longer than expected unpack, so that it shows as a
// wrong length and not as a zlib buffer error. uncompress replaces `length` with the real size.
Bytes Inflate(std::span<const std::uint8_t> stream, std::size_t expected) {
  Bytes plain(expected + 16);
  uLongf length = plain.size();
  EXPECT_EQ(uncompress(plain.data(), &length, stream.data(), stream.size()), Z_OK);
  plain.resize(length);
  return plain;
}

TEST(OutputStem, StripsOnlyTheLastComponentsExtension) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"a.png", "a"},
      {"dir/a.b.png", "dir/a.b"},
      {"dir.v2/image", "dir.v2/image"},
      {"dir.v2/image.gif", "dir.v2/image"},
      {"./x.jpg", "./x"},
      {"noext", "noext"},
      {"f.png[2x2+0+0]", "f"},
  };
  for (const auto& [path, stem] : cases) EXPECT_EQ(OutputStem(path), stem) << path;
}

TEST(EncodeMask, OneInvertedOpacityBytePerPixel) {
  const Raster raster{3, 1, true, {{1, 2, 3, 0}, {1, 2, 3, 255}, {1, 2, 3, 55}}};
  const Bytes mask = EncodeMask(raster);
  // The mask stores 255 - opacity, so opacity 55 becomes 200 and a fully transparent pixel 0.
  EXPECT_THAT(Inflate(mask, 3), testing::ElementsAre(255, 0, 200));
}

TEST(EncodePaletteBitmap, HeaderTableAndPaddedRows) {
  // Ten colours, premultiplied where not opaque; rows of 3 indexes padded to 4.
  std::vector<Pixel> table;
  for (int i = 0; i < 10; ++i) table.push_back({10, 20, 30, 0});
  table[1] = {255, 255, 255, 128};  // alpha 127
  table[2] = {200, 100, 50, 255};   // alpha 0
  const std::vector<std::uint8_t> indexes{0, 1, 2, 9, 8, 7};
  const Bytes file = EncodePaletteBitmap(3, 2, table, indexes);

  ASSERT_GE(file.size(), 14u);
  // Bytes 4 to 7 hold the file size less 8, high byte first; the upper two are 0 for so small a
  // file. Width 3 and height 2 are stored low byte first, and the last byte is 9 for ten colours.
  EXPECT_THAT(std::vector<std::uint8_t>(file.begin(), file.begin() + 14),
              testing::ElementsAre('D', 'B', 'l', 2, 0, 0, (file.size() - 8) >> 8,
                                   (file.size() - 8) & 0xFF, 3, 3, 0, 2, 0, 9));
  EXPECT_EQ(PaletteBitmapPayload(file), file.size() - 8);
  // The compressed part starts after the 14 header bytes and holds 10 table entries of 4 bytes,
  // then 2 rows padded to 4 bytes: 48 in all.
  const Bytes body = Inflate(std::span(file).subspan(14), 10 * 4 + 8);
  ASSERT_EQ(body.size(), 10u * 4 + 8);
  EXPECT_THAT(std::vector<std::uint8_t>(body.begin(), body.begin() + 12),
              testing::ElementsAre(30, 20, 10, 255,     // red, green, blue, alpha
                                   126, 126, 126, 127,  // (255 * 127) >> 8
                                   0, 0, 0, 0));
  EXPECT_THAT(std::vector<std::uint8_t>(body.begin() + 40, body.end()),
              testing::ElementsAre(0, 1, 2, 0, 9, 8, 7, 0));
}

TEST(EncodePaletteBitmap, RefusesWhatTheFormatCannotHold) {
  const std::vector<Pixel> table(1);
  const std::vector<std::uint8_t> indexes(65536);
  // 65535 is the largest side that fits in two bytes; either side reaching 65536 is refused.
  EXPECT_TRUE(FitsPaletteBitmap(65535, 65535));
  EXPECT_FALSE(FitsPaletteBitmap(65536, 1));
  EXPECT_FALSE(FitsPaletteBitmap(1, 65536));
  EXPECT_THROW(EncodePaletteBitmap(65536, 1, table, indexes), std::invalid_argument);
  EXPECT_THROW(EncodePaletteBitmap(1, 1, {}, indexes), std::invalid_argument);
}

TEST(ChooseForm, SmallerFormWinsAndJpegNeedsToBeStrictlySmaller) {
  using Size = std::optional<std::size_t>;
  const std::vector<std::tuple<Size, Size, Form>> cases{
      {100, 200, Form::kJpeg},
      {200, 100, Form::kPaletteBitmap},
      {150, 150, Form::kPaletteBitmap},
      {std::nullopt, 100, Form::kPaletteBitmap},  // the JPEG coder refused the image
      {100, std::nullopt, Form::kJpeg},           // too large for a palette bitmap
      {std::nullopt, std::nullopt, Form::kNone},
  };
  for (const auto& [jpeg, dbl, form] : cases) EXPECT_EQ(ChooseForm(jpeg, dbl), form);
}

TEST(ReportLines, ProgressAndSummaryFormats) {
  EXPECT_EQ(FormatProgress(1, 1, 0), "    1/1    0s\n");
  EXPECT_EQ(FormatProgress(12, 40, 12999), "   12/40   12s\n");
  // The initialisers follow the fields of Timers: total, read, scale, quantize, jpeg, dbl, mask.
  // 99 ms is the longest total that still gives no summary.
  EXPECT_EQ(FormatSummary(Timers{99, 99, 0, 0, 0, 0, 0}), "");
  EXPECT_EQ(FormatSummary(Timers{100, 10, 0, 40, 20, 25, 5}),
            "\n10% read, 0% scale, 40% quantize, 20% jpg, 25% dbl, 5% msk.\n");
  // Whole-percent shares of the total, never adding up to more than 100.
  EXPECT_EQ(FormatSummary(Timers{199, 99, 1, 50, 49, 0, 0}),
            "\n49% read, 0% scale, 25% quantize, 24% jpg, 0% dbl, 0% msk.\n");
}

// A link to a device is refused, not written through nor removed; a file
// not committed leaves nothing behind.
TEST(WriteWholeFile, OutputsOnlyAppearWhenCommitted) {
  const std::filesystem::path dir = testing::TempDir();
  const std::string full = (dir / "pixfold_full.jpg").string();
  // Clears a leftover of an interrupted run, since create_symlink throws if the name is taken.
  std::filesystem::remove(full);
  std::filesystem::create_symlink("/dev/full", full);
  const Bytes bytes(100000, 7);
  try {
    WriteWholeFile(full, bytes, "open failed");
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), "open failed");
  }
  EXPECT_TRUE(std::filesystem::is_symlink(full));
  std::filesystem::remove(full);

  const std::string dropped = (dir / "pixfold_dropped.dbl").string();
  std::filesystem::remove(dropped);
  // The returned owner is discarded and destroyed at the end of this statement without a Commit,
  // so the target name must not appear.
  WriteWholeFile(dropped, bytes, "open failed");
  EXPECT_FALSE(std::filesystem::exists(dropped));
  // Here the temporary owner lives until the statement ends, long enough for Commit to put the
  // file in place.
  WriteWholeFile(dropped, bytes, "open failed")->Commit();
  EXPECT_EQ(std::filesystem::file_size(dropped), bytes.size());
  std::filesystem::remove(dropped);
}

}  // namespace
}  // namespace pixfold
