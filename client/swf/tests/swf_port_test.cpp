// The SWF port wrappers against a back end of the tests' own: what each
// operation calls with which arguments, the references the wrappers hold,
// and the errors a back end's failure becomes.

#include "meetrix/client/swf_port.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "fake_backend.h"
#include "meetrix/client/base_tables.h"
#include "meetrix/client/swf_objects.h"

namespace {

using namespace KLU_T_MT;
using Calls = std::vector<std::string>;

// Runs each test against a fresh back end, made after the base fixture is set up and destroyed
// before the base is torn down.
class SWFPortTest : public klu_test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    backend = std::make_unique<swf_fake::Backend>(lookup);
  }
  void TearDown() override {
    backend.reset();
    ClientTest::TearDown();
  }
  // Reads the live count straight from the container table and dereferences the address unchecked,
  // so pass the handle of a container that still exists.
  int32_t RefCount(KLUContainer c) { return *KLUContainers().DebugGetRefCountAddr(c); }

  std::unique_ptr<swf_fake::Backend> backend;
};

// The least a port needs as its context: it answers 0 and leaves the name slot alone.
class NamelessContext : public ClientVRXSWFSymbolContext {
 public:
  int32_t GetNameForBlendmodeSymbol(CSWFPortMovieClip, int32_t, CKLUString*) override { return 0; }
};

TEST_F(SWFPortTest, AMovieIsBuiltWithTheArgumentsGivenInOrder) {
  {
    const CSWFPortAnimation animation;
    animation.SetCubicCurveTolerance(10.0);
    animation.SetFrameRate(12.0f);
    animation.SetJPEGQuality(80);
    animation.SetSwfVersion(10);
    animation.EnableAS3Support();
    animation.SetNetworkAccess(1);
    // The back end numbers what it makes in order of creation, which gives the names in the
    // expected log: animation#1, frame#2, context#3, port#4, clip#5, object#6.
    const CSWFPortFrame frame = animation.NewFrame();
    animation.SetFrameDimensions(612, 792);
    const CVRXSWFPort port(612, 792, frame, frame, animation,
                           CVRXSWFSymbolContext(new NamelessContext));
    // Planted in the back end, so the 7 read on the next line must have come through the procedure
    // and not from the wrapper.
    backend->depth = 7;
    EXPECT_EQ(port.GetCurrentDepth(), 7);
    const CSWFPortMovieClip clip = animation.NewMovieClip();
    const CSWFPortObject object = clip.NewObject();
    object.SetDepth(7);
    object.Translate(1.5f, -2);
    object.SetName("RichMedia_42");
    frame.Show(object);
    // A default-made object wrapper holds no handle; it is passed on and logged as null, not
    // refused.
    frame.AddSymbol(CSWFPortObject(), "quorvel");
  }
  // Compared after the wrappers' scope has closed, so a logged call made by one of their
  // destructors would show up here as an extra entry.
  EXPECT_EQ(
      backend->calls,
      (Calls{"NewSWFAnimation", "animation#1.SetCubicCurveTolerance 10",
             "animation#1.SetFrameRate 12", "animation#1.SetJPEGQuality 80",
             "animation#1.SetSwfVersion 10", "animation#1.EnableAS3Support",
             "animation#1.SetNetworkAccess 1", "animation#1.New frame",
             "animation#1.SetFrameDimensions 612 792", "NewExternalVRXSWFSymbolContext",
             "NewPort5 612 792 9 frame#2 frame#2 animation#1 context#3", "port#4.GetCurrentDepth",
             "animation#1.New clip", "clip#5.New object", "object#6.SetDepth 7",
             "object#6.Translate 1.5 -2", "object#6.SetName RichMedia_42", "frame#2.Show object#6",
             "frame#2.AddSymbol null quorvel"}));
}

TEST_F(SWFPortTest, DataAndNamesReachTheBackEndAsExactCopies) {
  const CSWFPortAnimation animation;
  const CSWFPortFrame frame = animation.NewFrame();
  // The text has 33 characters, 16 in the opening tag and 17 in the closing one. The length 34
  // takes in the terminating zero, which must arrive as data.
  const std::string config("<Configurations></Configurations>", 34);
  frame.AddBinaryData(config, "richmediacontent");
  frame.AddABC(std::string(7510, 'x'));
  // The length is given because the second byte is zero; without it the string would end after one
  // byte and the log would say 1 instead of 2.
  frame.AddAction(std::string("\x07\x00", 2), 1, "__Packages.scripts.uButton1");
  EXPECT_EQ(backend->CallsStartingWith("frame#2.Add"),
            (Calls{"frame#2.AddBinaryData 34 richmediacontent", "frame#2.AddABC 7510",
                   "frame#2.AddAction 2 1 __Packages.scripts.uButton1"}));
  // The log holds sizes, so the bytes themselves are compared with the copy the back end kept.
  EXPECT_EQ(backend->buffers.begin()->second, config);
  EXPECT_EQ(backend->buffers.begin()->second.back(), '\0');
}

