// Base conversions, the exception and its raiser, warnings and allocation.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "boxes/MoovBox.h"
#include "core/byte_cursor.h"
#include "core/convert.h"
#include "core/floor_search.h"
#include "stream/OrvxF4VStream.h"
#include "test_support.h"

namespace orvx::f4v::impl {
namespace {

using test::CodeOf;

// Narrows each int to the width of its field, 16 bits for the year and 8 for the rest, without
// checking ranges. An impossible month such as 200 still fits in a byte and therefore reaches the
// conversion as given.
OrvxF4VDate Date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  OrvxF4VDate date{};
  date.year = static_cast<std::uint16_t>(y);
  date.month = static_cast<std::uint8_t>(mo);
  date.day = static_cast<std::uint8_t>(d);
  date.hour = static_cast<std::uint8_t>(h);
  date.minute = static_cast<std::uint8_t>(mi);
  date.second = static_cast<std::uint8_t>(s);
  return date;
}

TEST(DatesTest, SecondsAndBackAgreeAcrossLeapRules) {
  constexpr std::uint64_t kDay = 86400;
  EXPECT_EQ(DateToMp4Seconds(Date(1904, 1, 1)), 0u);
  // 2000 is divisible by 400 and so a leap year: January and February have 31 + 29 = 60 days. 2100
  // is divisible by 100 only, so the next check expects 31 + 28 = 59.
  EXPECT_EQ(DateToMp4Seconds(Date(2000, 3, 1)) - DateToMp4Seconds(Date(2000, 1, 1)), 60 * kDay);
  EXPECT_EQ(DateToMp4Seconds(Date(2100, 3, 1)) - DateToMp4Seconds(Date(2100, 1, 1)), 59 * kDay);
  // The dates lie on both sides of the leap rules: around February in 2000 and 2100, on a leap
  // day, and on day 366 of 2400, where an error of one day would move the result into another
  // year.
  const OrvxF4VDate cases[] = {Date(1904, 1, 1),
                               Date(2000, 1, 1),
                               Date(2000, 3, 1),
                               Date(2100, 1, 1),
                               Date(2100, 3, 1),
                               Date(2101, 1, 1),
                               Date(2024, 2, 29, 23, 59, 58),
                               Date(1999, 12, 31, 12, 30, 1),
                               Date(2400, 12, 31, 1, 2, 3)};
  for (const OrvxF4VDate& d : cases) {
    const OrvxF4VDate back = Mp4SecondsToDate(DateToMp4Seconds(d));
    // Compares two bytes starting at day in one step, so the byte stored after the day is checked
    // with it.
    EXPECT_EQ(std::memcmp(&back.day, &d.day, 2), 0) << d.year << "-" << int(d.month);
    EXPECT_EQ(back.year, d.year);
    EXPECT_EQ(back.hour, d.hour);
    EXPECT_EQ(back.minute, d.minute);
    EXPECT_EQ(back.second, d.second);
  }
}

TEST(DatesTest, HugeSecondCountsClampAtOnceInsteadOfLooping) {
  // Even the smallest value, 2^42 seconds, is about 139,000 years and does not fit a 16-bit year.
  // The result stops at the last second of 65535, and a loop that counted years up to UINT64_MAX
  // seconds would not finish in reasonable time.
  for (std::uint64_t s : {UINT64_MAX, UINT64_MAX / 2, std::uint64_t(1) << 42}) {
    const OrvxF4VDate d = Mp4SecondsToDate(s);
    EXPECT_EQ(d.year, 65535);
    EXPECT_EQ(d.month, 12);
    EXPECT_EQ(d.day, 31);
    EXPECT_EQ(d.second, 59);
  }
}

TEST(DatesTest, ReservedByteIsKeptAndBadMonthReadsNoTable) {
  OrvxF4VDate keep{};
  keep.reserved = 0xAB;
  // The second argument supplies the reserved byte of the result, so a caller converting in place
  // does not lose it.
  EXPECT_EQ(Mp4SecondsToDate(0, keep).reserved, 0xAB);
  // A month above 12 counts as December, which keeps a month table from being indexed with 200.
  EXPECT_EQ(DateToMp4Seconds(Date(1904, 200, 1)), DateToMp4Seconds(Date(1904, 12, 1)));
}

TEST(ConvertTest, FixedPointTable) {
  EXPECT_EQ(FloatToFixed16(1.0f), 0x00010000u);
  // The 8.8 form multiplies by 256, so 0.5 becomes 128 = 0x80; the 16.16 form multiplies by 65536,
  // so 0x18000 is 1.5. Negative values use two's complement.
  EXPECT_EQ(FloatToFixed8(0.5f), 0x0080u);
  EXPECT_FLOAT_EQ(Fixed16ToFloat(0x00018000), 1.5f);
  EXPECT_FLOAT_EQ(Fixed8ToFloat(0x0100), 1.0f);
  EXPECT_EQ(FloatToFixed16(-1.0f), 0xFFFF0000u);
}

TEST(ConvertTest, RescaleRoundsSaturatesAndRejectsZero) {
  EXPECT_EQ(Rescale(12345, 90000, 90000), 12345u);
  EXPECT_EQ(Rescale(1000, 1000, 44100), 44100u);
  // The arguments are value, old scale and new scale. 1 * 2 / 3 is 0.67 and rounds up to 1;
  // truncation would give 0.
  EXPECT_EQ(Rescale(1, 3, 2), 1u);
  EXPECT_EQ(Rescale(UINT64_MAX, 1, 1000), UINT64_MAX);
  // A product above 64 bits still divides correctly.
  EXPECT_EQ(Rescale(std::uint64_t(1) << 60, 1000, 1000000), UINT64_MAX);
  // A product above 64 bits still divides exactly instead of wrapping.
  EXPECT_EQ(Rescale(std::uint64_t(1) << 60, 1000000, 1000),
            ((std::uint64_t(1) << 60) + 500) / 1000);
  // Here the product is 2^60 and the quotient 2^40, so neither widening nor saturation is
  // involved.
  EXPECT_EQ(Rescale(std::uint64_t(1) << 50, 1 << 20, 1 << 10), std::uint64_t(1) << 40);
  EXPECT_EQ(CodeOf([] { Rescale(5, 0, 1000); }), 27);
}

TEST(ConvertTest, LanguagePacking) {
  // Each letter is stored as five bits counted from 'a' = 1: u = 21, n = 14, d = 4, and 21 * 1024
  // + 14 * 32 + 4 = 21956 = 0x55C4.
  EXPECT_EQ(PackLanguage("und"), 0x55C4);
  EXPECT_STREQ(UnpackLanguage(0x55C4).code, "und");
}

TEST(FloorSearchTest, FindsCoveringEntry) {
  const std::uint32_t keys[] = {1, 5, 9, 20};
  auto key = [](std::uint32_t k) { return k; };
  struct Case {
    std::uint32_t v;
    std::size_t expected;
  } cases[] = {{0, 0}, {1, 0}, {4, 0}, {5, 1}, {8, 1}, {9, 2}, {19, 2}, {20, 3}, {1000, 3}};
  // The result is the index of the last key not above the value: 8 lies between 5 and 9 and gives
  // index 1. Values below the first key give 0.
  for (const Case& c : cases) EXPECT_EQ(FloorSearch(keys, 4, key, c.v), c.expected) << c.v;
  const std::uint32_t one[] = {10};
  EXPECT_EQ(FloorSearch(one, 1, key, 3u), 0u);
  // An empty table also gives 0, so the index alone does not prove that an entry exists; callers
  // have to know the count.
  EXPECT_EQ(FloorSearch(one, 0, key, 3u), 0u);
}

TEST(ByteCursorTest, ReadsZerosPastTheEndWithoutMoving) {
  const std::uint8_t data[] = {0x12, 0x34};
  ByteCursor c(data, 2);
  // The two bytes present fill the high half of the big-endian number and the missing ones count
  // as zero. The cursor stops at the end, so later reads keep returning zero.
  EXPECT_EQ(c.ReadUInt32BE(), 0x12340000u);
  EXPECT_EQ(c.Left(), 0u);
  EXPECT_EQ(c.ReadUInt8(), 0u);
}

TEST(StreamHelpersTest, ReadUIntNChecksWidthBeforeReading) {
  std::uint8_t data[] = {0x01, 0x02, 0x03, 0x04};
  BuffStream s(data, sizeof data);
  EXPECT_EQ(CodeOf([&] { ReadUIntN(0, s); }), 20);
  EXPECT_EQ(CodeOf([&] { ReadUIntN(5, s); }), 20);
  // The position is still 0 after both rejected widths, so a caller that catches the error has
  // lost no bytes.
  EXPECT_EQ(s.Tell(), 0u);
  EXPECT_EQ(ReadUIntN(3, s), 0x010203u);
}

TEST(ExceptionTest, MessageCarriesTheCode) {
  try {
    ThrowF4VError(1028);
  } catch (const exception_t& e) {
    EXPECT_STREQ(e.what(), "f4v error:1028");
    EXPECT_EQ(e.code(), 1028);
    const exception_t copy = e;
    EXPECT_EQ(copy.code(), 1028);
  }
}

TEST(ExceptionTest, MessageNamesTheBoxAndOffsetWhenKnown) {
  // A type of 0 and an offset of UINT64_MAX each mean "not known", and that part of the text is
  // left out. 0x7374737A is the ASCII for stsz.
  struct Case {
    ErrorSite site;
    const char* text;
  } cases[] = {
      {{0x7374737A, 96}, "f4v error:27 in 'stsz' at offset 96"},
      {{0x7374737A, UINT64_MAX}, "f4v error:27 in 'stsz'"},
      {{0, 4096}, "f4v error:27 at offset 4096"},
      // A damaged type is shown without its control bytes.
      {{0x61000A62, 8}, "f4v error:27 in 'a??b' at offset 8"},
  };
  for (const Case& c : cases) {
    try {
      ThrowF4VError(27, c.site);
    } catch (const exception_t& e) {
      EXPECT_STREQ(e.what(), c.text);
      EXPECT_EQ(e.code(), 27);
    }
  }
}

// Unrelated to exception_t, so catching it proves that the replacement raiser ran.
struct OtherBuildError {
  std::int32_t code;
};

TEST(ExceptionTest, RaiserIsPluggable) {
  ErrorRaiser before =
      SetErrorRaiser([](std::int32_t code, const ErrorSite&) { throw OtherBuildError{code}; });
  std::int32_t seen = 0;
  try {
    // The stream has length 0, so the read fails with code 5. The array has one element because
    // C++ has no empty arrays.
    std::uint8_t none[1];
    BuffStream s(none, 0);
    ReadUInt32BE(s);
  } catch (const OtherBuildError& e) {
    seen = e.code;
  }
  // The setting outlives this test, so the previous raiser has to go back before anything else
  // raises; CodeOf below relies on it.
  SetErrorRaiser(before);
  EXPECT_EQ(seen, 5);
  EXPECT_EQ(CodeOf([] { ThrowF4VError(9); }), 9);
}

TEST(WarningTest, HandlerDecidesWhetherReadingGoesOn) {
  std::uint8_t none[1];
  BuffStream silent(none, 0);
  // Without a handler a warning returns 0 and does not throw, although the same 0 coming from a
  // handler stops reading with 1028.
  EXPECT_EQ(RaiseWarning(silent, 3073), 0);

  test::WarningLog log;
  OrvxF4VWarningHandlerCallBacks record = log.Record();
  BuffStream s(none, 0, &record);
  log.answer = 7;
  EXPECT_EQ(RaiseWarning(s, 3075), 7);
  log.answer = 0;
  EXPECT_EQ(CodeOf([&] { RaiseWarning(s, 3074); }), 1028);
  EXPECT_EQ(log.codes, (std::vector<std::uint32_t>{3075, 3074}));
}

TEST(RecordsTest, DefaultsCarryTheInterfacesSizes) {
  // Built over bytes that already hold something: the streams' userData
  // survives, the other records' is cleared.
  alignas(OrvxF4VIOStreamCallBacks) unsigned char storage[sizeof(OrvxF4VIOStreamCallBacks)];
  void* before;
  // Built from the same filler byte as the storage, so finding this pointer in userData means that
  // the constructor left the field alone.
  std::memset(&before, 0x5A, sizeof before);
  // The pointer argument is null and never read; it only tells the template which record to build.
  const auto check = [&]<typename Record>(Record*, std::uint32_t size, const void* user_data) {
    std::memset(storage, 0x5A, sizeof storage);
    auto* record = new (storage) Record;
    EXPECT_EQ(record->size, size);
    EXPECT_EQ(record->userData, user_data);
    record->~Record();
  };
  check(static_cast<OrvxF4VIStreamCallBacks*>(nullptr), 36u, before);
  check(static_cast<OrvxF4VIOStreamCallBacks*>(nullptr), 44u, before);
  check(static_cast<OrvxF4VAllocatorCallBacks*>(nullptr), 16u, nullptr);
  check(static_cast<OrvxF4VWarningHandlerCallBacks*>(nullptr), 12u, nullptr);
}

// The record points back at this object, so the counter must outlive everything allocated through
// it.
struct CountingAllocator {
  int live = 0;
  int total = 0;
  bool fail = false;
  OrvxF4VAllocatorCallBacks Record() {
    OrvxF4VAllocatorCallBacks r;
    r.userData = this;
    r.Allocate = [](void* user, std::uint32_t n) -> void* {
      auto* self = static_cast<CountingAllocator*>(user);
      // Fails before counting, so a refused request leaves live unchanged.
      if (self->fail) return nullptr;
      ++self->live;
      ++self->total;
      return std::malloc(n);
    };
    r.Free = [](void* user, void* p) {
      --static_cast<CountingAllocator*>(user)->live;
      std::free(p);
    };
    return r;
  }
};

TEST(AllocationTest, ObjectsAndTheirTablesUseTheCallersAllocator) {
  CountingAllocator counter;
  const OrvxF4VAllocatorCallBacks record = counter.Record();
  {
    std::unique_ptr<Box> moov = MakeWith<MoovBox>(record, nullptr);
    moov->AddChild(MakeWith<Box>(record, nullptr, FourCC("free")));
    EXPECT_EQ(moov->Allocator().userData, &counter);
    EXPECT_GE(counter.total, 3);  // two boxes and the children table
  }
  // Checked after the inner scope has destroyed the boxes; a block freed elsewhere would leave the
  // count above zero.
  EXPECT_EQ(counter.live, 0);
  counter.fail = true;
  EXPECT_THROW(MakeWith<MoovBox>(record, nullptr), std::bad_alloc);
  EXPECT_EQ(counter.live, 0);
}

}  // namespace
}  // namespace orvx::f4v::impl
