// The wrappers of functions, halftones, paths, render options, the display
// graph and the pattern getters against a recording fake library registered
// through the base library: tables bind by their names, arguments arrive as
// the wrappers marshal them, and every wrapper ends with exactly the
// references the ownership rules give it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "client_fixture.h"
#include "engines_client_test.h"
#include "meetrix/client/base_tables.h"
#include "meetrix/client/bootstrap.h"
#include "meetrix/client/display_list.h"
#include "meetrix/client/flatten.h"
#include "meetrix/client/function.h"
#include "meetrix/client/graphic.h"
#include "meetrix/client/paint.h"
#include "meetrix/client/path.h"
#include "meetrix/engines/vrx.h"
#include "meetrix/engines/zuo.h"

namespace {

using namespace KLU_T_MT;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using V = uintptr_t;

// One recorded call. Arguments are flattened to integers by Word, so a single matcher can compare
// numbers, flags, floats and handles. Outputs are not kept as words; for them only the state on
// entry is noted in `cleared`.
struct Call {
  std::string procedure;
  std::vector<uintptr_t> words;
  bool cleared = true;  // the output container was null on entry
};

// The list is built on first use and shared by the recorders and the hand-written fakes. SetUp
// empties it, and a reference from back() is good only until the next fake call pushes.
std::vector<Call>& Calls() {
  static std::vector<Call> calls;
  return calls;
}

// What the fake procedures answer: containers for their outputs, a value,
// and a status (used once).
KLUContainer g_out[4] = {};
// Read by the fakes that answer a number. FakeThresholds answers it and its successor, so 10 comes
// back as 10 and 11 and a swap of the two would show.
int32_t g_value = 0;
// Owned here from the moment a test sets it until a fake hands it to the wrapper. TearDown
// releases it if no fake was reached.
KLUError g_error = nullptr;
KLUContainer g_group = nullptr;  // the node GetType calls a group

// The exchange passes the error on to the caller and clears the global in one step, so exactly one
// call fails and the next succeeds. The fakes fill their outputs before this, which means a
// failing call also leaves containers in them.
KLUError TakeError() {
  return std::exchange(g_error, nullptr);
}

// Turns an argument into the word the tests expect: a pointer becomes its address and null becomes
// 0, a bool becomes 0 or 1, and an integer keeps its value.
template <typename T>
uintptr_t Word(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<uintptr_t>(value);
  } else if constexpr (std::is_same_v<T, float>) {
    // The bit pattern is kept, not the number: 1.5f becomes 0x3FC00000, where a plain cast would
    // cut it to 1 and hide a lost fraction.
    return std::bit_cast<uint32_t>(value);
  } else {
    return static_cast<uintptr_t>(value);
  }
}

// Left without a body, so that anything other than a pointer to member fails to compile. The
// specialisation splits such a pointer into the table type and the type of the procedure.
template <typename M>
struct MemberOf;
template <typename Procs, typename Fn>
struct MemberOf<Fn Procs::*> {
  using procs = Procs;
  using fn = Fn;
};

// The slot a member of a procedure table sits in.
template <auto Member>
size_t SlotOf() {
  using Procs = typename MemberOf<decltype(Member)>::procs;
  // The probe exists only to have an address to measure from. A member 8 bytes in, with 8-byte
  // procedure addresses, is slot 1. This holds as long as a table is nothing but procedure
  // addresses, in the same order as the pairs of its names.
  static const Procs probe{};
  return size_t(reinterpret_cast<const char*>(&(probe.*Member)) -
                reinterpret_cast<const char*>(&probe)) /
         sizeof(KLUProcAddr);
}

// A fake procedure for one slot that records its arguments; a factory
// (output container first) also records whether its output came cleared
// and answers g_out[0].
template <auto Member, const KLUInterfaceNames& Names,
          typename Fn = typename MemberOf<decltype(Member)>::fn>
struct Recorder;
// The argument types are taken from the member itself, so the generated function has the very
// signature the wrapper calls through, and a new factory needs no fake written by hand.
template <auto Member, const KLUInterfaceNames& Names, typename... A>
struct Recorder<Member, Names, KLUError (*)(A...)> {
  // The procedure name comes from the same slot number that Put registers under, so a recorded
  // name tells which slot the wrapper really went through. The type is written as ::Call because
  // inside this struct plain Call means the function.
  static KLUError Call(A... args) {
    ::Call call{Names.pairs[SlotOf<Member>()].procedure, {}, true};
    // Fills both the words and `cleared` through the reference, so it has to run before the call
    // is copied into the list. The call is listed before the status is taken, and a refused call
    // is therefore recorded too.
    Record(call, args...);
    Calls().push_back(call);
    return TakeError();
  }
  // Ends the recursion once all arguments are used up.
  static void Record(::Call&) {}
  template <typename First, typename... Rest>
  static void Record(::Call& call, First first, Rest... rest) {
    // Only a pointer to a container counts as an output, and only while no word has been recorded.
    // A plain container in first place, such as the iterator in AppendToCurGraphic, is an ordinary
    // argument and becomes the first word.
    if constexpr (std::is_same_v<First, KLUContainer*>) {
      if (call.words.empty() && call.cleared) {
        // Reads the old value before the next line overwrites it; the other way round the check
        // would look at the fake's own answer.
        call.cleared = *first == nullptr;
        *first = g_out[0];
        // Marks the output as handled without recording it.
        call.words.reserve(sizeof...(Rest));
        Record(call, rest...);
        return;
      }
    }
    call.words.push_back(Word(first));
    Record(call, rest...);
  }
};

// The number in the template gives each slot a function of its own. A call that lands in a slot no
// test prepared is listed as, for example, "slot 3" and answers success without touching any
// output.
template <size_t N>
KLUError Unexpected() {
  Calls().push_back({"slot " + std::to_string(N), {}, true});
  return nullptr;
}

// Element i is the address of Unexpected<i>. Repeated calls give equal lists, which lets a test
// compare a bound table with a list it built itself.
template <size_t... N>
std::vector<KLUProcAddr> UnexpectedSlots(std::index_sequence<N...>) {
  return {reinterpret_cast<KLUProcAddr>(&Unexpected<N>)...};
}

// A live container of no class held by the test.
class Object {
 public:
  // A new container starts without a reference, so the AddRef makes the test its first holder and
  // Refs() reads 1 from here on. The expected counts below all build on that 1.
  Object() {
    EXPECT_EQ(KLUContainers().NewContainer(&m_container), nullptr);
    KLUContainers().AddRef(m_container);
  }
  // A copy would release the same reference a second time.
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  ~Object() { KLUContainers().Release(m_container); }
  KLUContainer Get() const { return m_container; }
  // Reads the live counter. That is valid because this object's own reference keeps the container
  // alive while the count is looked at.
  int32_t Refs() const { return *KLUContainers().DebugGetRefCountAddr(m_container); }
  // A reference for a caller that adopts it.
  KLUContainer Give() const {
    // Raises the count first, say from 1 to 2, so that the adopter's release brings it back to 1
    // and the test's own reference survives.
    KLUContainers().AddRef(m_container);
    return m_container;
  }

 private:
  KLUContainer m_container = nullptr;
};

