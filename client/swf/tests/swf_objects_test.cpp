// The program's symbol context as the back end sees it: the name callback's
// answers, its barrier, and who deletes the program object.

#include "meetrix/client/swf_objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "client_fixture.h"
#include "fake_backend.h"
#include "meetrix/client/base_tables.h"
#include "meetrix/client/dictionary.h"
#include "meetrix/client/pipeline.h"
#include "meetrix/client/port.h"
#include "meetrix/client/swf_port.h"

namespace {

using namespace KLU_T_MT;

// Raised by TestContext's constructor and lowered by its destructor, so it shows whether the
// program object still lives once no test holds a pointer to it.
int g_alive = 0;

// What the callback was given. It belongs to the fixture, not to the context, so it can be read
// without touching a TestContext. The start values false and -1 differ from the empty clip and the
// modes the tests expect, so a callback that never ran is noticed.
struct Seen {
  bool clipEmpty = false;
  bool clipHasTable = false;
  int32_t mode = -1;
};

class TestContext : public ClientVRXSWFSymbolContext {
 public:
  enum class Answer { kNothing, kName, kStdThrow, kOtherThrow };
  TestContext(Answer answer, Seen* seen) : m_answer(answer), m_seen(seen) { ++g_alive; }
  ~TestContext() override { --g_alive; }
  int32_t GetNameForBlendmodeSymbol(CSWFPortMovieClip clip, int32_t mode,
                                    CKLUString* name) override {
    // The arguments are recorded before the switch, so they are kept for the answers that throw as
    // well.
    m_seen->clipEmpty = clip.IsEmpty();
    m_seen->clipHasTable = clip.Procedures() != nullptr;
    m_seen->mode = mode;
    switch (m_answer) {
      case Answer::kNothing:
        // The name slot is left untouched here; the back end must cope with a slot nobody filled.
        return 0;
      case Answer::kName:
        *name = CKLUString("quorvel_HueShader");
        return 5;
      case Answer::kStdThrow:
        throw std::runtime_error("no name for that");
      case Answer::kOtherThrow:
        // An int has no what(), so the report cannot take its text from the exception and a fixed
        // text is expected instead.
        throw 17;
    }
    return 0;
  }

 private:
  Answer m_answer;
  Seen* m_seen;
};

class SymbolContextTest : public klu_test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    g_alive = 0;
    backend = std::make_unique<swf_fake::Backend>(lookup);
  }
  void TearDown() override {
    // The back end goes first because its end is what deletes the program objects; the count is
    // checked after that. A test that has already reset it loses nothing, as a second reset of a
    // null pointer does nothing.
    backend.reset();
    EXPECT_EQ(g_alive, 0) << "a program object outlived its back end";
    ClientTest::TearDown();
  }
  // A port made with the context, as the page renderer makes one.
  void MakePort(TestContext::Answer answer) {
    // These wrappers are locals and are gone when MakePort returns, so a later AskSymbolName
    // reaches a context kept alive by the back end alone.
    const CSWFPortAnimation animation;
    const CSWFPortFrame frame = animation.NewFrame();
    CVRXSWFPort port(100, 100, frame, frame, animation,
                     CVRXSWFSymbolContext(new TestContext(answer, &seen)));
  }

  std::unique_ptr<swf_fake::Backend> backend;
  Seen seen;
};

TEST_F(SymbolContextTest, AnEmptyNameSlotAnswersNullAndStoresTheResult) {
  MakePort(TestContext::Answer::kNothing);
  // The pair is the name and the stored result. With true as the first argument the callback sees
  // a real clip, with false an empty wrapper.
  EXPECT_EQ(backend->AskSymbolName(true, 4), std::make_pair(std::string(), 0));
  EXPECT_FALSE(seen.clipEmpty);
  EXPECT_EQ(seen.mode, 4);
}

TEST_F(SymbolContextTest, ANullClipStillAsksWithAnEmptyWrapper) {
  MakePort(TestContext::Answer::kNothing);
  backend->AskSymbolName(false, 9);
  EXPECT_TRUE(seen.clipEmpty);
  EXPECT_FALSE(seen.clipHasTable);
  EXPECT_EQ(seen.mode, 9);
}

TEST_F(SymbolContextTest, ANameIsHandedOverWithOneReferenceForTheBackEnd) {
  MakePort(TestContext::Answer::kName);
  // Counted after the port is made, so atoms from the set-up don't disturb the comparison; what
  // could differ is the atom of the name itself.
  const uint64_t atoms = klu_test::Counts().live_atoms;
  EXPECT_EQ(backend->AskSymbolName(false, 4), std::make_pair(std::string("quorvel_HueShader"), 5));
  // The back end dropped its reference: no atom is left over.
  EXPECT_EQ(klu_test::Counts().live_atoms, atoms);
}

