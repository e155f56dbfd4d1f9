// The base library on its own, called through its lookup as an engine would.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine_fixture.h"
#include "meetrix/engines/entries.h"
#include "meetrix/klu/names.h"
#include "meetrix/klu/procs.h"
#include "meetrix/klu/test_hooks.h"

namespace {

using klu_test::Bind;
using klu_test::KLUEngine;

// The fixture started the library as generation 7, which is where the unregister count begins.
// Removing one interface makes it 8, and the stop returns that value for a later start to continue
// from.
TEST_F(KLUEngine, StartsOnceAndHandsBackItsLastCountAsGeneration) {
  // The library is already running, so a second start gives no lookup.
  EXPECT_EQ(KLUStart(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1), nullptr);
  // The lookup yields a function, and the second pair of parentheses calls it to get the counter's
  // address. Reading through that address later shows changes without another call.
  auto count = reinterpret_cast<KLUGetUnregisterCountAddrProc>(
      lookup("KLU", klu_names::kGetUnregisterCountAddr, klu_names::kGetUnregisterCountAddr))();
  EXPECT_EQ(*count, 7u);
  auto unregister = reinterpret_cast<KLUUnregisterInterfaceProc>(
      lookup("KLU", klu_names::kUnregisterInterface, klu_names::kUnregisterInterface));
  EXPECT_EQ(unregister("KLUCacheInterface"), nullptr);
  EXPECT_EQ(*count, 8u);
  // An unregistered interface is gone from the lookup too.
  EXPECT_EQ(lookup("KLUCacheInterface", "NewCacheID", "KLUCacheNewCacheIDProc"), nullptr);
  KLUError unknown = unregister("NoSuchInterface");
  EXPECT_EQ(Message(unknown), "unknown interface: NoSuchInterface");
  EXPECT_EQ(KLUStop(), 8u);
  // A start with generation 0 still gets a non-zero count.
  lookup = KLUStart(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  ASSERT_NE(lookup, nullptr);
  // Asked for again through the new lookup, because the earlier address came from the run that was
  // stopped.
  count = reinterpret_cast<KLUGetUnregisterCountAddrProc>(
      lookup("KLU", klu_names::kGetUnregisterCountAddr, klu_names::kGetUnregisterCountAddr))();
  EXPECT_NE(*count, 0u);
}

TEST_F(KLUEngine, RefusesReservedSlotsAndHalfAnAllocator) {
  // The fixture's library must stop first. While it runs any start returns null, and the refusals
  // below would prove nothing about their arguments.
  KLUStop();
  int dummy = 0;
  // The third argument is a reserved slot and must be null.
  EXPECT_EQ(KLUStart(nullptr, nullptr, &dummy, nullptr, nullptr, nullptr, nullptr, 1), nullptr);
  // An allocate function without its matching free function is refused; the pair is accepted.
  EXPECT_EQ(KLUStart(&malloc, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1), nullptr);
  lookup = KLUStart(&malloc, &free, nullptr, nullptr, nullptr, nullptr, nullptr, 1);
  EXPECT_NE(lookup, nullptr);
}

TEST_F(KLUEngine, OpenProceduresAnswerNotImplementedWithTheirName) {
  // PostScript output has no device here.
  auto filters = Bind<KLUFilterProcs>(lookup, klu_names::kFilter);
  // The message carries the name of the procedure, so a caller can tell which one is open.
  EXPECT_EQ(Message(filters.GetPostScriptFilter()),
            "not implemented: KLUFilterGetPostScriptFilterProc");
}

TEST_F(KLUEngine, AtomsAreInternedSoSignaturesCompareByPointer) {
  KLUStringAtom a = strings.NewStringAtom("Widget");
  KLUStringAtom b = strings.NewStringAtom("Widget");
  EXPECT_EQ(a, b);
  EXPECT_EQ(strings.GetCString(a), strings.GetCString(b));
  KLUClass cls = nullptr;
  // The descriptor begins with its own size. This class has a name and no methods.
  const KLUClassDesc desc{sizeof(KLUClassDesc), "Widget", nullptr, 0, nullptr};
  ASSERT_EQ(containers.RegisterInterface(&cls, &desc), nullptr);
  KLUContainer c1 = nullptr, c2 = nullptr;
  ASSERT_EQ(containers.NewFullContainer(&c1, cls, nullptr, nullptr), nullptr);
  ASSERT_EQ(containers.NewFullContainer(&c2, cls, nullptr, nullptr), nullptr);
  // The primary instance lies at this offset inside the container, and the signature pointer
  // follows one pointer later, at offset + 8 where pointers take 8 bytes. The test reads it
  // straight from memory, so the layout is part of what it checks.
  const size_t offset = containers.GetOffsetToPrimaryInstance();
  auto signature_of = [&](KLUContainer c) {
    const char* s = nullptr;
    std::memcpy(&s, reinterpret_cast<const char*>(c) + offset + sizeof(void*), sizeof s);
    return s;
  };
  EXPECT_EQ(signature_of(c1), signature_of(c2));
  // The container's signature and the atom share one text, so comparing the pointers is enough.
  EXPECT_EQ(signature_of(c1), strings.GetCString(a));
  EXPECT_STREQ(containers.GetSignature(c1), "Widget");
  // Nobody called AddRef on these containers, so they are deleted as unowned instead of released.
  containers.DeleteUnownedContainer(c1);
  containers.DeleteUnownedContainer(c2);
  strings.DeleteStringAtom(a);
  strings.DeleteStringAtom(b);
}

TEST_F(KLUEngine, ContainerCountsAndDeadHandles) {
  // Freed containers are overwritten, so that the calls on the dead handle below can be told from
  // calls on a live one.
  KLUTestPoisonFreedContainers(1);
  KLUContainer c = nullptr;
  ASSERT_EQ(containers.NewContainer(&c), nullptr);
  int32_t* refs = containers.DebugGetRefCountAddr(c);
  EXPECT_EQ(*refs, 0);  // unowned until the first AddRef
  EXPECT_EQ(containers.AddRef(c), 1);
  // The result says whether the handle was valid and is not the count: it is 1 again although the
  // count is now 2.
  EXPECT_EQ(containers.AddRef(c), 1);
  // The count goes from 2 to 1 here and to 0 at Release, which frees the container. After that the
  // refs pointer must not be read.
  containers.DecrementWithoutDelete(c);
  EXPECT_EQ(*refs, 1);
  containers.Release(c);
  EXPECT_EQ(containers.AddRef(c), 0);  // freed and poisoned
  EXPECT_EQ(containers.AddRef(nullptr), 0);
  containers.Release(nullptr);
  KLUStringAtom m = strings.NewStringAtom("Read");
  KLUProcAddr out = nullptr;
  KLUError error = containers.GetMethod(&out, c, m, m, 1);
  EXPECT_EQ(Message(error), "invalid container passed to KLUGetMethodV3Proc");
  strings.DeleteStringAtom(m);
}

TEST_F(KLUEngine, GetMethodRequiredAndOptional) {
  KLUContainer stream = nullptr;
  ASSERT_EQ(streams.NewPositionableMemoryStream(&stream), nullptr);
  KLUStringAtom method = strings.NewStringAtom("Flush");
  KLUStringAtom procedure = strings.NewStringAtom("KLUStreamFlushProc");
  // Starts as a non-null value, so the null below shows that the call cleared it.
  KLUProcAddr out = reinterpret_cast<KLUProcAddr>(&out);
  // With the last argument 0 a missing method is no error and gives null; with 1 the same lookup
  // fails and names both the method and the procedure.
  EXPECT_EQ(containers.GetMethod(&out, stream, method, procedure, 0), nullptr);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Message(containers.GetMethod(&out, stream, method, procedure, 1)),
            "method not found: Flush (KLUStreamFlushProc)");
  strings.DeleteStringAtom(method);
  strings.DeleteStringAtom(procedure);
  containers.DeleteUnownedContainer(stream);
}

TEST_F(KLUEngine, FileStreamMarkRefusesPositionsBeyond32Bits) {
  // The process ID keeps test runs at the same time from sharing a file.
  const std::string path = ::testing::TempDir() + "klu_sparse_" + std::to_string(getpid());
  { std::ofstream(path, std::ios::binary); }
  // The file grows to 4294967306 bytes without any data being written. Its end lies past
  // 4294967295, the largest 32-bit position, and would read as 10 if it were cut to 32 bits.
  std::filesystem::resize_file(path, (uint64_t{1} << 32) + 10);
  KLUContainer stream = nullptr;
  ASSERT_EQ(streams.NewPositionableFileStream(&stream, path.c_str(), "rb"), nullptr);
  ASSERT_EQ(containers.AddRef(stream), 1);
  auto positionable = Method<KLUPositionableStreamProcs>(stream, klu_names::kPositionableStream);
  // Offset 0 from the end (2) succeeds, so the 32-bit limit belongs to Mark and not to Seek.
  ASSERT_EQ(positionable.Seek(stream, 0, 2), nullptr);
  // Starts at 1 so that the 0 below shows a failed Mark clearing its output.
  uint32_t position = 1;
  EXPECT_EQ(Message(positionable.Mark(stream, &position)), "stream position does not fit 32 bits");
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(Message(positionable.Seek(stream, -1, 0)), "seek before the start of the stream");
  containers.Release(stream);
  std::filesystem::remove(path);
}

TEST_F(KLUEngine, StopFreesWhatCallersLeftBehind) {
  KLUContainer stream = nullptr;
  ASSERT_EQ(streams.NewPositionableMemoryStream(&stream), nullptr);
  // With a reference held, the stream counts as owned when the stop comes. The atom and the block
  // are left behind as well, one object of each kind for the counts below.
  containers.AddRef(stream);
  strings.NewStringAtom("left behind");
  auto memory = Bind<KLUMemoryProcs>(lookup, klu_names::kMemory);
  void* block = memory.Alloc(100);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(memory.GetBlockSize(block), 100u);
  KLUStop();
  KLUTestCounts counts{};
  KLUTestGetCounts(&counts);
  // The counts come from the test hooks, which still answer after the stop.
  EXPECT_EQ(counts.live_containers, 0u);
  EXPECT_EQ(counts.live_atoms, 0u);
  EXPECT_EQ(counts.live_blocks, 0u);
  EXPECT_EQ(counts.live_errors, 0u);
}

// The release function receives only the buffer, so it finds the table here.
KLUSharedBuffProcs g_held_buffers{};

void ReleaseHeldBuffer(void* buffer) {
  g_held_buffers.Release(static_cast<KLUSharedBuff>(buffer));
}

// An image-like object left alive at the stop still releases the buffer it
// holds: buffers must outlive the containers that point at them.
TEST_F(KLUEngine, StopDestroysContainersBeforeTheBuffersTheyHold) {
  g_held_buffers = Bind<KLUSharedBuffProcs>(lookup, klu_names::kSharedBuff);
  KLUSharedBuff buffer = g_held_buffers.NewBuffer(64, 64, nullptr, nullptr, nullptr);
  ASSERT_NE(buffer, nullptr);
  KLUClass cls = nullptr;
  const KLUClassDesc desc{sizeof(KLUClassDesc), "Holder", nullptr, 0, nullptr};
  ASSERT_EQ(containers.RegisterInterface(&cls, &desc), nullptr);
  KLUContainer holder = nullptr;
  // The holder takes over the test's single reference to the buffer, and its release function
  // gives it back when the container is destroyed.
  ASSERT_EQ(containers.NewFullContainer(&holder, cls, buffer, &ReleaseHeldBuffer), nullptr);
  containers.AddRef(holder);
  KLUStop();
  KLUTestCounts counts{};
  KLUTestGetCounts(&counts);
  EXPECT_EQ(counts.live_containers, 0u);
  EXPECT_EQ(counts.live_buffers, 0u);
}

}  // namespace