class PeripheryWrappersTest : public klu_test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // Tables that cannot be bound answer null instead of raising.
    KLUSetThrowOnMissing(false);
    // The recorded calls and canned answers are globals that outlive a test, so each test starts
    // by wiping them. The containers in g_out and g_group are only borrowed here, which is why
    // they are set to null and not released.
    Calls().clear();
    std::fill(std::begin(g_out), std::end(g_out), nullptr);
    g_value = 0;
    g_error = nullptr;
    g_group = nullptr;
  }
  void TearDown() override {
    // An error that no fake has taken still belongs to the fixture, for instance when a test
    // stopped early on a failed assertion.
    if (g_error) KLUErrors().Release(std::exchange(g_error, nullptr));
    ClientTest::TearDown();
  }

  // Every slot of the interface, each answering only that it was reached.
  void Fill(const KLUInterfaceNames& names) {
    // 40 is the largest interface this helper can serve. The assertion below stops a bigger one
    // before the loop would read past the end of the list. A failed ASSERT leaves only this
    // helper; the test body goes on.
    const auto slots = UnexpectedSlots(std::make_index_sequence<40>());
    ASSERT_LE(names.count, slots.size());
    for (uint32_t i = 0; i < names.count; ++i) {
      ASSERT_EQ(register_proc(names.interface_name, names.pairs[i].method, names.pairs[i].procedure,
                              slots[i]),
                nullptr);
    }
  }

  // Used after Fill, whose placeholder in this one slot it replaces; the other slots keep theirs.
  // It has to come before the wrapper first binds the table, or be followed by
  // BumpUnregisterCount.
  template <auto Member, const KLUInterfaceNames& Names>
  void Record() {
    Put<Names>(SlotOf<Member>(), &Recorder<Member, Names>::Call);
  }

  // The slot selects both the method and the procedure name for registration. The cast erases the
  // function's type, so nothing here checks that the signature suits the slot.
  template <const KLUInterfaceNames& Names, typename Fn>
  void Put(size_t slot, Fn fn) {
    ASSERT_EQ(register_proc(Names.interface_name, Names.pairs[slot].method,
                            Names.pairs[slot].procedure, reinterpret_cast<KLUProcAddr>(fn)),
              nullptr);
  }

  // The parameter has the member's exact procedure type, so a hand-written fake with a wrong
  // argument list is refused by the compiler before Put casts the type away.
  template <auto Member, const KLUInterfaceNames& Names>
  void Fake(typename MemberOf<decltype(Member)>::fn fn) {
    Put<Names>(SlotOf<Member>(), fn);
  }

  // Tests read the message and the component "FAKE" back from the raised exception, which shows
  // that the wrapper passed on this very error and did not make one of its own.
  KLUError NewError(const char* message) {
    return KLUErrors().NewError(message, "FAKE", 3, 0, nullptr);
  }
};

// The tables have different types, so each is reached through a function that answers an untyped
// pointer. One loop can then treat them all as arrays of addresses.
struct TableCase {
  const KLUInterfaceNames* names;
  std::function<const void*()> get;
};

// The table is a template argument, so the lambda captures nothing. Get() runs anew at each call,
// which is how one case can see the table unbound, bound and unbound again.
template <auto& Table>
std::function<const void*()> Getter() {
  return [] { return static_cast<const void*>(Table.Get()); };
}

// First of the suite: the factory keeps its table once bound, for the
// rest of the process.
TEST_F(PeripheryWrappersTest, HalftoneListFactoryBindsOnceOrRaises) {
  // This factory raises even though SetUp turned raising off for missing tables. A try block is
  // used because the message is checked along with the type.
  try {
    CVRXNewHalftoneList::Init();
    ADD_FAILURE() << "no WEHException";
  } catch (const WEHException& e) {
    EXPECT_STREQ(e.what(), "couldn't construct CVRXNewHalftoneList");
  }
  // A failed attempt is not remembered: this call raises again, and once the procedures are
  // registered below, Init succeeds.
  EXPECT_THROW(CVRXNewHalftoneList::NewHalftoneList(1, 2), WEHException);
  Fill(vrx_names::kNewHalftoneList);
  Record<&VRXNewHalftoneListProcs::NewHalftoneList, vrx_names::kNewHalftoneList>();
  EXPECT_TRUE(CVRXNewHalftoneList::Init());
  // Elsewhere in this file the bump makes a bound table look its procedures up again. Here the
  // count of lookups must stay as it was, since this factory does not go back to the table.
  BumpUnregisterCount();
  const uint64_t lookups = klu_test::Counts().lookups;
  EXPECT_TRUE(CVRXNewHalftoneList::Init());
  EXPECT_EQ(klu_test::Counts().lookups, lookups) << "the cached table is used as it stands";
  {
    // The inner block ends the test's own references before the baseline check that follows it.
    // The other tests use the same arrangement.
    const Object made;
    g_out[0] = made.Get();
    EXPECT_EQ(CVRXNewHalftoneList::NewHalftoneList(4, 5), made.Get());
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].procedure, "VRXNewHalftoneListProcV2");
    // Only the two numbers appear. The output container, which comes first in the procedure's
    // arguments, is left out by the recorder.
    EXPECT_THAT(Calls()[0].words, ElementsAre(4, 5));
  }
  ExpectBackToBaseline();
}

TEST_F(PeripheryWrappersTest, EveryTableBindsByItsNamesInSlotOrder) {
  using namespace vrx_names;
  // Each line pairs the names of an interface with the table expected to bind by them, so a table
  // given another interface's names finds nothing when only its own are registered.
  const TableCase cases[] = {
      {&kNewFunction, Getter<g_VRXNewFunctionTable>()},
      {&kFunction, Getter<g_VRXFunctionTable>()},
      {&kNewFunctionList, Getter<g_VRXNewFunctionListTable>()},
      {&kFunctionList, Getter<g_VRXFunctionListTable>()},
      {&kNewHalftone, Getter<g_VRXNewHalftoneTable>()},
      {&kHalftone, Getter<g_VRXHalftoneTable>()},
      {&kNewHalftoneList, Getter<g_VRXNewHalftoneListTable>()},
      {&kHalftoneList, Getter<g_VRXHalftoneListTable>()},
      {&kNewPath, Getter<g_VRXNewPathTable>()},
      {&kPath, Getter<g_VRXPathTable>()},
      {&kSharedBezierPath, Getter<g_VRXSharedBezierPathTable>()},
      {&kNewCompositor, Getter<g_VRXNewCompositorTable>()},
      {&kCompositor, Getter<g_VRXCompositorTable>()},
      {&kNewRenderOptions, Getter<g_VRXNewRenderOptionsTable>()},
      {&kRenderOptions, Getter<g_VRXRenderOptionsTable>()},
      {&kGraphicBase, Getter<g_VRXGraphicBaseTable>()},
      {&kNewGraphicGroup, Getter<g_VRXNewGraphicGroupTable>()},
      {&kGraphicGroup, Getter<g_VRXGraphicGroupTable>()},
      {&kNewGraphic, Getter<g_VRXNewGraphicTable>()},
      {&kGraphic, Getter<g_VRXGraphicTable>()},
      {&kGraphicMetadata, Getter<g_VRXGraphicMetadataTable>()},
      {&kNewGraphicIterator, Getter<g_VRXNewGraphicIteratorTable>()},
      {&kGraphicIterator, Getter<g_VRXGraphicIteratorTable>()},
      {&kStripeList, Getter<g_VRXStripeListTable>()},
      {&kNewStripeList, Getter<g_VRXNewStripeListTable>()},
      {&kStrokeParameter, Getter<g_VRXStrokeParameterTable>()},
      {&kNewStrokeParameter, Getter<g_VRXNewStrokeParameterTable>()},
  };
  const auto slots = UnexpectedSlots(std::make_index_sequence<40>());
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.names->interface_name);
    // Holds for the halftone list factory's table as well, although an earlier test bound it: the
    // table itself is asked here, not the pointer that the factory keeps.
    EXPECT_EQ(c.get(), nullptr) << "nothing registered yet";
    Fill(*c.names);
    // Views the table as a plain array of procedure addresses in slot order, the same layout
    // SlotOf relies on.
    const auto* bound = static_cast<const KLUProcAddr*>(c.get());
    ASSERT_NE(bound, nullptr);
    // Equality at index i means that slot i was looked up under the i-th pair of names. Two names
    // swapped in a table would show up as two failing indices.
    for (uint32_t i = 0; i < c.names->count; ++i) EXPECT_EQ(bound[i], slots[i]) << i;
    // All or nothing: without its last procedure the table is not bound.
    KLUTestHideProcedure(c.names->pairs[c.names->count - 1].procedure);
    // The table is already bound, so hiding a procedure shows only after the bump makes it bind
    // again. That attempt then misses one name and the answer is null.
    BumpUnregisterCount();
    EXPECT_EQ(c.get(), nullptr);
    KLUTestReset();
  }
}

