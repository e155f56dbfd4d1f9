// Holders, base value types, streams, filters and the object store.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "client_fixture.h"
#include "meetrix/client/base_tables.h"
#include "meetrix/client/client_base.h"
#include "meetrix/client/container_holder.h"
#include "meetrix/client/pos.h"
#include "meetrix/client/progress.h"
#include "meetrix/client/shared_buff.h"
#include "meetrix/client/streams.h"
#include "meetrix/client/string.h"

namespace {

using namespace KLU_T_MT;
using klu_test::CaughtKLUError;
using klu_test::Counts;

class Wrappers : public klu_test::ClientTest {
 protected:
  // Reads the count in place through the library's debug address, so the container must still be
  // alive; it takes no holder of its own that would disturb the number.
  static int32_t Refs(KLUContainer container) {
    return *KLUContainers().DebugGetRefCountAddr(container);
  }
};

TEST_F(Wrappers, HolderReferencesFollowItsCopies) {
  auto [message, component] = CaughtKLUError([] { TKLUContainerHolder holder(nullptr); });
  EXPECT_EQ(message, "invalid container");
  const TKLUContainerHolder empty;
  TKLUContainerHolder copy_of_empty(empty);  // copying nothing raises nothing
  EXPECT_FALSE(copy_of_empty.IsSet());

  // A factory's result is unowned; the first holder makes the only owner.
  TKLUContainerHolder holder(CKLUStreamFactory::NewPositionableMemoryStream());
  EXPECT_EQ(Refs(holder.Get()), 1);
  {
    // The copy adds a reference and gives it back at the end of the block, which is why the count
    // goes from 1 to 2 and back to 1.
    TKLUContainerHolder copy(holder);
    EXPECT_EQ(Refs(holder.Get()), 2);
    // Self-assignment must balance what it takes and drops; a lost reference here would show as 1
    // instead of 2.
    holder = holder;
    EXPECT_EQ(Refs(holder.Get()), 2);
  }
  EXPECT_EQ(Refs(holder.Get()), 1);
  CKLUPositionableStream stream(holder.Get());
  CKLUPositionableStream copy = stream;
  // One reference each for the holder, the stream and the stream's copy: 1 + 1 + 1 = 3.
  EXPECT_EQ(Refs(holder.Get()), 3);
}

TEST_F(Wrappers, HandOverLeavesTheLibrarysReferenceFirst) {
  TKLUContainerHolder holder(CKLUStreamFactory::NewPositionableMemoryStream());
  // HandOver empties the holder and lowers the count to 0 without destroying the container. It is
  // then unowned, as after a factory call, so something must take it up or it leaks.
  KLUContainer handed = holder.HandOver();
  EXPECT_FALSE(holder.IsSet());
  EXPECT_EQ(Refs(handed), 0);
  TKLUContainerHolder library_side(handed);
  EXPECT_EQ(Refs(handed), 1);
}

TEST_F(Wrappers, StringsJoinAndFormatNumbers) {
  struct JoinCase {
    const char* first;
    const char* second;
    const char* joined;
  };
  // A null operand counts as empty text on either side, and joining two nulls still gives a
  // readable empty string, not a null pointer.
  for (const JoinCase& c : {JoinCase{"ab", "cd", "abcd"}, JoinCase{"ab", "", "ab"},
                            JoinCase{"ab", nullptr, "ab"}, JoinCase{nullptr, nullptr, ""}}) {
    EXPECT_STREQ(CKLUString::Join(c.first, c.second).Text(), c.joined);
  }
  struct NumberCase {
    uint32_t value;
    const char* text;
  };
  // The text has a fixed width of eight lowercase hex digits, padded with zeros, so 255 becomes
  // 0x000000ff and 0 keeps all its digits.
  for (const NumberCase& c : {NumberCase{255, "0x000000ff"}, NumberCase{0, "0x00000000"},
                              NumberCase{0xDEADBEEF, "0xdeadbeef"}}) {
    EXPECT_STREQ(CKLUString::FromNumber(c.value).Text(), c.text);
  }
  ExpectBackToBaseline();
}

TEST_F(Wrappers, ExhaustedMemoryBecomesBadAllocation) {
  struct Thing : CKLUClientBase {
    char payload[64];
  };
  // The failure is armed again before each of the three allocating expressions, so that each one
  // meets an exhausted allocator by itself.
  KLUTestFailAllocation(1);
  try {
    CKLUString text("a text never seen before");
    FAIL() << "no exception";
  } catch (const std::bad_alloc& error) {
    EXPECT_STREQ(error.what(), "bad allocation");
  }
  KLUTestFailAllocation(1);
  // The delete matters only if the allocation unexpectedly succeeds: the object is then freed and
  // the missing exception is the one thing reported.
  EXPECT_THROW(delete new Thing, std::bad_alloc);
  KLUTestFailAllocation(1);
  EXPECT_THROW(CKLUSharedBuff(64u), std::bad_alloc);
  ExpectBackToBaseline();
}

TEST_F(Wrappers, SharedBuffersAndTheNullProgress) {
  {
    CKLUSharedBuff buffer(64);
    ASSERT_NE(buffer.Data(), nullptr);
    // Offset 63 is the last valid byte of a 64-byte buffer, so this also checks the upper end of
    // the range. It is written before the copy is made, and the copy must read the same value.
    buffer.DataAt(63)[0] = 0x5a;
    CKLUSharedBuff copy = buffer;
    EXPECT_EQ(copy.DataAt(63)[0], 0x5a);
    EXPECT_EQ(copy.Size(), 64u);
    CKLUProgress progress;
    EXPECT_NE(progress.Handle(), nullptr);
  }
  // The count is taken just before the empty buffer's block, so both its construction and its
  // destruction fall inside the comparison.
  const uint64_t calls = Counts().calls;
  { CKLUSharedBuff empty; }
  EXPECT_EQ(Counts().calls, calls) << "an empty buffer releases nothing";
  ExpectBackToBaseline();

  // With throwing on a missing interface turned off, the failure surfaces as the constructor's own
  // message. This part comes last because it removes an interface that the checks above rely on.
  KLUSetThrowOnMissing(false);
  ASSERT_EQ(KLUClientUnregisterInterface()("KLUProgressInterface"), nullptr);
  auto [message, component] = CaughtKLUError([] { CKLUProgress progress; });
  EXPECT_EQ(message, "couldn't construct CKLUProgress");
}

TEST_F(Wrappers, FileStreamWritesWhatAnIndependentReaderSees) {
  const std::string path = ::testing::TempDir() + "klu_client_stream.bin";
  {
    CKLUPositionableStream stream(
        CKLUStreamFactory::NewPositionableFileStream(path.c_str(), "wb+"));
    stream.Write("hello ", 6);
    stream.Write("world", 5);
    stream.Seek(0, 0);
    // The previous seek put the position at 0, so a mark of 11 (6 + 5 bytes) can only come from
    // origin 2 being the end of the stream.
    stream.Seek(0, 2);
    EXPECT_EQ(stream.Mark(), 11u);
    // The second stream has its own position: it reads from the start of the file while the first
    // one stands at 11.
    CKLUPositionableStream other = stream.CreateIndependentlyPositionableStream();
    char head[5] = {};
    EXPECT_EQ(other.Read(head, 5), 5u);
    EXPECT_EQ(std::string(head, 5), "hello");
  }
  // Both streams have gone with the block above, so the file is examined after its writers
  // finished. The size and the contents are read with plain C calls, which keeps the stream code
  // from vouching for itself.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 11);
  FILE* in = std::fopen(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  // The buffer is larger than the 11 bytes expected, so surplus bytes in the file would show up in
  // the comparison.
  char bytes[32] = {};
  const size_t read = std::fread(bytes, 1, sizeof bytes, in);
  std::fclose(in);
  EXPECT_EQ(std::string(bytes, read), "hello world");
  ExpectBackToBaseline();
}

TEST_F(Wrappers, AFailedFileStreamLeavesNoWrapper) {
  auto [message, component] = CaughtKLUError([] {
    CKLUPositionableStream stream(
        CKLUStreamFactory::NewPositionableFileStream("/nonexistent-dir/x.swf", "wb+"));
  });
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. The reason after the colon is left open.
  EXPECT_EQ(message.rfind("couldn't open /nonexistent-dir/x.swf: ", 0), 0u) << message;
  auto [bad_mode, ignored] =
      CaughtKLUError([] { CKLUStreamFactory::NewPositionableFileStream("/tmp/x", "q"); });
  EXPECT_EQ(bad_mode, "invalid file mode: q");
  ExpectBackToBaseline();
}

// A program stream over a string, counting its own deletion.
class StringStream : public CKLUClientStream {
 public:
  // The flag is borrowed and written by the destructor, so it must outlive the stream.
  explicit StringStream(bool* deleted) : m_deleted(deleted) {}
  ~StringStream() override { *m_deleted = true; }
  uint32_t Read(void*, uint32_t) override { return 0; }
  void Write(const void* data, uint32_t size) override {
    m_bytes.append(static_cast<const char*>(data), size);
  }
  void Seek(int32_t, int32_t) override {}
  // Writing only appends, and Seek and Rewind do nothing, so the position is always the number of
  // bytes received.
  uint32_t Mark() override { return static_cast<uint32_t>(m_bytes.size()); }
  void Rewind() override {}

 private:
  bool* m_deleted;
  std::string m_bytes;
};

TEST_F(Wrappers, ProgramStreamsAreDrivenAndDeletedByTheLibrary) {
  bool deleted = false;
  {
    // The test never deletes the object it creates here; ownership passes to the library's stream,
    // whose end must set the flag.
    CKLUPositionableStream stream(NewClientPositionableStream(new StringStream(&deleted)));
    stream.Write("abc", 3);
    EXPECT_EQ(stream.Mark(), 3u);
  }
  EXPECT_TRUE(deleted);

  deleted = false;
  KLUSetThrowOnMissing(false);
  KLUTestHideProcedure("KLUNewClientPositionableStreamProc");
  // The first half has already used this procedure. Moving the unregister count makes the client
  // look it up again, and this time it is hidden.
  BumpUnregisterCount();
  EXPECT_EQ(NewClientPositionableStream(new StringStream(&deleted)), nullptr);
  EXPECT_TRUE(deleted) << "the object must not leak when the factory is missing";
  ExpectBackToBaseline();
}

// Appends to a string owned by the test, so the received bytes can still be checked once the sink
// itself is gone.
class Sink : public CKLUClientDataSink {
 public:
  explicit Sink(std::string* out) : m_out(out) {}
  void Write(const void* data, uint32_t size) override {
    m_out->append(static_cast<const char*>(data), size);
  }

 private:
  std::string* m_out;
};

TEST_F(Wrappers, FiltersWriteIntoTheirSink) {
  std::string received;
  {
    CKLUFilterHolder sink(NewClientDataSink(new Sink(&received)));
    KLUFilter identity = nullptr;
    // The identity filter is made through the raw table, which reports failure by a returned
    // error. The handle goes straight into a holder, so that it is released with the block.
    ASSERT_EQ(g_KLUFilterTable.Get()->NewIdentityFilter(&identity, sink.Get()), nullptr);
    CKLUFilterHolder filter(identity);
    filter.Write("through", 7);
    EXPECT_EQ(filter.PeekTarget().Get(), sink.Get());
    filter.Close();
    // A write after Close must raise and also pass nothing on: the sink's string is still just
    // "through" at the end.
    auto [message, component] = CaughtKLUError([&] { filter.Write("late", 4); });
    EXPECT_EQ(message, "write to a closed filter");
  }
  EXPECT_EQ(received, "through");
  ExpectBackToBaseline();
}

TEST_F(Wrappers, ObjectStoreDowncastsAndLookups) {
  {
    CPOSArray array = CPOSArray::New();
    array.Append(CPOSNumber::New(1.5));
    CPOSDict dict = CPOSDict::New();
    EXPECT_EQ(dict.Count(), 0u);
    // Put gives null here because the key is new; the same holds for the next key.
    EXPECT_EQ(dict.Put("list", array), nullptr);
    EXPECT_EQ(dict.Put("name", CPOSString::New("deck")), nullptr);
    EXPECT_EQ(dict.Count(), 2u);

    EXPECT_STREQ(dict.GetAs<CPOSString>("name").Get(), "deck");
    // The path walks one level per part: the key "list" finds the array, and index 0 finds the
    // number 1.5. The array has one element, so "list/1" below does not exist.
    EXPECT_DOUBLE_EQ(POSDowncast<CPOSNumber>(dict.DeepGet("list/0")).Get(), 1.5);
    EXPECT_TRUE(dict.HasDeep("list/0"));
    EXPECT_FALSE(dict.HasDeep("list/1"));

    // Taken before two downcasts that fail, one by exception and one by an empty result. Either of
    // them keeping a reference would raise the count.
    const int32_t refs = *KLUContainers().DebugGetRefCountAddr(array.Container());
    try {
      POSDowncast<CPOSDict>(array);
      FAIL() << "no exception";
    } catch (const POSException& error) {
      EXPECT_STREQ(error.what(), "downcast from CPOSObject to CPOSDict failed");
    }
    // The second argument asks for an empty wrapper instead of an exception; Get takes the same
    // flag further down.
    EXPECT_TRUE(POSDowncast<CPOSDict>(array, true).IsEmpty());
    EXPECT_EQ(*KLUContainers().DebugGetRefCountAddr(array.Container()), refs);

    // Pairs a failing call with its exact message. std::function lets lambdas of different types
    // share one list.
    struct Missing {
      std::function<void()> get;
      const char* message;
    };
    for (const Missing& m :
         {Missing{[&] { dict.Get("absent"); }, "CPOSDict::Get failed"},
          Missing{[&] { dict.DeepGet("list/7"); }, "CPOSArray::GetAt subscript failed"},
          Missing{[&] { POSDowncast<CPOSKLUObjRef>(array); },
                  "downcast from CPOSObject to CPOSRawPointer failed"}}) {
      try {
        m.get();
        // This records a failure without leaving the test, so the remaining cases still run.
        ADD_FAILURE() << "no exception for " << m.message;
      } catch (const POSException& error) {
        EXPECT_STREQ(error.what(), m.message);
      }
    }
    EXPECT_TRUE(dict.Get("absent", true).IsEmpty());
    EXPECT_TRUE(dict.IsEqual(dict.Clone()));
  }
  ExpectBackToBaseline();
}

TEST_F(Wrappers, NewArrayWithoutItsTableCallsNothing) {
  KLUSetThrowOnMissing(false);
  ASSERT_EQ(KLUClientUnregisterInterface()("POSArrayInterface"), nullptr);
  // Read after the unregister, so that the calls made by that step are not counted against New.
  const uint64_t calls = Counts().calls;
  auto [message, component] = CaughtKLUError([] { CPOSArray::New(); });
  EXPECT_EQ(message, "invalid container");
  // Raising the error makes (and releases) one error object, nothing more.
  EXPECT_LE(Counts().calls, calls + 8);
}

// The tables no wrapper calls bind by their names too, and rebind after
// their interface went away and came back under other addresses.
TEST_F(Wrappers, ObjectStoreTablesWithoutWrappersBindByName) {
  EXPECT_NE(g_POSObjectStaticsTable.Get(), nullptr);
  EXPECT_NE(g_POSUnicodeStringTable.Get(), nullptr);
  EXPECT_NE(g_POSStreamerTable.Get(), nullptr);
  EXPECT_NE(g_POSStructValidatorTable.Get(), nullptr);
  // The text has no terminating zero, so its length of 2 units is passed along with it.
  const uint16_t text[] = {'h', 0x00e9};
  KLUContainer unicode = g_POSUnicodeStringTable.Get()->NewPOSUnicodeString(text, 2);
  ASSERT_NE(unicode, nullptr);
  EXPECT_NE(g_POSUnicodeStringTable.Get()->IsPOSUnicodeString(unicode), 0);
  // The string was never put in a holder, so no reference will release it and it has to be deleted
  // explicitly.
  KLUContainers().DeleteUnownedContainer(unicode);

  KLUSetThrowOnMissing(false);
  ASSERT_EQ(KLUClientUnregisterInterface()("POSStreamerInterface"), nullptr);
  // Get comes first because it is the call that notices the unregister; the stored pointer is then
  // checked to have been cleared as well.
  EXPECT_EQ(g_POSStreamerTable.Get(), nullptr);
  EXPECT_EQ(g_POSStreamerTable.TablePointer(), nullptr);
  EXPECT_NE(g_POSStructValidatorTable.Get(), nullptr) << "the others are bound again";
  ExpectBackToBaseline();
}

TEST_F(Wrappers, TheClientsStopLeavesNothingBehind) {
  {
    CKLUPositionableStream stream(kKLUNewMemoryStream);
    stream.Write("x", 1);
    CPOSDict dict = CPOSDict::New();
    dict.Put("k", CPOSNumber::New(3));
    CKLUSharedBuff buffer(10);
    CKLUString text("some text");
  }
  EXPECT_GT(Counts().live_blocks, baseline.live_blocks) << "cache entries are held until the stop";
  // The wrappers above are gone, but the client's caches still hold blocks. Blocks can therefore
  // be compared with the baseline only after this call.
  KLUClientTerminate();
  ExpectBackToBaseline(/*blocks_too=*/true);
}

}  // namespace

namespace {

using namespace KLU_T_MT;

class JPEGSink : public CKLUClientJPEGFilter {
 public:
  // Both pointers are borrowed. The list may be left null only where no parameter call will
  // arrive, since the setters use it unchecked.
  explicit JPEGSink(bool* deleted, std::vector<int32_t>* calls = nullptr)
      : m_deleted(deleted), m_calls(calls) {}
  ~JPEGSink() override { *m_deleted = true; }
  void Write(const void*, uint32_t) override {}
  void SetImageParameters(int32_t width, int32_t height, int32_t components) override {
    m_calls->insert(m_calls->end(), {width, height, components});
  }
  void SetCompressionParameters(int32_t quality) override {
    // Throws before recording, so a rejected quality leaves no entry in the list.
    if (quality > 100) throw std::runtime_error("quality out of range");
    m_calls->push_back(quality);
  }

