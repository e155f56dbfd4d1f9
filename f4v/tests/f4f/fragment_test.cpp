// Fragments parsed from buffers and streams through the flat interface:
// lengths, copies, base offsets and the errors of a malformed fragment.
#include <gtest/gtest.h>

#include "counting.h"
#include "f4f_fixtures.h"
#include "orvx/f4v/OrvxF4VApi.h"
#include "read/api_support.h"

namespace orvx::f4v::test {
namespace {

// The three copies CopyOut takes from one fragment, guard bytes already removed, so a test can
// compare them directly with the bytes it built.
struct Copied {
  std::vector<std::uint8_t> all, abst, mdat;
};

// Asks for a length, then copies into a buffer one byte longer, for the whole fragment, the abst
// and the mdat in turn. A failing call is reported and the copying goes on. The caller still has
// to release the fragment.
Copied CopyOut(OrvxF4FFragment* fragment) {
  Copied c;
  std::uint32_t length = 0;
  EXPECT_EQ(OrvxF4FFragmentGetLength(fragment, &length), kOrvxF4VOk);
  // One guard byte behind each copy: nothing may be written past the length.
  c.all.assign(length + 1, 0xEE);
  EXPECT_EQ(OrvxF4FFragmentCopyFragment(fragment, c.all.data()), kOrvxF4VOk);
  EXPECT_EQ(c.all.back(), 0xEE);
  c.all.pop_back();
  EXPECT_EQ(OrvxF4FFragmentGetAbstLength(fragment, &length), kOrvxF4VOk);
  // A fragment without an abst answers length 0. The vector then still holds its guard byte, so
  // data() is a real pointer and the guard shows that nothing was written.
  c.abst.assign(length + 1, 0xEE);
  EXPECT_EQ(OrvxF4FFragmentCopyAbst(fragment, c.abst.data()), kOrvxF4VOk);
  EXPECT_EQ(c.abst.back(), 0xEE);
  c.abst.pop_back();
  EXPECT_EQ(OrvxF4FFragmentGetMdatLength(fragment, &length), kOrvxF4VOk);
  c.mdat.assign(length + 1, 0xEE);
  EXPECT_EQ(OrvxF4FFragmentCopyMdat(fragment, c.mdat.data()), kOrvxF4VOk);
  EXPECT_EQ(c.mdat.back(), 0xEE);
  c.mdat.pop_back();
  return c;
}

OrvxF4VError FromBuffer(const std::vector<std::uint8_t>& bytes, OrvxF4FFragment** fragment,
                        const OrvxF4VAllocatorCallBacks* allocator = nullptr) {
  // An empty vector may return a null data(), and a null buffer is refused as a null argument. The
  // "empty" case below wants the parser's answer to zero bytes, so it gets a valid address with
  // size 0.
  static const std::uint8_t none = 0;
  return OrvxF4VConstructFragmentFromBuffer(fragment, bytes.empty() ? &none : bytes.data(),
                                            static_cast<std::uint32_t>(bytes.size()), allocator);
}

TEST(Fragment, CopiesReproduceTheBytesItWasParsedFrom) {
  for (bool abst : {false, true}) {
    const BuiltFragment f = Fragment(FragmentSpec{.abst = abst}, 0);
    // Boxes ahead of the "afra" are skipped.
    Bytes bytes;
    bytes.Box("free", Bytes().Zeros(3)).Raw(f.All().data());
    CountingAllocator counting;
    const OrvxF4VAllocatorCallBacks record = counting.Record();
    OrvxF4FFragment* fragment = nullptr;
    ASSERT_EQ(FromBuffer(bytes.data(), &fragment, &record), kOrvxF4VOk);
    // The fragment keeps nothing of the caller's buffer.
    bytes.data().assign(bytes.size(), 0);
    const Copied c = CopyOut(fragment);
    EXPECT_EQ(c.all, f.All().data());
    EXPECT_EQ(c.abst, f.abst.data());
    EXPECT_TRUE(abst || c.abst.empty());
    EXPECT_EQ(c.mdat, f.mdat.data());
    // Blocks must be live here, or the empty check after the release would also pass for a
    // fragment that ignored the caller's allocator.
    EXPECT_FALSE(counting.live.empty());
    OrvxF4FReleaseFragment(fragment);
    EXPECT_TRUE(counting.live.empty());
  }
}

TEST(Fragment, FromAStreamReadsFromItsPositionWithoutOpeningIt) {
  const BuiltFragment f = Fragment(FragmentSpec{.abst = true}, 0);
  Bytes bytes;
  bytes.Box("skip", Bytes().Zeros(20));
  const std::uint64_t at = bytes.size();
  // A second fragment with another fill follows at once, so a copy that ran on past the first mdat
  // would not match.
  bytes.Raw(f.All().data()).Raw(Fragment(FragmentSpec{.fill = 0x55}, 0).All().data());
  MemoryFile file(bytes.data());
  file.position = at;
  OrvxF4VIStreamCallBacks record = file.Record();
  OrvxF4FFragment* fragment = nullptr;
  ASSERT_EQ(OrvxF4VConstructFragmentFromStream(&fragment, &record, nullptr), kOrvxF4VOk);
  EXPECT_EQ(file.opens, 0);
  EXPECT_EQ(file.closes, 0);
  EXPECT_EQ(CopyOut(fragment).all, f.All().data());
  OrvxF4FReleaseFragment(fragment);

  // The first parse moved the position, so it is set back before the second. A failing read
  // callback's code comes back unchanged: 99 in, 99 out.
  file.fail_reads_with = 99;
  file.position = at;
  EXPECT_EQ(OrvxF4VConstructFragmentFromStream(&fragment, &record, nullptr), 99);
}

// A moof whose fields the writer never emits (defaults in the tfhd, first
// sample flags, an unknown child) still copies byte for byte.
TEST(Fragment, ForeignMoofsCopyExactlyAndTakeTheirNewBaseOffset) {
  Bytes afra;
  afra.Full("afra", 0, 0, Bytes().U8(0xC0).U32(1000).U32(0));
  Bytes trun;
  // Two samples of 7 and 9 bytes, which fill the 16-byte mdat body. The box flags 0x000205 declare
  // the data offset (16), the first sample flags and the per-sample sizes.
  trun.U32(2).U32(16).U32(0x02000000).U32(7).U32(9);
  Bytes traf;
  // Flags 0x00003B announce the base offset and the four defaults after it. The base offset,
  // 123456, comes directly after the track ID, and the field position computed below relies on
  // that.
  traf.Full("tfhd", 0, 0x00003B, Bytes().U32(1).U64(123456).U32(1).U32(40).U32(7).U32(0x01010000));
  traf.Full("tfdt", 1, 0, Bytes().U64(4000));
  traf.Full("trun", 0, 0x000205, trun);
  Bytes moof_body;
  moof_body.Full("mfhd", 0, 0, Bytes().U32(4)).Box("traf", traf);
  Bytes moof;
  moof.Box("moof", moof_body);
  Bytes mdat;
  mdat.Box("mdat", Bytes().Raw(std::vector<std::uint8_t>(16, 0x42)));
  Bytes bytes;
  bytes.Raw(afra.data()).Raw(moof.data()).Raw(mdat.data());

  OrvxF4FFragment* fragment = nullptr;
  ASSERT_EQ(FromBuffer(bytes.data(), &fragment), kOrvxF4VOk);
  EXPECT_EQ(CopyOut(fragment).all, bytes.data());

  ASSERT_EQ(OrvxF4FFragmentSetBaseOffset(fragment, 1000), kOrvxF4VOk);
  std::vector<std::uint8_t> moved = bytes.data();
  // tfhd: after the afra, the moof header, the mfhd, the traf header, its
  // own full header and track ID.
  const std::size_t field = afra.size() + 8 + 16 + 8 + 12 + 4;
  // The new value is where the mdat box starts when the fragment lies at 1000: 21 bytes of afra
  // and 124 of moof give 1145.
  const std::uint64_t base = 1000 + afra.size() + moof.size();
  // The field is big-endian: i = 0 takes the top byte with shift 56, i = 7 the lowest with shift
  // 0. For 1145 (0x479) the last two bytes become 04 and 79.
  for (int i = 0; i < 8; ++i) moved[field + i] = static_cast<std::uint8_t>(base >> (56 - 8 * i));
  EXPECT_EQ(CopyOut(fragment).all, moved);
  OrvxF4FReleaseFragment(fragment);
}

TEST(Fragment, BaseOffsetCountsAfraAbstAndMoof) {
  // A 69-byte afra (three entries) and a 500-byte moof: base 1000 puts the
  // mdat at 1569.
  FragmentSpec spec;
  spec.afra_entries = 3;
  spec.sizes.assign(53, 1);
  const BuiltFragment f = Fragment(spec, 0);
  // The 69 and 1569 further down are fixed numbers, so the sizes are asserted first: a change in
  // the fixture stops the test here instead of showing up as a wrong base offset.
  ASSERT_EQ(f.afra.size(), 69u);
  ASSERT_EQ(f.moof.size(), 500u);
  OrvxF4FFragment* fragment = nullptr;
  ASSERT_EQ(FromBuffer(f.All().data(), &fragment), kOrvxF4VOk);
  ASSERT_EQ(OrvxF4FFragmentSetBaseOffset(fragment, 1000), kOrvxF4VOk);
  const std::vector<std::uint8_t> copy = CopyOut(fragment).all;
  const std::size_t field = 69 + 8 + 16 + 8 + 12 + 4;
  std::uint64_t base = 0;
  for (int i = 0; i < 8; ++i) base = base << 8 | copy[field + i];
  EXPECT_EQ(base, 1569u);
  OrvxF4FReleaseFragment(fragment);
}

TEST(Fragment, MalformedFragmentsAnswerTheirCode) {
  const BuiltFragment f = Fragment(FragmentSpec{.abst = true}, 0);
  Bytes huge;  // an mdat declaring a body above 2 GiB
  // A 32-bit size of 1 means the real size follows the type as 64 bits. Less the 16-byte header,
  // the body is 2147483649 bytes, one over 2 GiB. Just 8 are present, so the limit must be checked
  // before the buffer's end.
  huge.U32(1).Type("mdat").U64(2147483648ull + 17).Zeros(8);
  Bytes cut;  // an mdat running past the end of the buffer
  cut.U32(64).Type("mdat").Zeros(8);
  // Missing means the boxes ran out before the mdat, wrong that another box stands where one was
  // expected. Boxes ahead of the afra are skipped, so "moof mdat without afra" runs out while
  // looking for it and is missing, not wrong.
  struct Case {
    const char* name;
    std::vector<const Bytes*> boxes;
    OrvxF4VError code;
  } cases[] = {
      {"empty", {}, kOrvxF4VErrMissingFragmentBox},
      {"moof mdat without afra", {&f.moof, &f.mdat}, kOrvxF4VErrMissingFragmentBox},
      {"afra alone", {&f.afra}, kOrvxF4VErrMissingFragmentBox},
      {"afra abst", {&f.afra, &f.abst}, kOrvxF4VErrMissingFragmentBox},
      {"afra moof", {&f.afra, &f.moof}, kOrvxF4VErrMissingFragmentBox},
      {"afra mdat moof", {&f.afra, &f.mdat, &f.moof}, kOrvxF4VErrWrongFragmentBox},
      {"afra abst mdat", {&f.afra, &f.abst, &f.mdat}, kOrvxF4VErrWrongFragmentBox},
      {"afra moof moof", {&f.afra, &f.moof, &f.moof}, kOrvxF4VErrWrongFragmentBox},
      {"mdat over 2 GiB", {&f.afra, &f.moof, &huge}, kOrvxF4VErrCountTooLarge},
      {"mdat past the end", {&f.afra, &f.moof, &cut}, kOrvxF4VErrShortRead},
  };
  for (const Case& c : cases) {
    Bytes bytes;
    for (const Bytes* b : c.boxes) bytes.Raw(b->data());
    CountingAllocator counting;
    const OrvxF4VAllocatorCallBacks record = counting.Record();
    OrvxF4FFragment* fragment = nullptr;
    EXPECT_EQ(FromBuffer(bytes.data(), &fragment, &record), c.code) << c.name;
    EXPECT_EQ(fragment, nullptr) << c.name;
    EXPECT_TRUE(counting.live.empty()) << c.name;
  }
}

TEST(Fragment, NullArgumentsAndRefusedMemory) {
  const std::vector<std::uint8_t> bytes = Fragment(FragmentSpec(), 0).All().data();
  OrvxF4FFragment* fragment = nullptr;
  EXPECT_EQ(OrvxF4VConstructFragmentFromBuffer(nullptr, bytes.data(), 10, nullptr),
            kOrvxF4VErrNullArgument);
  EXPECT_EQ(OrvxF4VConstructFragmentFromBuffer(&fragment, nullptr, 10, nullptr),
            kOrvxF4VErrNullArgument);
  EXPECT_EQ(OrvxF4VConstructFragmentFromStream(&fragment, nullptr, nullptr),
            kOrvxF4VErrNullArgument);
  std::uint32_t length = 0;
  std::uint8_t out[4];
  EXPECT_EQ(OrvxF4FFragmentGetLength(nullptr, &length), kOrvxF4VErrNullArgument);
  EXPECT_EQ(OrvxF4FFragmentCopyFragment(nullptr, out), kOrvxF4VErrNullArgument);
  EXPECT_EQ(OrvxF4FFragmentGetAbstLength(nullptr, &length), kOrvxF4VErrNullArgument);
  EXPECT_EQ(OrvxF4FFragmentCopyAbst(nullptr, out), kOrvxF4VErrNullArgument);
  EXPECT_EQ(OrvxF4FFragmentGetMdatLength(nullptr, &length), kOrvxF4VErrNullArgument);
  EXPECT_EQ(OrvxF4FFragmentCopyMdat(nullptr, out), kOrvxF4VErrNullArgument);
  EXPECT_EQ(OrvxF4FFragmentSetBaseOffset(nullptr, 0), kOrvxF4VErrNullArgument);
  OrvxF4FReleaseFragment(nullptr);
  ASSERT_EQ(FromBuffer(bytes, &fragment), kOrvxF4VOk);
  EXPECT_EQ(OrvxF4FFragmentGetLength(fragment, nullptr), kOrvxF4VErrNullArgument);
  EXPECT_EQ(OrvxF4FFragmentCopyFragment(fragment, nullptr), kOrvxF4VErrNullArgument);
  EXPECT_EQ(OrvxF4FFragmentCopyMdat(fragment, nullptr), kOrvxF4VErrNullArgument);
  OrvxF4FReleaseFragment(fragment);

  bool built = false;
  // Each pass makes the allocator refuse from a later request on, so the refusal moves through the
  // allocation steps. The first pass that gets a fragment ends the loop; 500 is just a bound.
  for (int fail_from = 0; fail_from < 500 && !built; ++fail_from) {
    CountingAllocator counting;
    counting.fail_from = fail_from;
    const OrvxF4VAllocatorCallBacks record = counting.Record();
    fragment = nullptr;
    const OrvxF4VError code = FromBuffer(bytes, &fragment, &record);
    built = code == kOrvxF4VOk;
    if (!built) {
      EXPECT_EQ(code, kOrvxF4VErrOutOfMemory);
      EXPECT_EQ(fragment, nullptr);
    }
    OrvxF4FReleaseFragment(fragment);
    EXPECT_TRUE(counting.live.empty()) << fail_from;
  }
  // Without this, a constructor that ran out of memory in all 500 passes would go unnoticed.
  EXPECT_TRUE(built);
}

}  // namespace
}  // namespace orvx::f4v::test