TEST_F(PeripheryWrappersTest, FactoriesPassTheirArgumentsAsTheyAreMarshalled) {
  {
    using namespace vrx_names;
    for (const KLUInterfaceNames* names :
         {&kNewFunction, &kNewFunctionList, &kNewHalftone, &kNewHalftoneList, &kNewPath,
          &kNewCompositor, &kNewRenderOptions, &kNewGraphic, &kNewGraphicGroup,
          &kNewGraphicIterator, &kNewStripeList, &kNewStrokeParameter}) {
      Fill(*names);
    }
    // From here on the slots under test get a recorder in place of their placeholder. A wrapper
    // that called a neighbouring slot would be listed as "slot N" and return something other than
    // `made`.
    Record<&VRXNewFunctionProcs::NewSampledFunction, kNewFunction>();
    Record<&VRXNewFunctionProcs::NewInterpFunction, kNewFunction>();
    Record<&VRXNewFunctionProcs::NewStitchFunction, kNewFunction>();
    Record<&VRXNewFunctionProcs::NewPCFunction, kNewFunction>();
    Record<&VRXNewFunctionProcs::NewPolynomialFunction, kNewFunction>();
    Record<&VRXNewFunctionListProcs::NewFunctionList, kNewFunctionList>();
    Record<&VRXNewHalftoneProcs::NewHalftoneType1, kNewHalftone>();
    Record<&VRXNewHalftoneProcs::NewHalftoneType5, kNewHalftone>();
    Record<&VRXNewHalftoneProcs::NewHalftoneType6, kNewHalftone>();
    Record<&VRXNewHalftoneProcs::NewHalftoneType10, kNewHalftone>();
    Record<&VRXNewHalftoneProcs::NewHalftoneType16, kNewHalftone>();
    Record<&VRXNewPathProcs::NewPath, kNewPath>();
    Record<&VRXNewPathProcs::NewTextPath, kNewPath>();
    Record<&VRXNewCompositorProcs::NewWindow, kNewCompositor>();
    Record<&VRXNewCompositorProcs::NewBounds, kNewCompositor>();
    Record<&VRXNewRenderOptionsProcs::NewRenderOptions, kNewRenderOptions>();
    Record<&VRXNewGraphicProcs::NewVRXGraphicLeaf, kNewGraphic>();
    Record<&VRXNewGraphicProcs::NewVRXFullGraphicLeaf, kNewGraphic>();
    Record<&VRXNewGraphicProcs::NewVRXGraphicMetadata, kNewGraphic>();
    Record<&VRXNewGraphicProcs::NewVRXGraphicMetadataDict, kNewGraphic>();
    Record<&VRXNewGraphicGroupProcs::NewGroup, kNewGraphicGroup>();
    Record<&VRXNewGraphicGroupProcs::NewFillAndStrokeGroup, kNewGraphicGroup>();
    Record<&VRXNewGraphicIteratorProcs::NewVRXGraphicIterator, kNewGraphicIterator>();
    Record<&VRXNewStripeListProcs::NewEmptyStripeList, kNewStripeList>();
    Record<&VRXNewStripeListProcs::NewSingleStripeList, kNewStripeList>();
    Record<&VRXNewStrokeParameterProcs::NewStrokeParameters, kNewStrokeParameter>();
    Record<&VRXNewStrokeParameterProcs::NewStrokeStripesAndParameters, kNewStrokeParameter>();

    const Object w, t, f1, f2, h, list, stream_object;
    // Borrowed handles for the wrappers that take raw containers. The objects above keep them
    // alive through all the cases.
    const KLUContainer c1 = w.Get(), c2 = t.Get();
    const CVRXFunction spot(f1.Get()), transfer(f2.Get());
    const CVRXHalftone halftone(h.Get());
    const CVRXHalftoneList halftones(list.Get());
    // With false the wrapper takes a reference of its own. With true it would adopt the one the
    // test holds, and the container would be released once too often.
    const CVRXPath path_w(w.Get(), false);
    const CVRXPath text(t.Get(), false);
    // The threshold factories take a stream wrapper, so a real memory stream is used. The recorder
    // sees only its container, kept in `sc` as the expected word.
    const CKLUPositionableStream thresholds(kKLUNewMemoryStream);
    const V sc = V(thresholds.Container());
    const int32_t entries[6] = {1, 2, 3, 4, 5, 6};
    const uint8_t ops[3] = {};
    // Start and end of the entries, then the operators. The buffer form of NewPath turns the two
    // ends into a count, so the case below expects 6, then the operators, then the entries.
    const VRXPathBuffer buffer{entries, entries + 6, ops};
    const V cw = V(c1), ct = V(c2), cf1 = V(f1.Get()), cf2 = V(f2.Get());
    // The wrapper is called with 1.5 and 45, and the procedure must receive them as floats.
    // Compared as bits they are 0x3FC00000 and 0x42340000.
    const V one_point_five = std::bit_cast<uint32_t>(1.5f), angle = std::bit_cast<uint32_t>(45.f);

    struct Case {
      const char* procedure;
      // Kept as a function because each case runs twice, once to succeed and once to fail. The
      // lambdas refer to the locals above and must not outlive this block.
      std::function<KLUContainer()> call;
      // The words after the output, in procedure order. Flags may be folded into a mask: in
      // NewPath the third flag alone gives 8, the first and last together 3, all four 15. In
      // NewTextPath both flags give 4 + 2 = 6 and the first alone gives 4.
      std::vector<uintptr_t> words;
    } cases[] = {
        {"VRXNewSampledFunctionProcV3",
         [] { return CVRXNewFunction::NewSampledFunction(1, 2, 3, 4, 5, 6); },
         {1, 2, 3, 4, 5, 6}},
        {"VRXNewInterpFunctionProcV3",
         [] { return CVRXNewFunction::NewInterpFunction(1, 2, 3, 4, 5); },
         {1, 2, 3, 4, 5}},
        {"VRXNewStitchFunctionProcV3",
         [] { return CVRXNewFunction::NewStitchFunction(5, 4, 3, 2, 1); },
         {5, 4, 3, 2, 1}},
        {"VRXNewPCFunctionProcV3",
         [] { return CVRXNewFunction::NewPCFunction(9, 8, 7, 6, 5); },
         {9, 8, 7, 6, 5}},
        {"VRXNewPolynomialFunctionProcV1",
         [] { return CVRXNewFunction::NewPolynomialFunction(1, 1, 2, 3, 5); },
         {1, 1, 2, 3, 5}},
        {"VRXNewFunctionListProcV3", [] { return CVRXNewFunctionList::NewFunctionList(12); }, {12}},
        {"VRXNewHalftoneType1ProcV2",
         [&] { return CVRXNewHalftone::NewHalftoneType1(1.5, 45, spot, true, transfer, 7); },
         {one_point_five, angle, cf1, 1, cf2, 7}},
        {"VRXNewHalftoneType1ProcV2",
         [&] { return CVRXNewHalftone::NewHalftoneType1(1.5, 45, spot, false, CVRXFunction(), 7); },
         {one_point_five, angle, cf1, 0, 0, 7}},
        {"VRXNewHalftoneType5ProcV2",
         [&] { return CVRXNewHalftone::NewHalftoneType5(halftone, halftones, 3); },
         {V(h.Get()), V(list.Get()), 3}},
        {"VRXNewHalftoneType6ProcV2",
         [&] { return CVRXNewHalftone::NewHalftoneType6(1, 2, thresholds, transfer, 5); },
         {1, 2, sc, cf2, 5}},
        {"VRXNewHalftoneType10ProcV2",
         [&] { return CVRXNewHalftone::NewHalftoneType10(3, 4, thresholds, spot, 6); },
         {3, 4, sc, cf1, 6}},
        {"VRXNewHalftoneType16ProcV2",
         [&] { return CVRXNewHalftone::NewHalftoneType16(1, 2, 3, 4, thresholds, transfer, 7); },
         {1, 2, 3, 4, sc, cf2, 7}},
        // Flags f1..f4 make the mask 1, 2, 4, 8.
        {"VRXNewPathNewPathV4",
         [&] { return CVRXNewPath::NewPath(1, 2, 3, false, 4, false, true, false, 5, path_w); },
         {1, 2, 3, 4, 8, 5, cw}},
        {"VRXNewPathNewPathV4",
         [&] { return CVRXNewPath::NewPath(1, 2, 3, true, 4, false, false, true, 5, path_w); },
         {1, 2, 3, 4, 3, 5, cw}},
        {"VRXNewPathNewPathV4",
         [&] { return CVRXNewPath::NewPath(buffer, true, 4, true, true, true, 5, CVRXPath()); },
         {6, V(ops), V(entries), 4, 15, 5, 0}},
        {"VRXNewPathNewTextPathV4",
         [&] { return CVRXNewPath::NewTextPath(text, 1, 2, 3, true, true, 4, path_w); },
         {ct, 1, 2, 3, 6, 4, cw}},
        {"VRXNewPathNewTextPathV4",
         [&] { return CVRXNewPath::NewTextPath(text, 1, 2, 3, true, false, 4, path_w); },
         {ct, 1, 2, 3, 4, 4, cw}},
        {"VRXNewCompositorWindowProcV3",
         [] { return CVRXNewCompositor::NewWindow(1, 2, 3, 4, 5, 6); },
         {1, 2, 3, 4, 5, 6}},
        {"VRXNewCompositorBoundsProcV3",
         [] { return CVRXNewCompositor::NewBounds(6, 5, 4, 3, 2, 1); },
         {6, 5, 4, 3, 2, 1}},
        {"VRXNewRenderOptionsProc", [] { return CVRXNewRenderOptions::NewRenderOptions(9); }, {9}},
        {"VRXNewGraphicNewVRXGraphicLeaf",
         [&] { return CVRXNewGraphic::NewVRXGraphicLeaf(c1, 2, c2); },
         {cw, 2, ct}},
        {"VRXNewGraphicNewVRXFullGraphicLeafV2",
         [&] {
           // Each plain number equals its own position in the list (2, 4, 5, 8, 13, 14, 19) and
           // the last four flags alternate, so a dropped or shifted argument changes the recorded
           // words.
           return CVRXNewGraphic::NewVRXFullGraphicLeaf(c1, 2, c2, 4, 5, true, c1, 8, false, true,
                                                        false, true, 13, 14, c2, c1, nullptr, c2,
                                                        19);
         },
         {cw, 2, ct, 4, 5, 1, cw, 8, 0, 1, 0, 1, 13, 14, ct, cw, 0, ct, 19}},
        {"VRXNewGraphicNewVRXGraphicMetadata",
         [&] { return CVRXNewGraphic::NewVRXGraphicMetadata(1, 2, c1); },
         {1, 2, cw}},
        {"VRXNewGraphicNewVRXGraphicMetadataDict",
         [&] { return CVRXNewGraphic::NewVRXGraphicMetadataDict(c1, c2); },
         {cw, ct}},
        {"VRXNewGraphicGroupV3",
         [] { return CVRXNewGraphicGroup::NewGroup(1, 2, 3, 4, 5, 6); },
         {0, 1, 2, 3, 4, 5, 6, 0}},
        {"VRXNewGraphicGroupV3",
         [] { return CVRXNewGraphicGroup::NewGroup(1, 2, 3); },
         {1, 2, 3, 0, 0, 0, 0, 0}},
        {"VRXNewGraphicGroupV3",
         [&] { return CVRXNewGraphicGroup::NewGroup(1, 2, 3, c1); },
         {1, 2, 3, 0, 0, 0, 0, cw}},
        {"VRXNewGraphicFillAndStrokeGroup",
         [&] {
           // Numbers stand at their own positions here too, up to 23. The NewGroup cases above
           // share one procedure of eight words: six numbers fill the second to seventh with 0 at
           // both ends, three numbers fill the first three, and the optional container goes last.
           return CVRXNewGraphicGroup::NewFillAndStrokeGroup(c1, 2, c2, 4, 5, true, c1, 8, 9, false,
                                                             c2, 12, true, false, true, false, 17,
                                                             18, c1, c2, nullptr, c1, 23);
         },
         {cw, 2, ct, 4, 5, 1, cw, 8, 9, 0, ct, 12, 1, 0, 1, 0, 17, 18, cw, ct, 0, cw, 23}},
        {"VRXNewGraphicIteratorNewVRXGraphicIterator",
         [&] { return CVRXNewGraphicIterator::NewVRXGraphicIterator(c1, 2, 3); },
         {cw, 2, 3}},
        {"VRXStripeListNewEmptyStripeList",
         [] { return CVRXNewStripeList::NewEmptyStripeList(true); },
         {1}},
        {"VRXStripeListNewSingleStripeList",
         [] { return CVRXNewStripeList::NewSingleStripeList(7, false); },
         {7, 0}},
        {"VRXStrokeParameterNewStrokeParameters",
         [] { return CVRXNewStrokeParameter::NewStrokeParameters(1, 2); },
         {1, 2}},
        {"VRXStrokeParameterNewStrokeStripesAndParameters",
         [&] { return CVRXNewStrokeParameter::NewStrokeStripesAndParameters(c1, 2, 3); },
         {cw, 2, 3}},
    };
    const Object made;
    g_out[0] = made.Get();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.procedure);
      // Emptied for each case so that the size check below proves the wrapper made exactly one
      // call.
      Calls().clear();
      EXPECT_EQ(c.call(), made.Get()) << "the output as the procedure gave it";
      ASSERT_EQ(Calls().size(), 1u);
      EXPECT_EQ(Calls()[0].procedure, c.procedure);
      // The wrapper has to null its output variable before the call, so that a procedure which
      // writes nothing cannot leave a stray value to be returned.
      EXPECT_TRUE(Calls()[0].cleared);
      EXPECT_THAT(Calls()[0].words, ElementsAreArray(c.words));

      // A failure status raises the library's own error.
      g_error = NewError("refused");
      auto [message, component] = klu_test::CaughtKLUError(c.call);
      EXPECT_EQ(message, "refused");
      EXPECT_EQ(component, "FAKE");
    }
    // Checked once after both runs of all cases: a single extra AddRef in any factory would leave
    // more than 1. The caller decides whether to adopt or reference the handle it gets.
    EXPECT_EQ(made.Refs(), 1) << "factories' results are not referenced by the wrappers";
  }
  ExpectBackToBaseline();
}

