// The fragment query servicer through the flat interface, on F4F files and
// index streams built byte by byte in the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "counting.h"
#include "f4f_fixtures.h"
#include "orvx/f4v/OrvxF4VApi.h"
#include "read/api_support.h"

namespace orvx::f4v::test {
namespace {

// A servicer over memory files; the index is optional.
class Servicer {
 public:
  Servicer(std::vector<std::uint8_t> fragments, std::optional<std::vector<std::uint8_t>> index)
      : m_fragments(std::move(fragments)) {
    if (index) m_index.emplace(std::move(*index));
    m_allocator_record = m_allocator.Record();
  }
  // Closing null is harmless, so a failed creation or a servicer the test closed itself needs no
  // special case. The members outlive this body, so the streams and the allocator still exist
  // while the servicer closes. A block left unfreed shows up here.
  ~Servicer() {
    OrvxF4FCloseQueryServicer(servicer);
    EXPECT_TRUE(m_allocator.live.empty()) << m_allocator.live.size() << " blocks left";
  }

  // A null index record makes the servicer walk the fragments file itself. The stream records are
  // locals of this call, while the allocator record is a member, because Get frees through it
  // later.
  OrvxF4VError Create() {
    OrvxF4VIStreamCallBacks fragments = m_fragments.Record();
    OrvxF4VIStreamCallBacks index;
    if (m_index) index = m_index->Record();
    return OrvxF4FQueryServicerCreate(&fragments, m_index ? &index : nullptr, &m_allocator_record,
                                      &servicer);
  }

  // The answer, and the bytes when there are any; the block is freed
  // through the allocator record it came from.
  OrvxF4VError Get(std::uint32_t fragment, std::uint32_t segment,
                   std::vector<std::uint8_t>* bytes) {
    // Junk goes in on purpose: on a refusal or an empty answer the servicer itself must set the
    // buffer to null and the length to 0.
    std::uint32_t length = 77;
    void* buffer = reinterpret_cast<void*>(1);
    const OrvxF4VError code =
        OrvxF4FQueryServicerGetFragment(servicer, fragment, segment, &length, &buffer);
    bytes->clear();
    // The buffer decides, not the code: an index can answer success with no block, for instance
    // for a fragment listed under another segment.
    if (buffer != nullptr) {
      EXPECT_EQ(m_allocator.live.count(buffer), 1u);
      const auto* p = static_cast<const std::uint8_t*>(buffer);
      bytes->assign(p, p + length);
      m_allocator_record.Free(m_allocator_record.userData, buffer);
    } else {
      EXPECT_EQ(length, 0u);
    }
    return code;
  }

  MemoryFile& Fragments() { return m_fragments; }
  MemoryFile& IndexFile() { return *m_index; }

  OrvxF4FQueryServicer* servicer = nullptr;