TEST_F(SWFPortTest, WrappersHoldOneReferenceEachAndDropItWhenTheyGo) {
  const CSWFPortAnimation animation;
  // Taking the raw handle adds no reference, as the count of 1 below shows.
  const KLUContainer handle = animation.Handle();
  EXPECT_EQ(RefCount(handle), 1) << "a new animation is unowned: the wrapper is its owner";
  {
    CSWFPortAnimation copy(animation);
    EXPECT_EQ(RefCount(handle), 2);
    // The default constructor makes a real animation of its own. The assignment lets go of that
    // one and shares the first, whose holders are then animation, copy and other: 3.
    CSWFPortAnimation other;
    other = copy;
    EXPECT_EQ(RefCount(handle), 3);
  }
  EXPECT_EQ(RefCount(handle), 1);
  const CSWFPortFrame frame = animation.NewFrame();
  EXPECT_EQ(RefCount(frame.Handle()), 2) << "the back end keeps the frame too";
  // Unlike the animation, a default-made object asks the back end for nothing: it is empty, yet it
  // already has its procedure table.
  const CSWFPortObject none;
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_NE(none.Procedures(), nullptr);
}

TEST_F(SWFPortTest, AChildTheBackEndDidNotMakeIsAnInvalidContainer) {
  const CSWFPortAnimation animation;
  // The keys are the procedure names as they appear in the call log. This entry stays in place
  // when the second one is added below.
  backend->failing["New frame"] = "no";
  EXPECT_EQ(klu_test::CaughtKLUError([&] { animation.NewFrame(); }).first, "invalid container");
  backend->failing["NewSWFAnimation"] = "no";
  EXPECT_EQ(klu_test::CaughtKLUError([] { CSWFPortAnimation none; }).first, "invalid container");
}

TEST_F(SWFPortTest, AFailedOperationRaisesTheBackEndsError) {
  const CSWFPortAnimation animation;
  // The key under which the back end refuses; the refusal text is built from it, so an error from
  // another procedure would not match.
  struct Case {
    const char* procedure;
    std::function<void()> call;
  };
  const std::vector<Case> cases = {
      {"SetFrameDimensions", [&] { animation.SetFrameDimensions(1, 1); }},
      {"SetSwfVersion", [&] { animation.SetSwfVersion(9); }},
      {"Export2", [&] { animation.Export2(nullptr, 1); }},
      {"AddBinaryData", [&] { animation.NewFrame().AddBinaryData("x", "n"); }},
  };
  for (const Case& c : cases) {
    // Assigning replaces the whole map, so one procedure fails per round. That lets NewFrame
    // succeed in the last case and the error come from AddBinaryData.
    backend->failing = {{c.procedure, std::string("refused ") + c.procedure}};
    EXPECT_EQ(klu_test::CaughtKLUError(c.call),
              std::make_pair(std::string("refused ") + c.procedure, std::string("SWF")))
        << c.procedure;
  }
  backend->failing.clear();
}

TEST_F(SWFPortTest, ShaderDataComeWithOneReferenceWhichTheWrapperOwns) {
  // Data exist for key 3 alone, the one kVoskExclusion asks for. kVoskColor finds no entry and
  // gives a null handle of size 0.
  backend->vosk[3] = "shader-bytes";
  {
    const CKLUSharedBuff none = CSWFPortAnimation::GetVosk(kVoskColor);
    EXPECT_EQ(none.Handle(), nullptr);
    EXPECT_EQ(none.Size(), 0u);
    const CKLUSharedBuff data = CSWFPortAnimation::GetVosk(kVoskExclusion);
    // An ASSERT, so the bytes are not read when the size is wrong; "shader-bytes" has 12
    // characters.
    ASSERT_EQ(data.Size(), 12u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.Data()), data.Size()), "shader-bytes");
  }
  // Both wrappers went with the block above, so the count must be back at the fixture's baseline.
  EXPECT_EQ(klu_test::Counts().live_buffers, baseline.live_buffers) << "a shader buffer leaked";
}

TEST_F(SWFPortTest, AnInterfaceTheBackEndLacksRaisesAtItsFirstUse) {
  backend.reset();  // nothing registered
  // A global switch, so it is put back below for the tests that follow. The constructor has to
  // raise even while it is off.
  KLUSetThrowOnMissing(false);
  EXPECT_THROW(CSWFPortAnimation{}, CKLUError);
  KLUSetThrowOnMissing(true);
}

TEST_F(SWFPortTest, TestMovieObjectsPassTheirArguments) {
  const CSWFPortAnimation animation;
  animation.SetBackgroundColor(1, 1, 1);
  const CSWFPortButton button = animation.NewButton();
  const CSWFPortMovieClip clip = animation.NewMovieClip();
  // The back end's procedure is logged as SetMovie, though the wrapper's method is SetUpMovie.
  button.SetUpMovie(clip);
  button.SetHitArea(animation.Handle(), -25, -25, 25, 25);
  const CSWFPortEventSound sound = animation.NewEventSound();
  sound.SetSampleCount(1600000);
  // Sound data are logged by size, so "pcm" appears as 3.
  sound.SetSoundData("pcm");
  const CSWFPortSoundObject instance = sound.NewSoundObject();
  // The sound object was made before this temporary frame, hence soundobject#5 and frame#6 in the
  // log.
  animation.NewFrame().StartSound(instance);
  EXPECT_EQ(
      backend->calls,
      (Calls{"NewSWFAnimation", "animation#1.SetBackgroundColor 1 1 1", "animation#1.New button",
             "animation#1.New clip", "button#2.SetMovie clip#3",
             "button#2.SetHitArea animation#1 -25 -25 25 25", "animation#1.New sound",
             "sound#4.SetSampleCount 1600000", "sound#4.SetSoundData 3", "sound#4.New soundobject",
             "animation#1.New frame", "frame#6.StartSound soundobject#5"}));
}

}  // namespace