TEST_F(PeripheryWrappersTest, FactoriesWithoutTheirTablesAnswerNull) {
  // Nothing is registered in this test. The halftone list factory is left out because it raises
  // when unbound and otherwise keeps the table from the first test.
  EXPECT_FALSE(CVRXNewFunction::Init());
  EXPECT_EQ(CVRXNewFunction::NewPCFunction(1, 2, 3, 4, 5), nullptr);
  EXPECT_EQ(CVRXNewFunctionList::NewFunctionList(1), nullptr);
  // Empty wrappers are passed on purpose: the missing table has to be noticed without the
  // arguments holding anything.
  EXPECT_EQ(CVRXNewHalftone::NewHalftoneType5(CVRXHalftone(), CVRXHalftoneList(), 0), nullptr);
  EXPECT_EQ(CVRXNewPath::NewPath(1, 2, 3, true, 4, true, true, true, 5, CVRXPath()), nullptr);
  EXPECT_EQ(CVRXNewCompositor::NewBounds(1, 2, 3, 4, 5, 6), nullptr);
  EXPECT_EQ(CVRXNewRenderOptions::NewRenderOptions(0), nullptr);
  EXPECT_EQ(CVRXNewGraphic::NewVRXGraphicMetadata(1, 2, nullptr), nullptr);
  EXPECT_EQ(CVRXNewGraphicGroup::NewGroup(1, 2, 3), nullptr);
  EXPECT_FALSE(CVRXNewStrokeParameter::Init());
  // A constructor cannot answer null, so a wrapper that makes its own container stays empty
  // instead, with neither a container nor a table.
  const CVRXStripeList stripes(true);
  EXPECT_EQ(stripes.GetContainer(), nullptr);
  EXPECT_EQ(stripes.Procs(), nullptr);
  ExpectBackToBaseline();
}