 private:
  bool* m_deleted;
  std::vector<int32_t>* m_calls;
};

class ClientObjects : public klu_test::ClientTest {};

TEST_F(ClientObjects, AProgramsJPEGFilterGetsItsParametersThroughTheBarrier) {
  bool deleted = false;
  std::vector<int32_t> calls;
  {
    CKLUFilterHolder filter(NewClientJPEGFilter(nullptr, new JPEGSink(&deleted, &calls)));
    const KLUFilterProcs& table = g_KLUFilterTable.Procedures();
    ASSERT_EQ(table.SetImageParameters(filter.Get(), 10, 20, 3), nullptr);
    ASSERT_EQ(table.SetCompressionParameters(filter.Get(), 80), nullptr);
    // The filter's C++ exception comes back from the table call as an error value. ThrowKLUError
    // turns that into an exception again so that its message can be read.
    auto [message, component] = klu_test::CaughtKLUError(
        [&] { ThrowKLUError(table.SetCompressionParameters(filter.Get(), 101)); });
    EXPECT_EQ(message, "quality out of range");
    // The three image values and the accepted quality 80 are present, in call order; the refused
    // 101 is not.
    EXPECT_EQ(calls, (std::vector<int32_t>{10, 20, 3, 80}));
    EXPECT_FALSE(deleted);
  }
  EXPECT_TRUE(deleted) << "freed with the filter";
}

TEST_F(ClientObjects, AJPEGFilterTheLibraryCannotMakeIsReportedAndNotLeaked) {
  bool deleted = false;
  KLUTestForceError("KLUFilterNewFilterJPEGV2Proc", "no room for a filter", "TEST", 0);
  // The maker raises before returning any filter, so nobody but the maker could delete the sink.
  // It has no call list because no parameters ever reach it.
  auto [message, component] =
      klu_test::CaughtKLUError([&] { NewClientJPEGFilter(nullptr, new JPEGSink(&deleted)); });
  EXPECT_EQ(message, "no room for a filter");
  EXPECT_TRUE(deleted);
}

TEST_F(ClientObjects, DataRecordsReleaseTheirObjectAtTheLastReference) {
  struct Released {
    int calls = 0;
    void* object = nullptr;
  } released;
  int object = 0;
  // The callback gets its state through the context pointer and frees nothing, since the object is
  // a local whose address merely serves as identity.
  KLUClientDataRecord* record =
      NewClientDataRecord(&object, &released, [](void* context, void* obj) {
        auto* r = static_cast<Released*>(context);
        ++r->calls;
        r->object = obj;
      });
  // A nonzero second argument adds a reference and 0 drops one. The record starts with one, so the
  // count runs 1, 2, 1, 0, and the callback fires at the last step.
  KLUClientDataRef(record, 1);
  KLUClientDataRef(record, 0);
  EXPECT_EQ(released.calls, 0);
  KLUClientDataRef(record, 0);
  EXPECT_EQ(released.calls, 1);
  EXPECT_EQ(released.object, &object);
  ExpectBackToBaseline(/*blocks_too=*/true);
}

class CountingPurgeClient : public KLUPurgeClient {
 public:
  void Purge() override { ++purges; }
  void PurgeReset() override { ++resets; }
  int purges = 0;
  int resets = 0;
};

// Starts and stops the client itself instead of using the fixture, because the stop is part of
// what is checked. Registering before the start shows that a client already waiting is picked up.
TEST(PurgeClients, AreRegisteredWithTheCacheAndPurgedAtTheStop) {
  KLUTestReset();
  CountingPurgeClient client;
  client.Register();
  ASSERT_NE(KLUStartClient(nullptr, nullptr, nullptr), nullptr);
  ASSERT_EQ(g_KLUCacheTable.Get()->PurgeAll(), nullptr);
  EXPECT_EQ(client.purges, 1) << "the library's purge reaches the client";
  KLUStopClient();
  EXPECT_EQ(client.purges, 2) << "the stop purges every client";
  // The client is a local object, so it must leave the registry before it goes out of scope.
  client.Unregister();
}

TEST(ClientReset, ForgetsCachedTablesAndResetsPurgeClients) {
  KLUTestReset();
  CountingPurgeClient client;
  client.Register();
  ASSERT_NE(KLUStartClient(nullptr, nullptr, nullptr), nullptr);
  { CKLUPositionableStream stream(kKLUNewMemoryStream); }
  // The stream is already gone, yet its class's table stays cached; without this check the null
  // after the reset would prove nothing.
  ASSERT_NE(g_KLUSimpleStreamList.first, nullptr);
  KLUClientReset();
  EXPECT_EQ(g_KLUSimpleStreamList.first, nullptr);
  EXPECT_EQ(client.resets, 1);
  client.Unregister();
  KLUStopClient();
}

TEST(FullStop, LeavesNoLiveObjectInTheLibrary) {
  KLUTestReset();
  ASSERT_NE(KLUStartClient(nullptr, nullptr, nullptr), nullptr);
  {
    CKLUPositionableStream stream(kKLUNewMemoryStream);
    CPOSDict dict = CPOSDict::New();
    CKLUString text("gone at the stop");
  }
  // The block above ends first, so the wrappers drop their references while the client is still
  // running. The stop then has only cached state left to release before the four counts are read.
  KLUStopClient();
  const KLUTestCounts counts = klu_test::Counts();
  EXPECT_EQ(counts.live_containers, 0u);
  EXPECT_EQ(counts.live_atoms, 0u);
  EXPECT_EQ(counts.live_blocks, 0u);
  EXPECT_EQ(counts.live_errors, 0u);
}

}  // namespace