 private:
  MemoryFile m_fragments;
  std::optional<MemoryFile> m_index;
  CountingAllocator m_allocator;
  OrvxF4VAllocatorCallBacks m_allocator_record;
};

// Fragment 2 has an abst and fill 0xB0, fragment 3 has three afra entries and fill 0xC0, so a
// slice taken from the wrong place does not compare equal. Requests count fragments from 1, the
// offsets and fragments arrays from 0.
F4FFile ThreeFragments() {
  FragmentSpec second;
  second.abst = true;
  second.fill = 0xB0;
  second.sequence = 2;
  second.sizes = {11, 2};
  FragmentSpec third;
  third.fill = 0xC0;
  third.sequence = 3;
  third.afra_entries = 3;
  return FileWith({FragmentSpec(), second, third});
}

TEST(ServicerWalk, ServesEveryGroupAsTheFileSlice) {
  const F4FFile file = ThreeFragments();
  Servicer s(file.bytes.data(), std::nullopt);
  ASSERT_EQ(s.Create(), kOrvxF4VOk);
  std::vector<std::uint8_t> got;
  for (std::uint32_t f = 1; f <= 3; ++f) {
    // The segment does not matter without an index.
    ASSERT_EQ(s.Get(f, 7, &got), kOrvxF4VOk) << f;
    EXPECT_EQ(got, file.fragments[f - 1]) << f;
    // This ties file.offsets to the bytes in the file; the index tests below build their entries
    // from those offsets.
    EXPECT_EQ(got, Slice(file.bytes.data(), file.offsets[f - 1], file.fragments[f - 1].size()));
  }
  EXPECT_EQ(s.Get(4, 1, &got), kOrvxF4VErrBadFragmentRequest);
  EXPECT_EQ(s.Get(0, 1, &got), kOrvxF4VErrBadFragmentRequest);
  EXPECT_EQ(s.Get(1, 0, &got), kOrvxF4VErrZeroSegment);
  // Both streams stay open until the servicer goes.
  EXPECT_EQ(s.Fragments().opens, 1);
  EXPECT_EQ(s.Fragments().closes, 0);
  OrvxF4FCloseQueryServicer(s.servicer);
  s.servicer = nullptr;
  EXPECT_EQ(s.Fragments().closes, 1);
}

TEST(ServicerWalk, GroupsAreOnlyCompleteOnesAndOnlyWithMovieExtends) {
  // An incomplete group at the end is dropped.
  F4FFile file = ThreeFragments();
  // Built before the append, with file.bytes.size() as its offset, which is where its afra will
  // land. The mdat is left out below, so the group stays incomplete.
  const BuiltFragment tail = Fragment(FragmentSpec(), file.bytes.size());
  file.bytes.Raw(tail.afra.data()).Raw(tail.moof.data());
  {
    Servicer s(file.bytes.data(), std::nullopt);
    ASSERT_EQ(s.Create(), kOrvxF4VOk);
    std::vector<std::uint8_t> got;
    EXPECT_EQ(s.Get(3, 1, &got), kOrvxF4VOk);
    EXPECT_EQ(s.Get(4, 1, &got), kOrvxF4VErrBadFragmentRequest);
  }
  // Without an mvex, or without any moov, there is nothing to serve.
  Bytes no_moov;
  no_moov.Raw(Fragment(FragmentSpec(), 0).All().data());
  for (const Bytes& bytes : {Bytes().Raw(MovieHeader(false).data()), no_moov}) {
    Servicer s(bytes.data(), std::nullopt);
    ASSERT_EQ(s.Create(), kOrvxF4VOk);
    std::vector<std::uint8_t> got;
    EXPECT_EQ(s.Get(1, 1, &got), kOrvxF4VErrBadFragmentRequest);
  }
}

TEST(ServicerWalk, BoxesOutOfOrderAreRefusedAtCreation) {
  const BuiltFragment f = Fragment(FragmentSpec{.abst = true}, 0);
  const Bytes skip = Bytes().Box("free", Bytes().Zeros(4));
  // The walk takes an afra, an optional abst, then moof and mdat in either order, and allows a
  // free box between groups but not inside one. Accepting the mdat first is special to the walk:
  // the same boxes are refused when read through an index or parsed by the fragment constructor.
  struct Case {
    const char* name;
    std::vector<const Bytes*> boxes;
    OrvxF4VError code;
  } cases[] = {
      {"afra moof abst mdat", {&f.afra, &f.moof, &f.abst, &f.mdat}, kOrvxF4VErrFragmentOrder},
      {"afra afra", {&f.afra, &f.afra, &f.moof, &f.mdat}, kOrvxF4VErrFragmentOrder},
      {"moof without afra", {&f.moof, &f.mdat}, kOrvxF4VErrFragmentOrder},
      {"two mdat", {&f.afra, &f.mdat, &f.mdat, &f.moof}, kOrvxF4VErrFragmentOrder},
      {"free inside a group", {&f.afra, &skip, &f.moof, &f.mdat}, kOrvxF4VErrFragmentOrder},
      {"free between groups", {&skip, &f.afra, &f.abst, &f.moof, &f.mdat, &skip}, kOrvxF4VOk},
      {"mdat before moof", {&f.afra, &f.mdat, &f.moof}, kOrvxF4VOk},
  };
  for (const Case& c : cases) {
    Bytes bytes = MovieHeader();
    for (const Bytes* b : c.boxes) bytes.Raw(b->data());
    Servicer s(bytes.data(), std::nullopt);
    EXPECT_EQ(s.Create(), c.code) << c.name;
    EXPECT_EQ(s.servicer == nullptr, c.code != kOrvxF4VOk) << c.name;
    // A failed creation leaves both streams closed and nothing allocated.
    if (c.code != kOrvxF4VOk) {
      EXPECT_EQ(s.Fragments().closes, 1) << c.name;
    }
  }
}

// Every combination of field widths, for local and for global entries.
class ServicerIndex : public testing::TestWithParam<std::uint8_t> {};

TEST_P(ServicerIndex, LocalEntriesServeTheSliceAtTheirOffset) {
  const std::uint8_t widths = GetParam();
  const F4FFile file = ThreeFragments();
  // Local entries are counted by position: the first offset answers fragment 1, the second
  // fragment 2. The segment asked for, 9 here, is ignored unless it is 0.
  Servicer s(file.bytes.data(), Index(widths, {file.offsets[0], file.offsets[1], file.offsets[2]}));
  ASSERT_EQ(s.Create(), kOrvxF4VOk);
  std::vector<std::uint8_t> got;
  for (std::uint32_t f = 1; f <= 3; ++f) {
    ASSERT_EQ(s.Get(f, 9, &got), kOrvxF4VOk) << f;
    EXPECT_EQ(got, file.fragments[f - 1]) << f;
  }
  EXPECT_EQ(s.Get(4, 1, &got), kOrvxF4VErrBadFragmentRequest);
  EXPECT_EQ(s.Get(0, 1, &got), kOrvxF4VErrBadFragmentRequest);
  EXPECT_EQ(s.Get(1, 0, &got), kOrvxF4VErrZeroSegment);
  EXPECT_EQ(s.IndexFile().opens, 1);
}

TEST_P(ServicerIndex, GlobalEntriesServeTheirFragmentOfTheirSegment) {
  // Bit 0x20 marks an index with global entries; the parameter still chooses the field widths.
  const std::uint8_t widths = GetParam() | 0x20;
  const F4FFile file = ThreeFragments();
  // An unavailable entry holds all ones in the width of its offset field: 64 bits with 0x40 set,
  // otherwise 32.
  const std::uint64_t unavailable = (widths & 0x40) ? UINT64_MAX : 0xFFFFFFFF;
  // The second and third values are segment and fragment number, the fourth is the file offset.
  // The list covers fragments 5 to 9, so numbers need not start at 1. Fragment 7 belongs to
  // segment 2, 8 is unavailable, and 9 points one byte into a real fragment, where no afra can be
  // read.
  Servicer s(file.bytes.data(), Index(widths, {},
                                      {{0, 1, 5, file.offsets[0], 0},
                                       {2000, 1, 6, file.offsets[1], 0},
                                       {4000, 2, 7, file.offsets[2], 0},
                                       {6000, 1, 8, unavailable, 0},
                                       {8000, 1, 9, file.offsets[1] + 1, 0}}));
  ASSERT_EQ(s.Create(), kOrvxF4VOk);
  std::vector<std::uint8_t> got;
  EXPECT_EQ(s.Get(5, 1, &got), kOrvxF4VOk);
  EXPECT_EQ(got, file.fragments[0]);
  EXPECT_EQ(s.Get(6, 1, &got), kOrvxF4VOk);
  EXPECT_EQ(got, file.fragments[1]);
  // Below the first entry, past the last, or not a fragment where the entry
  // points: 1024. Another segment than the entry's: nothing, and success.
  EXPECT_EQ(s.Get(4, 1, &got), kOrvxF4VErrBadFragmentRequest);
  EXPECT_EQ(s.Get(10, 1, &got), kOrvxF4VErrBadFragmentRequest);
  EXPECT_EQ(s.Get(9, 1, &got), kOrvxF4VErrBadFragmentRequest);
  EXPECT_EQ(s.Get(7, 1, &got), kOrvxF4VOk);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(s.Get(7, 2, &got), kOrvxF4VOk);
  EXPECT_EQ(got, file.fragments[2]);
  // Unlike the segment mismatch above, an unavailable entry is an error, and it keeps its own code
  // 26 instead of 1024.
  EXPECT_EQ(s.Get(8, 1, &got), kOrvxF4VErrBadFragmentOffset);
}

INSTANTIATE_TEST_SUITE_P(Widths, ServicerIndex, testing::Values(0x00, 0x40, 0x80, 0xC0),
                         [](const testing::TestParamInfo<std::uint8_t>& widths) {
                           // Bit 0x80 widens the segment and fragment numbers, 0x40 the offsets,
                           // so 0xC0 is named LongIdsLongOffsets. The names must be unique,
                           // because gtest builds the test names from them.
                           return std::string((widths.param & 0x80) ? "LongIds" : "ShortIds") +
                                  ((widths.param & 0x40) ? "LongOffsets" : "ShortOffsets");
                         });

TEST(ServicerIndexEdges, EmptyIndexAnswersNothingAndUnavailableEntriesAnswer26) {
  const F4FFile file = ThreeFragments();
  std::vector<std::uint8_t> got;
  {
    // With no local and no global entries a request succeeds with a null buffer, unlike a number
    // past the end of a filled index, which answers 1024.
    Servicer s(file.bytes.data(), Index(0xC0, {}));
    ASSERT_EQ(s.Create(), kOrvxF4VOk);
    EXPECT_EQ(s.Get(1, 1, &got), kOrvxF4VOk);
    EXPECT_TRUE(got.empty());
  }
  for (std::uint8_t widths : {0x00, 0x40}) {
    const std::uint64_t unavailable = widths ? UINT64_MAX : 0xFFFFFFFF;
    Servicer s(file.bytes.data(), Index(widths, {file.offsets[0], unavailable}));
    ASSERT_EQ(s.Create(), kOrvxF4VOk);
    // Entry 2 exists, so the number is in range, but its offset is the all-ones mark: the answer
    // is 26, not 1024. Entry 1 beside it is still served.
    EXPECT_EQ(s.Get(2, 1, &got), kOrvxF4VErrBadFragmentOffset) << int(widths);
    EXPECT_EQ(s.Get(1, 1, &got), kOrvxF4VOk);
  }
  // With local entries the global ones are not looked at.
  Servicer s(file.bytes.data(), Index(0xE0, {file.offsets[2]}, {{0, 1, 1, file.offsets[0], 0}}));
  ASSERT_EQ(s.Create(), kOrvxF4VOk);
  EXPECT_EQ(s.Get(1, 1, &got), kOrvxF4VOk);
  // Both tables have an entry for fragment 1. Getting the file's third fragment, not its first,
  // shows that the local entry was used.
  EXPECT_EQ(got, file.fragments[2]);
}

TEST(ServicerIndexEdges, IndexStreamsThatAreNotOneAfraBoxAnswer1026) {
  const F4FFile file = ThreeFragments();
  std::vector<std::uint8_t> one_short = Index(0xC0, {file.offsets[0]});
  // Byte 3 is the low byte of the box's big-endian size, so the box now ends one byte before the
  // stream does. The trailing case reaches the same mismatch by making the stream longer.
  one_short[3] = static_cast<std::uint8_t>(one_short[3] - 1);
  std::vector<std::uint8_t> not_afra = Index(0xC0, {file.offsets[0]});
  not_afra[4] = 'b';
  std::vector<std::uint8_t> trailing = Index(0xC0, {file.offsets[0]});
  trailing.push_back(0);
  for (const auto& index : {std::vector<std::uint8_t>{}, one_short, not_afra, trailing,
                            std::vector<std::uint8_t>{0, 0, 0, 4}}) {
    Servicer s(file.bytes.data(), index);
    EXPECT_EQ(s.Create(), kOrvxF4VErrBadFragmentIndex) << index.size();
    EXPECT_EQ(s.servicer, nullptr);
    // A creation that fails after opening must close both streams itself, since no servicer is
    // left to do it.
    EXPECT_EQ(s.Fragments().closes, 1);
    EXPECT_EQ(s.IndexFile().closes, 1);
  }
}

// What the offset an index entry names holds decides the answer.
TEST(ServicerIndexEdges, FragmentsReadAtAnOffsetAreChecked) {
  const F4FFile file = ThreeFragments();
  const BuiltFragment f = Fragment(FragmentSpec{.abst = true}, 0);
  Bytes huge_mdat;  // 64-bit size past 2 GiB
  // The 64-bit size counts its own 16-byte header, so the body is 2147483649 bytes, one more than
  // 2 GiB. No body is written: the size alone must be enough to refuse it.
  huge_mdat.U32(1).Type("mdat").U64(2147483648ull + 17);
  Bytes past_end;  // an mdat running past the stream's end
  past_end.U32(4096).Type("mdat");
  Bytes tiny;  // a size below the header's own length
  tiny.U32(4).Type("moof");
  // These codes belong to reading at an offset. Boxes that run out before the mdat are a short
  // read here, where the walk drops the incomplete group and the fragment constructor reports a
  // missing box.
  struct Case {
    const char* name;
    std::vector<const Bytes*> boxes;
    OrvxF4VError code;
  } cases[] = {
      {"afra abst moof mdat", {&f.afra, &f.abst, &f.moof, &f.mdat}, kOrvxF4VOk},
      {"afra moof mdat", {&f.afra, &f.moof, &f.mdat}, kOrvxF4VOk},
      {"moof first", {&f.moof, &f.mdat}, kOrvxF4VErrFragmentOrder},
      {"afra mdat moof", {&f.afra, &f.mdat, &f.moof}, kOrvxF4VErrFragmentOrder},
      {"afra abst mdat", {&f.afra, &f.abst, &f.mdat}, kOrvxF4VErrFragmentOrder},
      {"afra moof moof", {&f.afra, &f.moof, &f.moof, &f.mdat}, kOrvxF4VErrFragmentOrder},
      {"mdat over 2 GiB", {&f.afra, &f.moof, &huge_mdat}, kOrvxF4VErrCountTooLarge},
      {"mdat past the end", {&f.afra, &f.moof, &past_end}, kOrvxF4VErrShortRead},
      {"stream ends early", {&f.afra, &f.moof}, kOrvxF4VErrShortRead},
      {"box smaller than its header", {&f.afra, &tiny}, kOrvxF4VErrBoxTooShort},
  };
  for (const Case& c : cases) {
    Bytes bytes = Bytes().Raw(file.bytes.data());
    // The boxes go behind a complete file, so the entry's offset is not zero. They are also the
    // last bytes of the stream, which lets "stream ends early" run into its end.
    const std::uint64_t at = bytes.size();
    Bytes fragment;
    for (const Bytes* b : c.boxes) fragment.Raw(b->data());
    bytes.Raw(fragment.data());
    std::vector<std::uint8_t> got;
    for (bool global : {false, true}) {
      // The same offset is tried as local entry 1 and as a global entry for fragment 1 of segment
      // 1. "moof first", for example, answers kOrvxF4VErrFragmentOrder through the local entry and
      // 1024 through the global one.
      Servicer s(bytes.data(), global ? Index(0x20, {}, {{0, 1, 1, at, 0}}) : Index(0, {at}));
      ASSERT_EQ(s.Create(), kOrvxF4VOk);
      // Through global entries every failure but 26 is 1024.
      const OrvxF4VError want =
          global && c.code != kOrvxF4VOk ? kOrvxF4VErrBadFragmentRequest : c.code;
      EXPECT_EQ(s.Get(1, 1, &got), want) << c.name << (global ? " (global)" : " (local)");
      if (c.code == kOrvxF4VOk) {
        EXPECT_EQ(got, fragment.data()) << c.name;
      }
    }
  }
}

TEST(ServicerErrors, NullArgumentsCallbackErrorsAndFailingAllocators) {
  const F4FFile file = ThreeFragments();
  MemoryFile fragments(file.bytes.data());
  OrvxF4VIStreamCallBacks record = fragments.Record();
  OrvxF4VAllocatorCallBacks heap = Heap();
  OrvxF4FQueryServicer* servicer = nullptr;
  EXPECT_EQ(OrvxF4FQueryServicerCreate(nullptr, nullptr, &heap, &servicer),
            kOrvxF4VErrNullArgument);
  EXPECT_EQ(OrvxF4FQueryServicerCreate(&record, nullptr, nullptr, &servicer),
            kOrvxF4VErrNullArgument);
  EXPECT_EQ(OrvxF4FQueryServicerCreate(&record, nullptr, &heap, nullptr), kOrvxF4VErrNullArgument);
  std::uint32_t length = 0;
  void* buffer = nullptr;
  EXPECT_EQ(OrvxF4FQueryServicerGetFragment(nullptr, 1, 1, &length, &buffer),
            kOrvxF4VErrNullArgument);
  OrvxF4FCloseQueryServicer(nullptr);

  // A read callback's own code comes back unchanged.
  fragments.fail_reads_with = 1234;
  EXPECT_EQ(OrvxF4FQueryServicerCreate(&record, nullptr, &heap, &servicer), 1234);
  EXPECT_EQ(servicer, nullptr);
  fragments.fail_reads_with = 0;

  // A null heap record means the ordinary heap for the block: free() it.
  ASSERT_EQ(OrvxF4FQueryServicerCreate(&record, nullptr, &heap, &servicer), kOrvxF4VOk);
  EXPECT_EQ(OrvxF4FQueryServicerGetFragment(servicer, 1, 1, nullptr, &buffer),
            kOrvxF4VErrNullArgument);
  EXPECT_EQ(OrvxF4FQueryServicerGetFragment(servicer, 1, 1, &length, nullptr),
            kOrvxF4VErrNullArgument);
  ASSERT_EQ(OrvxF4FQueryServicerGetFragment(servicer, 1, 1, &length, &buffer), kOrvxF4VOk);
  EXPECT_EQ(length, file.fragments[0].size());
  std::free(buffer);
  // A read failing while a fragment is served answers the callback's code
  // and hands out no block.
  fragments.fail_reads_with = 4321;
  buffer = reinterpret_cast<void*>(1);
  EXPECT_EQ(OrvxF4FQueryServicerGetFragment(servicer, 2, 1, &length, &buffer), 4321);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(length, 0u);
  fragments.fail_reads_with = 0;
  OrvxF4FCloseQueryServicer(servicer);

  // Memory refused at any step answers 18 and leaves nothing allocated.
  bool served = false;
  // The refusals first hit the creation, then, once fail_from is high enough for that to succeed,
  // the serving of fragment 1. The first pass in which both succeed ends the loop; 2000 is just a
  // bound.
  for (int fail_from = 0; fail_from < 2000 && !served; ++fail_from) {
    CountingAllocator counting;
    counting.fail_from = fail_from;
    OrvxF4VAllocatorCallBacks r = counting.Record();
    servicer = nullptr;
    const OrvxF4VError code = OrvxF4FQueryServicerCreate(&record, nullptr, &r, &servicer);
    if (code == kOrvxF4VOk) {
      const OrvxF4VError got = OrvxF4FQueryServicerGetFragment(servicer, 1, 1, &length, &buffer);
      EXPECT_TRUE(got == kOrvxF4VOk || got == kOrvxF4VErrOutOfMemory) << got;
      // The block belongs to the caller, so it is freed here, through the record it came from. The
      // live check after the close then sees just what the servicer left behind.
      if (got == kOrvxF4VOk) r.Free(r.userData, buffer);
      OrvxF4FCloseQueryServicer(servicer);
      EXPECT_TRUE(counting.live.empty());
      served = got == kOrvxF4VOk;
      continue;
    }
    EXPECT_EQ(code, kOrvxF4VErrOutOfMemory);
    EXPECT_EQ(servicer, nullptr);
    EXPECT_TRUE(counting.live.empty()) << fail_from;
  }
  // Without this, 2000 passes that all ran out of memory would count as a success.
  EXPECT_TRUE(served);
}

}  // namespace
}  // namespace orvx::f4v::test