KLUError FakeStitch(KLUContainer, KLUContainer* list, V a, V b) {
  // Whether the list was null is noted before it is overwritten. The handle is given out without a
  // new reference, so a wrapper that keeps it must add one.
  Calls().push_back({"stitch", {a, b}, *list == nullptr});
  *list = g_out[0];
  return TakeError();
}

KLUError FakeType1(KLUContainer, V a, V b, KLUContainer* spot, int32_t* flag,
                   KLUContainer* transfer, V c) {
  // Both outputs share one flag, so a stale value in either of them clears it.
  Calls().push_back({"type 1", {a, b, c}, *spot == nullptr && *transfer == nullptr});
  *spot = g_out[0];
  *flag = g_value;
  *transfer = g_out[1];
  return TakeError();
}

KLUError FakeType5(KLUContainer, KLUContainer* halftone, KLUContainer* list, V c) {
  Calls().push_back({"type 5", {c}, true});
  *halftone = g_out[0];
  *list = g_out[1];
  return TakeError();
}

// Serves the getters of types 6, 10 and 16, whose procedures have the same signature; Fake would
// not compile otherwise.
KLUError FakeThresholds(KLUContainer, int32_t* a, int32_t* b, KLUContainer* stream,
                        KLUContainer* transfer, V c) {
  Calls().push_back({"thresholds", {c}, true});
  *a = g_value;
  *b = g_value + 1;
  *stream = g_out[0];
  *transfer = g_out[1];
  return TakeError();
}

// Adds nothing to Calls(), so back() goes on showing the call before it.
KLUError FakeInfo(KLUContainer, int32_t* info) {
  *info = g_value;
  return TakeError();
}