namespace {

// This and OtherAnswer differ only in the number they give, 1 or 2, which tells the test whose
// method a lookup found.
KLUError Answer(KLUContainer, int32_t* out) {
  *out = 1;
  return nullptr;
}

KLUError OtherAnswer(KLUContainer, int32_t* out) {
  *out = 2;
  return nullptr;
}

TEST_F(KLUEngine, InstancesParentsAndReRegistration) {
  auto count = reinterpret_cast<KLUGetUnregisterCountAddrProc>(
      lookup("KLU", klu_names::kGetUnregisterCountAddr, klu_names::kGetUnregisterCountAddr))();
  const KLUMethodDesc first_methods[] = {
      {"Answer", "AnswerProc", reinterpret_cast<KLUProcAddr>(&Answer)}};
  const KLUMethodDesc second_methods[] = {
      {"Answer", "AnswerProc", reinterpret_cast<KLUProcAddr>(&OtherAnswer)}};
  const KLUClassDesc first_desc{sizeof(KLUClassDesc), "First", first_methods, 1, nullptr};
  const KLUClassDesc second_desc{sizeof(KLUClassDesc), "Second", second_methods, 1, nullptr};
  KLUClass first = nullptr, second = nullptr;
  ASSERT_EQ(containers.RegisterInterface(&first, &first_desc), nullptr);
  ASSERT_EQ(containers.RegisterInterface(&second, &second_desc), nullptr);

  KLUContainer c = nullptr;
  ASSERT_EQ(containers.NewContainer(&c), nullptr);
  EXPECT_EQ(containers.GetSignature(c), nullptr);
  int a = 0, b = 0;
  // Instances keep the order of registration: First is at index 0 and Second at index 1. The first
  // one gives the container its signature.
  ASSERT_EQ(containers.RegisterInstance(c, first, &a, nullptr), nullptr);
  ASSERT_EQ(containers.RegisterInstance(c, second, &b, nullptr), nullptr);
  EXPECT_STREQ(containers.GetSignature(c), "First");

  void* instance = nullptr;
  ASSERT_EQ(containers.NGetInstance(&instance, c, 1), nullptr);
  EXPECT_EQ(instance, &b);
  ASSERT_EQ(containers.GetInstance(&instance, c, first), nullptr);
  EXPECT_EQ(instance, &a);
  // Two instances make 0 and 1 the valid indexes.
  EXPECT_EQ(Message(containers.NGetInstance(&instance, c, 2)), "instance index out of range");

  KLUStringAtom method = strings.NewStringAtom("Answer");
  KLUStringAtom procedure = strings.NewStringAtom("AnswerProc");
  KLUProcAddr found = nullptr;
  int32_t answer = 0;
  // Both classes have this method, and the search takes the instance registered first.
  ASSERT_EQ(containers.GetMethod(&found, c, method, procedure, 1), nullptr);
  // The pointer is cast back to the function's real type, since calling it through any other type
  // is undefined.
  reinterpret_cast<decltype(&Answer)>(found)(c, &answer);
  EXPECT_EQ(answer, 1);
  ASSERT_EQ(containers.GetParentMethod(&found, c, first, method, procedure, 1), nullptr);
  reinterpret_cast<decltype(&Answer)>(found)(c, &answer);
  EXPECT_EQ(answer, 2) << "the parent of the first instance is the second";

  KLUContainer copy = nullptr;
  EXPECT_EQ(Message(containers.CloneContainer(&copy, c)), "container cannot be cloned");

  // Replacing a class keeps its signature text and tells clients to bind again.
  const char* signature = containers.GetSignature(c);
  const uint32_t before = *count;
  KLUClass again = nullptr;
  // Registering the same description again is enough to change the count.
  ASSERT_EQ(containers.RegisterInterface(&again, &second_desc), nullptr);
  EXPECT_NE(*count, before);
  const KLUClassDesc replaced{sizeof(KLUClassDesc), "First", second_methods, 1, nullptr};
  ASSERT_EQ(containers.RegisterInterface(&again, &replaced), nullptr);
  // The class keeps its handle when it is replaced, so containers made earlier see the new
  // methods.
  EXPECT_EQ(again, first);
  EXPECT_EQ(containers.GetSignature(c), signature);
  // The lookup must be repeated: a pointer kept from before the replacement would still lead to
  // the old function.
  ASSERT_EQ(containers.GetMethod(&found, c, method, procedure, 1), nullptr);
  reinterpret_cast<decltype(&Answer)>(found)(c, &answer);
  EXPECT_EQ(answer, 2);

  strings.DeleteStringAtom(method);
  strings.DeleteStringAtom(procedure);
  containers.DeleteUnownedContainer(c);
}

TEST_F(KLUEngine, AFailedAllocationIsReportedAsTheOutOfMemoryError) {
  // Armed right before the call under test, so that the failure falls into the making of the
  // stream.
  KLUTestFailAllocation(1);
  KLUContainer stream = nullptr;
  KLUError error = streams.NewPositionableMemoryStream(&stream);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(stream, nullptr);
  // Callers recognise this error by its component and ID together, not by its message.
  EXPECT_STREQ(strings.GetCString(errors.GetComponent(error)), kKLUOutOfMemoryComponent);
  EXPECT_EQ(errors.GetID(error), kKLUOutOfMemoryID);
  errors.Release(error);
}

}  // namespace
