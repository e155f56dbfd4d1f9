// Streams over callbacks and memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "stream/BuffStream.h"
#include "stream/MoovStream.h"
#include "stream/OrvxF4VIOStream.h"
#include "stream/OrvxF4VIStream.h"
#include "stream/OrvxF4VMemoryBufferedStream.h"
#include "test_support.h"

namespace orvx::f4v::impl {
namespace {

using test::CodeOf;

// A caller-side file in memory behind the callback records.
struct CallbackFile {
  std::string data = "0123456789";
  std::uint64_t pos = 0;
  std::uint32_t short_by = 0;      // Read delivers this many bytes fewer
  OrvxF4VError fail = kOrvxF4VOk;  // every callback answers this
  // Write stores all the bytes but reports this many fewer.
  std::uint32_t write_short_by = 0;

  // The callback records point back at this object, so it has to outlive the streams made from
  // them.
  static CallbackFile& Of(void* user) { return *static_cast<CallbackFile*>(user); }
  static OrvxF4VError Ok(void* user) { return Of(user).fail; }
  static OrvxF4VError Read(void* user, void* buffer, std::uint32_t length, std::uint32_t* count) {
    CallbackFile& f = Of(user);
    if (f.fail != kOrvxF4VOk) return f.fail;
    // A position past the end gives 0 instead of wrapping the unsigned difference; short_by is
    // clamped the same way below. Asking for 4 bytes with short_by 1 delivers 3.
    std::uint64_t n =
        std::min<std::uint64_t>(length, f.pos < f.data.size() ? f.data.size() - f.pos : 0);
    n = n > f.short_by ? n - f.short_by : 0;
    std::memcpy(buffer, f.data.data() + f.pos, n);
    f.pos += n;
    *count = static_cast<std::uint32_t>(n);
    return kOrvxF4VOk;
  }
  static OrvxF4VError Seek(void* user, std::uint64_t offset, std::uint32_t mode) {
    CallbackFile& f = Of(user);
    // Modes 0, 1 and 2 count from the start, the current position and the end. A negative offset
    // arrives as a large unsigned value and still works, because the addition wraps.
    f.pos = mode == 0 ? offset : mode == 1 ? f.pos + offset : f.data.size() + offset;
    return f.fail;
  }
  static OrvxF4VError Tell(void* user, std::uint64_t* position) {
    *position = Of(user).pos;
    return Of(user).fail;
  }
  static OrvxF4VError Write(void* user, const void* data, std::uint32_t length,
                            std::uint32_t* count) {
    CallbackFile& f = Of(user);
    // Overwrites in place and lengthens the string when the write runs past its end.
    f.data.replace(f.pos, length, static_cast<const char*>(data), length);
    f.pos += length;
    *count = length - f.write_short_by;
    return f.fail;
  }
  static OrvxF4VError Truncate(void* user, std::uint64_t size) {
    Of(user).data.resize(size);
    return kOrvxF4VOk;
  }
  OrvxF4VIStreamCallBacks Input() {
    OrvxF4VIStreamCallBacks r;
    r.userData = this;
    r.AddRef = r.Release = r.Open = r.Close = &Ok;
    r.Read = &Read;
    r.Seek = &Seek;
    r.Tell = &Tell;
    return r;
  }
  OrvxF4VIOStreamCallBacks Output() {
    OrvxF4VIOStreamCallBacks r;
    r.userData = this;
    r.AddRef = r.Release = r.Open = r.Close = &Ok;
    r.Read = &Read;
    r.Seek = &Seek;
    r.Tell = &Tell;
    r.Write = &Write;
    r.Truncate = &Truncate;
    return r;
  }
};

TEST(CallbackStreamTest, ShortReadsFailOnlyWhenExactBytesAreNeeded) {
  CallbackFile f;
  f.short_by = 1;
  OrvxF4VIStream s(nullptr, &f, f.Input());
  char buffer[4];
  // Read passes the short count on, while ReadExact gets 3 of 4 bytes and raises 5.
  EXPECT_EQ(s.Read(buffer, 4), 3u);
  EXPECT_EQ(CodeOf([&] { s.ReadExact(buffer, 4); }), 5);
}

TEST(CallbackStreamTest, GetSizeKeepsThePositionAndFillsTheCache) {
  CallbackFile f;
  OrvxF4VIStream s(nullptr, &f, f.Input());
  s.Seek(3, 0);
  EXPECT_EQ(s.GetCachedSize(), 0u);
  // From position 3 exactly 7 of the 10 bytes remain, so 7 fits and 8 does not. Measuring the size
  // must put the position back to 3, or later reads would start elsewhere.
  EXPECT_TRUE(HasBytesLeft(s, 7));  // falls back to GetSize
  EXPECT_FALSE(HasBytesLeft(s, 8));
  EXPECT_EQ(s.GetCachedSize(), 10u);
  EXPECT_EQ(s.Tell(), 3u);
}

TEST(CallbackStreamTest, CallbackErrorsPassUnchanged) {
  CallbackFile f;
  OrvxF4VIStream in(nullptr, &f, f.Input());
  f.fail = static_cast<OrvxF4VError>(1234);
  char b;
  EXPECT_EQ(CodeOf([&] { in.Read(&b, 1); }), 1234);
  EXPECT_EQ(CodeOf([&] { in.Open(); }), 1234);
  // Close fails with 1234 as well, but this variant swallows it.
  EXPECT_NO_THROW(in.CloseNoThrow());
}

TEST(CallbackStreamTest, MissingCallbackIsAnErrorNotACrash) {
  CallbackFile f;
  OrvxF4VIStreamCallBacks r = f.Input();
  r.Read = nullptr;
  OrvxF4VIStream in(nullptr, &f, r);
  char b;
  EXPECT_EQ(CodeOf([&] { in.Read(&b, 1); }), 20);
}

TEST(CallbackStreamTest, InputStreamWritesNothingAndOutputStreamChecksCounts) {
  CallbackFile f;
  OrvxF4VIStream in(nullptr, &f, f.Input());
  // The input record has no Write callback, so the answer is 0 bytes and no exception.
  EXPECT_EQ(in.Write("ab", 2), 0u);
  EXPECT_EQ(f.data, "0123456789");

  OrvxF4VIOStream out(&f, f.Output());
  EXPECT_EQ(out.Write("ab", 2), 2u);
  EXPECT_EQ(f.data, "ab23456789");
  // The callback now reports 1 byte of 2. Unlike a short read, a short write raises an error, 47.
  f.write_short_by = 1;
  EXPECT_EQ(CodeOf([&] { out.Write("cd", 2); }), 47);
  out.Truncate(4);
  EXPECT_EQ(f.data.size(), 4u);
}

TEST(BuffStreamTest, ReadsStopAtTheBlockEndAndWritesPastItFail) {
  char block[4] = {'a', 'b', 'c', 'd'};
  BuffStream s(block, sizeof block);
  char out[8];
  s.Seek(3, 0);
  EXPECT_EQ(s.Read(out, 8), 1u);
  EXPECT_EQ(s.Read(out, 8), 0u);
  // Seeking past the end is allowed; reads there deliver nothing.
  s.Seek(10, 0);
  EXPECT_EQ(s.Read(out, 1), 0u);
  s.Seek(2, 0);
  // 2 + 3 passes the block end at 4, so the write is refused whole: no byte changes and the
  // position stays at 2, where the next write lands.
  EXPECT_EQ(CodeOf([&] { s.Write("xyz", 3); }), 47);
  EXPECT_EQ(std::string(block, 4), "abcd");
  EXPECT_EQ(s.Write("xy", 2), 2u);
  EXPECT_EQ(std::string(block, 4), "abxy");
  // Mode 2 subtracts the offset from the end here, 4 - 1 = 3, whereas the Seek of CallbackFile
  // adds it.
  s.Seek(1, 2);
  EXPECT_EQ(s.Tell(), 3u);
}

TEST(MoovStreamTest, PassesLow32BitsOfPositions) {
  struct Seen {
    std::vector<std::uint32_t> positions;
  } seen;
  OrvxF4VMoovBufferCallBacks r{};
  r.userData = &seen;
  r.Write = [](void* user, std::uint32_t position, const void*, std::uint32_t length,
               std::uint32_t* count) {
    static_cast<Seen*>(user)->positions.push_back(position);
    *count = length;
    return kOrvxF4VOk;
  };
  MoovStream s(r);
  // 2^32 + 16 keeps only 16 in 32 bits. The second write arrives at 20 because the stream itself
  // moves on by the 4 bytes written.
  s.Seek(static_cast<std::int64_t>((std::uint64_t(1) << 32) + 16), 0);
  s.Write("abcd", 4);
  s.Write("ef", 2);
  EXPECT_EQ(seen.positions, (std::vector<std::uint32_t>{16, 20}));
  // Tell answers 0 here even after writes at 16 and 20.
  EXPECT_EQ(s.Tell(), 0u);
}

TEST(MemoryBufferedStreamTest, CollectsWritesUntilFullOrMoved) {
  CallbackFile f;
  f.data.assign(32, '.');
  OrvxF4VIOStream inner(&f, f.Output());
  OrvxF4VMemoryBufferedStream s(inner, 4);
  int flushed = -1;
  // The buffer holds 4 bytes, so two stay in memory and the file is untouched. Five more make 7,
  // which forces the buffer out, and all seven reach the file in order.
  s.Write("ab", 2, &flushed);
  EXPECT_EQ(flushed, 0);
  EXPECT_EQ(f.data.substr(0, 4), "....");
  s.Write("cdefg", 5, &flushed);
  EXPECT_EQ(flushed, 1);
  EXPECT_EQ(f.data.substr(0, 8), "abcdefg.");
  s.Write("h", 1);
  // The pending byte must be written at its old place, 7, before the move, or it would land at 20.
  s.Seek(20, 0);
  EXPECT_EQ(f.data.substr(0, 8), "abcdefgh");
  EXPECT_EQ(s.Tell(), 20u);
}

}  // namespace
}  // namespace orvx::f4v::impl