TEST_F(PeripheryWrappersTest, HalftoneAndFunctionGettersTakeTheirOwnReferences) {
  using namespace vrx_names;
  Fill(kFunction);
  // The interfaces of the returned objects are registered along with that of the getter, since the
  // wrapper that receives the list binds a table too.
  Fill(kFunctionList);
  Fill(kHalftone);
  Fill(kHalftoneList);
  Fake<&VRXFunctionProcs::GetStitchFunctionData, kFunction>(&FakeStitch);
  Fake<&VRXHalftoneProcs::GetParametersType1, kHalftone>(&FakeType1);
  Fake<&VRXHalftoneProcs::GetParametersType5, kHalftone>(&FakeType5);
  Fake<&VRXHalftoneProcs::GetParametersType6, kHalftone>(&FakeThresholds);
  Fake<&VRXHalftoneProcs::GetParametersType10, kHalftone>(&FakeThresholds);
  Fake<&VRXHalftoneProcs::GetParametersType16, kHalftone>(&FakeThresholds);
  Fake<&VRXHalftoneProcs::GetInfo, kHalftone>(&FakeInfo);
  {
    const Object function_object, halftone_object, a, b, old;
    const CVRXFunction function(function_object.Get());
    const CVRXHalftone halftone(halftone_object.Get());
    ASSERT_NE(function.Procs(), nullptr);

    // The list: one reference of the caller's wrapper, what it held before
    // let go; a null list empties it; a status is given back, not raised.
    CVRXFunctionList list(old.Get());
    g_out[0] = a.Get();
    function.GetStitchFunctionData(list, 4, 5);
    EXPECT_EQ(list.GetContainer(), a.Get());
    EXPECT_NE(list.Procs(), nullptr);
    EXPECT_EQ(a.Refs(), 2);
    // The wrapper's former content drops from 2 to 1 while `a` rises from 1 to 2. A getter that
    // merely overwrote the handle would leave `old` at 2.
    EXPECT_EQ(old.Refs(), 1);
    EXPECT_THAT(Calls().back().words, ElementsAre(4, 5));
    EXPECT_TRUE(Calls().back().cleared) << "the list starts at 0";
    g_out[0] = nullptr;
    // The status comes together with a null list. The wrapper still takes on the null, which lets
    // go of `a` and brings it back to 1.
    g_error = NewError("no list");
    function.GetStitchFunctionData(list, 0, 0);
    EXPECT_EQ(list.GetContainer(), nullptr);
    EXPECT_EQ(a.Refs(), 1);

    // Type 1: both functions assigned, the flag from the value.
    CVRXFunction spot(old.Get()), transfer;
    bool flag = false;
    // 2 shows that the flag means nonzero and not equal to one, and 0 shows that it is reset. The
    // second pass assigns the same containers again, and the counts staying at 2 prove that the
    // old reference is dropped each time.
    for (int32_t value : {2, 0}) {
      g_out[0] = a.Get();
      g_out[1] = b.Get();
      g_value = value;
      halftone.GetParametersType1(1, 2, spot, transfer, flag, 3);
      EXPECT_EQ(flag, value != 0);
      EXPECT_EQ(spot.GetContainer(), a.Get());
      EXPECT_EQ(transfer.GetContainer(), b.Get());
      EXPECT_EQ(a.Refs(), 2);
      EXPECT_EQ(b.Refs(), 2);
      EXPECT_EQ(old.Refs(), 1);
    }
    EXPECT_THAT(Calls().back().words, ElementsAre(1, 2, 3));

    // Type 5: the default halftone and the list.
    CVRXHalftone inner;
    CVRXHalftoneList halftones;
    // The two objects change places compared with type 1, so a getter that mixed up its outputs
    // would be noticed.
    g_out[0] = b.Get();
    g_out[1] = a.Get();
    halftone.GetParametersType5(inner, halftones, 9);
    EXPECT_EQ(inner.GetContainer(), b.Get());
    EXPECT_EQ(halftones.GetContainer(), a.Get());
    EXPECT_EQ(a.Refs(), 3);  // the test, `spot` and `halftones`
    // g_value is still 0 from the last pass of the loop above.
    EXPECT_EQ(halftone.GetInfo(), 0);
    g_value = 42;
    EXPECT_EQ(halftone.GetInfo(), 42);
  }
  ExpectBackToBaseline();
}

TEST_F(PeripheryWrappersTest, ThresholdHalftonesFillTheirRecord) {
  using namespace vrx_names;
  Fill(kFunction);
  Fill(kHalftone);
  Fake<&VRXHalftoneProcs::GetParametersType6, kHalftone>(&FakeThresholds);
  Fake<&VRXHalftoneProcs::GetParametersType10, kHalftone>(&FakeThresholds);
  Fake<&VRXHalftoneProcs::GetParametersType16, kHalftone>(&FakeThresholds);
  using Getter = void (CVRXHalftone::*)(VRXThresholdRecord&, CVRXFunction&, VRXFunctionValue) const;
  // The three getters share one member type, so one body tests them all. Record, transfer function
  // and containers are made afresh in each pass and nothing carries over from the getter before.
  for (Getter getter : {&CVRXHalftone::GetParametersType6, &CVRXHalftone::GetParametersType10,
                        &CVRXHalftone::GetParametersType16}) {
    const Object halftone_object, transfer_object;
    const CVRXHalftone halftone(halftone_object.Get());
    // The record holds its data as a stream wrapper, so the fake hands out the container of a real
    // stream here and not one of the class-less objects.
    const CKLUPositionableStream data(kKLUNewMemoryStream);
    VRXThresholdRecord record;
    CVRXFunction transfer;
    g_value = 10;
    g_out[0] = data.Container();
    g_out[1] = transfer_object.Get();
    (halftone.*getter)(record, transfer, 5);
    EXPECT_EQ(record.a, 10);
    EXPECT_EQ(record.b, 11);
    EXPECT_EQ(record.stream.Container(), data.Container());
    EXPECT_EQ(transfer.GetContainer(), transfer_object.Get());
    EXPECT_THAT(Calls().back().words, ElementsAre(5));
    // No threshold data: an empty stream, the transfer function still set.
    g_out[0] = nullptr;
    // The transfer output is null as well, and the wrapper held a function before. Finding it
    // empty afterwards shows that it is assigned even when there is no threshold data.
    g_out[1] = nullptr;
    (halftone.*getter)(record, transfer, 5);
    EXPECT_EQ(record.stream.Container(), nullptr);
    EXPECT_EQ(transfer.GetContainer(), nullptr);
  }
  ExpectBackToBaseline();
}

int g_type_calls = 0;
// Decides by identity with g_group. While that is null, each real container counts as a leaf. The
// call counter lets a test prove that the question was not asked at all.
KLUError FakeGetType(KLUContainer graphic, int32_t* type) {
  ++g_type_calls;
  *type = graphic == g_group ? kVRXGraphicGroup : kVRXGraphicLeaf;
  return TakeError();
}

KLUError FakeParent(KLUContainer, KLUContainer* parent) {
  *parent = g_out[0];
  return TakeError();
}

// Stands in for peek, clone and remove-and-keep alike. The difference in ownership lies in the
// test: Get() lends the handle, Give() puts a reference in with it.
KLUError FakeCurrent(KLUContainer, KLUContainer* graphic) {
  *graphic = g_out[0];
  return TakeError();
}