TEST_F(SymbolContextTest, AnExceptionIsReportedAndNeverReachesTheBackEnd) {
  struct Case {
    TestContext::Answer answer;
    const char* report;
  };
  for (const Case& c : {Case{TestContext::Answer::kStdThrow, "no name for that"},
                        Case{TestContext::Answer::kOtherThrow, "unknown KLU error"}}) {
    // Each round expects exactly one report, so the one from the round before must go.
    klu_test::Reports().clear();
    MakePort(c.answer);
    // The callback's own answers here are 0 or 5, so -1 shows that no result was stored.
    EXPECT_EQ(backend->AskSymbolName(false, 1), std::make_pair(std::string(), -1))
        << "the result word is left as it was";
    EXPECT_EQ(klu_test::Reports(), std::vector<std::string>{c.report});
  }
}

TEST_F(SymbolContextTest, OnlyTheBackEndDeletesTheProgramObject) {
  {
    const CSWFPortAnimation animation;
    const CSWFPortFrame frame = animation.NewFrame();
    {
      CVRXSWFSymbolContext context(new TestContext(TestContext::Answer::kNothing, &seen));
      // Copying the wrapper makes no second TestContext: the count is still 1 after both wrappers
      // and the port wrapper have gone.
      CVRXSWFSymbolContext copy(context);
      EXPECT_NE(copy.Procs(), nullptr);
      const CVRXSWFPort port(10, 10, frame, frame, animation, context);
    }
    EXPECT_EQ(g_alive, 1) << "the port still holds the context";
  }
  backend.reset();
  EXPECT_EQ(g_alive, 0);
}

TEST_F(SymbolContextTest, AContextTheBackEndDidNotMakeIsDeletedAndReported) {
  backend->failing["NewExternalVRXSWFSymbolContext"] = "no";
  try {
    // The constructor throws, so no destructor of this wrapper will run; the constructor itself
    // has to delete the object it was handed, or the count below would stay at 1.
    CVRXSWFSymbolContext context(new TestContext(TestContext::Answer::kNothing, &seen));
    ADD_FAILURE() << "no error";
  } catch (const WEHException& error) {
    EXPECT_STREQ(error.what(),
                 "null VRXSWFSymbolContext passed to CVRXSWFSymbolContext constructor");
  }
  EXPECT_EQ(g_alive, 0);
  EXPECT_THROW(CVRXSWFSymbolContext::FromHandle(nullptr), WEHException);
}

TEST_F(SymbolContextTest, TheCacheOfTheMethodSetIsEmptiedAtTheStop) {
  // Making a context is what fills the cache, so a port is needed before the count can be 1.
  MakePort(TestContext::Answer::kNothing);
  EXPECT_EQ(VRXSWFSymbolContextTerminate::Get().count, 1u);
  VRXSWFSymbolContextTerminate::Get().Terminate();
  EXPECT_EQ(VRXSWFSymbolContextTerminate::Get().first, nullptr);
  VRXSWFSymbolContextTerminate::Get().Terminate();  // nothing left to delete
}

// The families' singletons sit in separate files and libraries; the list
// still runs in the layer's order, from the SWF port's objects back to the
// graphics ports.
TEST(StaticOrder, LinkedFamiliesRunInTheLayersOrder) {
  std::vector<const LazyTerminate*> walk;
  for (const LazyTerminate* e = LazyTerminate::List().first; e; e = e->Next()) {
    walk.push_back(e);
    if (e->Next()) {
      // Neighbours may share an order value; the list must just never rise from one entry to the
      // next.
      EXPECT_GE(e->Order(), e->Next()->Order());
    }
  }
  // Compares addresses, and answers walk.size() for an entry that is not in the list.
  auto index_of = [&](const LazyTerminate& e) {
    return std::find(walk.begin(), walk.end(), &e) - walk.begin();
  };
  const auto resolver = index_of(VRXSWFPortErrorResolverTerminate::Get());
  const auto context = index_of(VRXSWFSymbolContextTerminate::Get());
  const auto keys = index_of(VRX_CCO_keys::Get());
  const auto segments = index_of(GPLineSegmentTerminate::Get());
  const auto port = index_of(CVRXPortTerminate::Get());
  const auto gstate = index_of(CVRXGStatePortTerminate::Get());
  EXPECT_LT(resolver, context);
  EXPECT_LT(context, keys);
  EXPECT_LT(keys, segments);
  EXPECT_LT(segments, port);
  EXPECT_LT(port, gstate);
  // This bound also proves that the other five are linked. A missing entry would have index
  // walk.size(), which cannot be less than the index of the one after it in this chain.
  EXPECT_LT(gstate, static_cast<std::ptrdiff_t>(walk.size()));
}

}  // namespace