TEST_F(PeripheryWrappersTest, DisplayGraphWrappersOwnWhatTheRulesGiveThem) {
  using namespace vrx_names;
  for (const KLUInterfaceNames* names :
       {&kGraphicBase, &kGraphicGroup, &kGraphic, &kNewGraphicIterator, &kGraphicIterator}) {
    Fill(*names);
  }
  g_type_calls = 0;
  Fake<&VRXGraphicProcs::GetType, kGraphic>(&FakeGetType);
  Fake<&VRXGraphicBaseProcs::GetParentGraphic, kGraphicBase>(&FakeParent);
  Fake<&VRXGraphicIteratorProcs::PeekCurGraphic, kGraphicIterator>(&FakeCurrent);
  Fake<&VRXGraphicIteratorProcs::CloneCurGraphic, kGraphicIterator>(&FakeCurrent);
  Fake<&VRXGraphicIteratorProcs::RemoveAndKeepCurGraphic, kGraphicIterator>(&FakeCurrent);
  Record<&VRXNewGraphicIteratorProcs::NewVRXGraphicIterator, kNewGraphicIterator>();
  // These procedures have no output. Their first argument is the iterator itself, so it is
  // recorded as a word along with the graphic.
  Record<&VRXGraphicIteratorProcs::AppendToCurGraphic, kGraphicIterator>();
  Record<&VRXGraphicIteratorProcs::PrependToCurGraphic, kGraphicIterator>();
  Record<&VRXGraphicIteratorProcs::ReplaceCurGraphic, kGraphicIterator>();
  {
    const Object leaf, group, node;
    g_group = group.Get();
    // This holds a second reference to `leaf` until the end of the block, so its counts below
    // start from 2.
    const CVRXGraphicBase base(leaf.Get());

    // A group parent: held with a reference, both tables bound.
    g_out[0] = group.Get();
    {
      const CVRXGraphicGroup parent = base.GetParentGraphic();
      EXPECT_EQ(parent.GetContainer(), group.Get());
      EXPECT_NE(parent.BaseProcs(), nullptr);
      EXPECT_NE(parent.GroupProcs(), nullptr);
      EXPECT_EQ(group.Refs(), 2);
    }
    // A parent that is no group: the reference taken is let go once.
    g_out[0] = node.Get();
    {
      const CVRXGraphicGroup parent = base.GetParentGraphic();
      EXPECT_EQ(parent.GetContainer(), nullptr);
      EXPECT_EQ(parent.GroupProcs(), nullptr);
      // The parent was referenced before its type was known, then refused. A count of 2 would mean
      // the reference leaked, and a second release would take the one the test holds.
      EXPECT_EQ(node.Refs(), 1);
    }
    // No parent: no type asked.
    g_out[0] = nullptr;
    // Remembered to compare with after the call: a missing parent must not be handed to GetType as
    // a null graphic.
    const int type_calls = g_type_calls;
    EXPECT_EQ(base.GetParentGraphic().GetContainer(), nullptr);
    EXPECT_EQ(g_type_calls, type_calls);
    // A failing type question raises and keeps nothing.
    g_error = NewError("no type");
    // The waiting error is taken by FakeGetType while the wrapper is being constructed. No
    // finished object exists to clean up afterwards, so the constructor has to drop its reference
    // on the way out.
    EXPECT_THROW(CVRXGraphicGroup{node.Get()}, CKLUError);
    EXPECT_EQ(node.Refs(), 1);

    // The iterator keeps its factory's container as it comes.
    g_out[0] = node.Give();
    {
      const CVRXGraphicIterator iterator(leaf.Get(), 2, 3);
      EXPECT_EQ(iterator.GetContainer(), node.Get());
      EXPECT_THAT(Calls().back().words, ElementsAre(V(leaf.Get()), 2, 3));
      EXPECT_EQ(node.Refs(), 2);

      // Peek adds a reference and gives it back.
      g_out[0] = leaf.Get();
      {
        // The node still belongs to the graph, so the wrapper needs its own reference: `leaf` goes
        // from 2 to 3 and returns to 2 when `peeked` ends.
        const CVRXGraphicBase peeked = iterator.PeekCurGraphic();
        EXPECT_EQ(peeked.GetContainer(), leaf.Get());
        EXPECT_EQ(leaf.Refs(), 3);  // the test, `base`, `peeked`
      }
      EXPECT_EQ(leaf.Refs(), 2);
      // Clone and remove-and-keep adopt the node handed over.
      for (auto get :
           {&CVRXGraphicIterator::CloneCurGraphic, &CVRXGraphicIterator::RemoveAndKeepCurGraphic}) {
        // The reference travels with the node: 1 becomes 2 here, stays 2 while `taken` holds it,
        // and falls back to 1. Treating it like a peek would give 3 and a leak.
        g_out[0] = group.Give();
        {
          const CVRXGraphicBase taken = (iterator.*get)();
          EXPECT_EQ(taken.GetContainer(), group.Get());
          EXPECT_EQ(group.Refs(), 2);
        }
        EXPECT_EQ(group.Refs(), 1);
      }
      for (auto put :
           {&CVRXGraphicIterator::AppendToCurGraphic, &CVRXGraphicIterator::PrependToCurGraphic,
            &CVRXGraphicIterator::ReplaceCurGraphic}) {
        (iterator.*put)(base);
        // The iterator's container comes first and the graphic's second. Calls().back() is fresh
        // in each pass, because each of these calls is recorded.
        EXPECT_THAT(Calls().back().words, ElementsAre(V(node.Get()), V(leaf.Get())));
      }
    }
    EXPECT_EQ(node.Refs(), 1);
  }
  ExpectBackToBaseline();
}

// Follows one container through the two ways of construction: true takes over a reference that
// already exists, false adds one.
TEST_F(PeripheryWrappersTest, HoldersAdoptOrReference) {
  const Object object;
  {
    const CVRXPath adopted(object.Give(), true);
    EXPECT_EQ(object.Refs(), 2);
    const CVRXRenderOptions referenced(object.Get(), false);
    EXPECT_EQ(object.Refs(), 3);
    CVRXCompositor copy;
    // The temporary is gone by the time of the check, so the count grows by exactly one, from 3 to
    // 4, whether the assignment copies or moves.
    copy = CVRXCompositor(object.Get(), false);
    EXPECT_EQ(object.Refs(), 4);
    // Asking for a reference on null must be accepted and leave the wrapper empty, since optional
    // arguments are passed this way.
    const CVRXPath empty(nullptr, false);
    EXPECT_EQ(empty.GetContainer(), nullptr);
  }
  EXPECT_EQ(object.Refs(), 1);
  // A dead container is refused.
  KLUContainer dead = nullptr;
  ASSERT_EQ(KLUContainers().NewContainer(&dead), nullptr);
  // Switched on ahead of the Release below, which drops the only reference and ends the container.
  // The handle tried afterwards is then known to be dead.
  KLUTestPoisonFreedContainers(1);
  KLUContainers().AddRef(dead);
  KLUContainers().Release(dead);
  auto [message, component] = klu_test::CaughtKLUError([&] { CVRXPath path(dead, false); });
  EXPECT_EQ(message, "invalid container");
}

KLUError FakePattern(KLUContainer, KLUContainer* content, V a, V b, V c, KLUContainer* paint, V d,
                     V e, KLUContainer* space, V f, KLUContainer* function, V zero) {
  // The last word is the argument the wrapper supplies by itself; the test expects it to be 0.
  Calls().push_back({"pattern", {a, b, c, d, e, f, zero}, true});
  // Only the content may be null. The other three outputs are written unconditionally, so the
  // wrapper has to pass storage of its own for them even when its caller wants none.
  if (content) *content = g_out[0];
  *paint = g_out[1];
  *space = g_out[2];
  *function = g_out[3];
  return TakeError();
}

KLUError FakePattern2(KLUContainer, KLUContainer* list, V a, V b, V c, KLUContainer* paint, V d,
                      V e, KLUContainer* space, V f, KLUContainer* function,
                      KLUContainer* graphic) {
  // Two extra words tell which content was asked for: 1, 0 for the display-list form and 0, 1 for
  // the graphic form. Both are answered from g_out[0].
  Calls().push_back({"pattern2", {a, b, c, d, e, f, V(list != nullptr), V(graphic != nullptr)}});
  if (list) *list = g_out[0];
  if (graphic) *graphic = g_out[0];
  *paint = g_out[1];
  *space = g_out[2];
  *function = g_out[3];
  return TakeError();
}

TEST_F(PeripheryWrappersTest, PatternGettersFillTheWrappersAskedFor) {
  using namespace vrx_names;
  Fill(kPaint);
  Fill(kGraphic);
  // A graphic group binds the base table and the group table, so both interfaces are needed for
  // the graphic form below.
  Fill(kGraphicBase);
  Fill(kGraphicGroup);
  g_type_calls = 0;
  Fake<&VRXPaintProcs::GetPatternParameters, kPaint>(&FakePattern);
  Fake<&VRXPaintProcs::GetPatternParameters2, kPaint>(&FakePattern2);
  Fake<&VRXGraphicProcs::GetType, kGraphic>(&FakeGetType);
  {
    const Object paint_object, content, paint, space, function;
    const CVRXPaint pattern(paint_object.Get());
    ASSERT_NE(pattern.Procs(), nullptr);
    g_out[0] = content.Get();
    g_out[1] = paint.Get();
    g_out[2] = space.Get();
    g_out[3] = function.Get();

    // Nothing asked for: one call, nothing assigned.
    pattern.GetPatternParameters(nullptr, 1, 2, 3, nullptr, 4, 5, nullptr, 6, nullptr);
    EXPECT_THAT(Calls().back().words, ElementsAre(1, 2, 3, 4, 5, 6, 0));
    // The fake filled the outputs all the same. Counts still at 1 show that the wrapper neither
    // referenced nor released what nobody asked for.
    for (const Object* o : {&content, &paint, &space, &function}) EXPECT_EQ(o->Refs(), 1);

    CVRXPaint paint_out;
    CVRXColorSpace space_out;
    CVRXFunction function_out;
    pattern.GetPatternParameters(nullptr, 1, 2, 3, &paint_out, 4, 5, &space_out, 6, &function_out);
    EXPECT_EQ(paint_out.GetContainer(), paint.Get());
    EXPECT_EQ(space_out.GetContainer(), space.Get());
    EXPECT_EQ(function_out.GetContainer(), function.Get());
    // One reference is the test's and one belongs to the wrapper that was filled in.
    for (const Object* o : {&paint, &space, &function}) EXPECT_EQ(o->Refs(), 2);

    // The display-list form always assigns its content.
    CVRXDisplayList list;
    pattern.GetPatternParameters2(list, 1, 2, 3, nullptr, 4, 5, nullptr, 6, nullptr);
    EXPECT_EQ(list.GetContainer(), content.Get());
    EXPECT_THAT(Calls().back().words, ElementsAre(1, 2, 3, 4, 5, 6, 1, 0));
    EXPECT_EQ(content.Refs(), 2);

    // The graphic form: a group only when the graphic is one.
    CVRXGraphicGroup group;
    pattern.GetPatternParameters2(&group, 1, 2, 3, nullptr, 4, 5, nullptr, 6, nullptr);
    EXPECT_THAT(Calls().back().words, ElementsAre(1, 2, 3, 4, 5, 6, 0, 1));
    // g_group is still null, so FakeGetType calls the content a leaf and the group wrapper ends up
    // empty.
    EXPECT_EQ(group.GetContainer(), nullptr);
    g_group = content.Get();
    pattern.GetPatternParameters2(&group, 1, 2, 3, nullptr, 4, 5, nullptr, 6, nullptr);
    EXPECT_EQ(group.GetContainer(), content.Get());
    // The holders are the test, `list` and `group`; the earlier attempt that found a leaf left
    // nothing behind.
    EXPECT_EQ(content.Refs(), 3);

    // A failure raises and assigns nothing.
    g_out[1] = content.Get();
    // The fake writes `content` into the paint output and then fails. paint_out still holding
    // `paint` shows that the status is examined before anything is assigned.
    g_error = NewError("no pattern");
    EXPECT_THROW(
        pattern.GetPatternParameters(nullptr, 1, 2, 3, &paint_out, 4, 5, nullptr, 6, nullptr),
        CKLUError);
    EXPECT_EQ(paint_out.GetContainer(), paint.Get());
  }
  ExpectBackToBaseline();
}

// The display-list-port forms over the real library's flattening port.
class DisplayListPortFormsTest : public klu_test::EnginesTest<PeripheryWrappersTest> {};

// Written while the factory runs, because the fetched list may be gone once the call has returned.
int32_t g_list_refs = 0;
KLUError PatternSeeingItsList(KLUContainer* out, KLUContainer list, V, V, V, KLUContainer, V, V,
                              V) {
  // The list is alive at this point, so its counter can be read; nothing is kept, which leaves the
  // wrapper responsible for letting it go.
  g_list_refs = *KLUContainers().DebugGetRefCountAddr(list);
  *out = nullptr;
  return TakeError();
}

TEST_F(DisplayListPortFormsTest, TheFetchedDisplayListLivesForTheCallOnly) {
  {
    const CVRXFlatSettings settings(72, 72, 2, 800, 36);
    const float area[4] = {0, 0, 100, 100};
    const CVRXFlatteningPort flat(CVRXColorSpace(), settings, area);
    // The port wrapper is built on the container of the flattening port, and the factories below
    // are given this port in place of a display list.
    const CVRXDisplayListPort port(flat.GetContainer());
    // The library's own: a pattern keeps the list, a refusal lets it go.
    const VRXRect cell{0, 0, 10, 10};
    // The cell and the steps are handed over as addresses in integer form, so both arrays must
    // live through the calls that read them.
    const float steps[2] = {10, 10};
    {
      // The factory's result is adopted, so the pattern, and with it the list it keeps, is gone at
      // the end of this block.
      const CVRXPaint tiles(
          CVRXNewPaint::NewPatternServer(port, 0, V(&cell), V(steps), nullptr, 0, 0, 0), true);
      const CVRXPaint mask(CVRXNewPaint::NewSoftMaskServer(port, 0, 1, 0, nullptr, 0, nullptr),
                           true);
      CVRXDisplayList list;
      tiles.GetPatternParameters2(list, 0, 0, 0, nullptr, 0, 0, nullptr, 0, nullptr);
      EXPECT_NE(list.GetContainer(), nullptr) << "the pattern's content is the port's list";
    }
    // Passing 0 for the steps is a null address, which the library refuses. The display list has
    // been fetched by then, and the baseline check at the end shows that the failure did not keep
    // it.
    auto [message, component] = klu_test::CaughtKLUError(
        [&] { CVRXNewPaint::NewPatternServer(port, 0, V(&cell), 0, nullptr, 0, 0, 0); });
    EXPECT_THAT(message, HasSubstr("cell and steps"));

    Fake<&VRXNewPaintProcs::NewPatternServer, vrx_names::kNewPaint>(&PatternSeeingItsList);
    // The calls above have already bound the real factory's table, so without the bump the fake
    // would not be reached.
    BumpUnregisterCount();
    EXPECT_EQ(CVRXNewPaint::NewPatternServer(port, 1, 2, 3, nullptr, 4, 5, 6), nullptr);
    // The one reference is the wrapper's own, held for the length of the call. 0 would mean a list
    // nobody keeps alive, 2 a reference too many.
    EXPECT_EQ(g_list_refs, 1) << "the list is held while the factory runs";
    // Repeats the call with a refusal from the fake, so the wrapper has to let go of the list
    // while the exception is on its way out.
    g_error = NewError("refused");
    EXPECT_THROW(CVRXNewPaint::NewPatternServer(port, 1, 2, 3, nullptr, 4, 5, 6), CKLUError);
  }
  ExpectBackToBaseline();
}

}  // namespace
