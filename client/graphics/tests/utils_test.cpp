// The graphics utilities' wrappers: against a recording fake registered
// through the base library for the marshalling, without any library for the
// defaults, and against the graphics library for what it really does.

#include "meetrix/client/utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_fixture.h"
#include "engines_client_test.h"
#include "meetrix/client/base_tables.h"
#include "meetrix/client/color.h"
#include "meetrix/engines/registrar.h"
#include "meetrix/engines/vrx.h"
#include "meetrix/engines/zuo.h"

namespace {

using namespace KLU_T_MT;

// What the fake saw and what it answers.
struct Fake {
  std::vector<std::string> calls;
  std::vector<uintptr_t> args;
  // The three answers differ from the values the tests put in their own variables, so a result
  // that was never copied back is noticed.
  int32_t status = 0;
  int32_t level = 7;
  int32_t result = 5;
  bool fail = false;
};
// Global because the procedure table holds plain function pointers, which carry no user data.
// RegisterFake resets it, so nothing recorded or set by one test reaches the next.
Fake g_fake;

// Makes a real error handle through the base library. The component "FAKE" lets a test tell that
// both strings survive the trip into the exception.
KLUError FakeError(const char* message) {
  return KLUErrors().NewError(message, "FAKE", 0, 0, nullptr);
}

KLUError FakeGPUInfo(VRXUtilsValue a, VRXUtilsValue b, int32_t* level, VRXUtilsValue c,
                     VRXUtilsValue d, int32_t* status) {
  g_fake.calls.push_back("GetGPUInfo");
  // The incoming level and status are recorded last, and before the lines below overwrite them, so
  // a test can see what the wrapper started them with.
  g_fake.args = {a, b, c, d, uintptr_t(*level), uintptr_t(*status)};
  *level = g_fake.level;
  *status = g_fake.status;
  return nullptr;
}

// The compatibility result comes back through the first pointer, while the return value is just
// the error handle. Values are recorded in argument order, with level and status moved to the end.
KLUError FakeCheckGPU(int32_t* result, VRXUtilsValue a, VRXUtilsValue b, int32_t* level,
                      VRXUtilsValue c, VRXUtilsValue d, VRXUtilsValue e, int32_t* status) {
  g_fake.calls.push_back("CheckGPUCompatibility");
  g_fake.args = {a, b, c, d, e, uintptr_t(*level), uintptr_t(*status)};
  *result = g_fake.result;
  *level = g_fake.level;
  *status = g_fake.status;
  return nullptr;
}

KLUError FakeSetSpot(uint32_t policy) {
  g_fake.calls.push_back("SetKeltoSpotPolicy");
  g_fake.args = {policy};
  return nullptr;
}

// Answers an integer flag, not an error handle, so here 1 means success where a non-null handle
// elsewhere would mean failure.
int32_t FakeTags(uint8_t enable) {
  g_fake.calls.push_back("QFEnableTags");
  g_fake.args = {enable};
  return 1;
}

KLUError FakePalette(VRXUtilsValue* out, VRXUtilsValue which) {
  g_fake.calls.push_back("GetGlobalPalette");
  g_fake.args = {which};
  // Fails before writing `out`, as an error leaves no palette. Otherwise the answer is twice the
  // request: 21 gives 42, and 0 gives a null palette without any error.
  if (g_fake.fail) return FakeError("no palette here");
  *out = which * 2;
  return nullptr;
}

int32_t FakeSetColorStop(VRXGradient, uint32_t index, float, float, KLUContainer space,
                         const float*) {
  g_fake.calls.push_back("VRXGradientSetColorStop");
  // The space is recorded as the raw address of its container, so an empty colour space shows up
  // as 0.
  g_fake.args = {index, reinterpret_cast<uintptr_t>(space)};
  return 2;  // any non-zero answer is success
}

// Runs on the base library without the graphics library, so a test sees either no utilities at all
// or the fake ones it registers itself.
class UtilsTest : public klu_test::ClientTest {
 protected:
  void TearDown() override {
    // The fake's names are withdrawn before the base class tears down, so they cannot answer a
    // later test that expects no library.
    registrar.UnregisterAll();
    ClientTest::TearDown();
  }

  void RegisterFake() {
    g_fake = Fake{};
    // Zeroed first: the slots not filled below stay null, and calling one of them answers a "not
    // implemented" error, which the marshalling test relies on.
    VRXUtilsProcs procs{};
    procs.GetGPUInfo = &FakeGPUInfo;
    procs.CheckGPUCompatibility = &FakeCheckGPU;
    procs.SetKeltoSpotPolicy = &FakeSetSpot;
    procs.QFEnableTags = &FakeTags;
    procs.GetGlobalPalette = &FakePalette;
    procs.VRXGradientSetColorStop = &FakeSetColorStop;
    // The registrar must be bound to the lookup before it can register anything.
    ASSERT_TRUE(registrar.Bind(lookup));
    ASSERT_TRUE(registrar.Register<vrx_names::kUtils>(procs));
  }

  meetrix::engines::Registrar registrar;
};

TEST_F(UtilsTest, WithoutTheLibraryEveryWrapperAnswersItsDefault) {
  // With throw-on-missing on, the first missing name raises instead.
  EXPECT_EQ(klu_test::CaughtKLUError([] { CVRXUtils::Init(); }),
            (std::pair<std::string, std::string>{"", "KLU"}));
  // From here a name that is not found gives the wrapper's default instead of an exception. The
  // switch outlives this test, so it is turned on again at the end.
  KLUSetThrowOnMissing(false);
  EXPECT_FALSE(CVRXUtils::Init());
  EXPECT_FALSE(CVRXUtils::RegisterMonitorProc(nullptr));
  EXPECT_EQ(CVRXUtils::VRXGradientNew(2), nullptr);
  // Not zero, so this default can be told from policy 0, which the library itself may answer as
  // the previous policy.
  EXPECT_EQ(CVRXUtils::SetUncalProfilePolicy(1), 0x40000000u);
  EXPECT_EQ(CVRXUtils::GetXFormCacheSizeUsed(), 0u);
  EXPECT_EQ(CVRXUtils::GetVRXCounterName(0), nullptr);
  EXPECT_FALSE(CVRXUtils::GetGlobalPalette(nullptr, 1));
  EXPECT_EQ(CVRXUtils::GetBoundingBoxPrecision(), 0u);
  EXPECT_FALSE(CVRXUtils::GetKeltoSpotPolicy());
  // These two return nothing; the check is that they come back without throwing.
  CVRXUtils::SetKeltoSpotPolicy(true);
  CVRXUtils::FlushXFormCache();
  // The level word is left alone; the status says there was no library.
  int32_t level = 42, status = 0;
  EXPECT_EQ(CVRXUtils::CheckGPUCompatibility(1, 2, &level, 3, 4, 5, &status), 0);
  EXPECT_EQ(level, 42);
  EXPECT_EQ(status, 1);
  status = 0;
  EXPECT_FALSE(CVRXUtils::GetGPUInfo(1, 2, &level, 3, 4, &status));
  EXPECT_EQ(level, 42);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(CVRXUtils::CheckGPUCompatibility(1, 2, &level, 3, 4, 5), 0) << "no status pointer";
  KLUSetThrowOnMissing(true);
}

TEST_F(UtilsTest, ArgumentsAndAnswersAreMarshalledAsTheLibraryExpects) {
  RegisterFake();
  ASSERT_TRUE(CVRXUtils::Init());

  // The locals start as level 3 and status 0xFF before the library writes.
  struct GPUCase {
    int32_t status;
    bool info;
  } gpu_cases[] = {{0, true}, {2, false}, {-1, false}};
  // The fake returns no error in any of these cases, so the wrapper's answer rests on the status
  // alone: 0 is true, and both a positive and a negative status are false.
  for (const GPUCase& c : gpu_cases) {
    g_fake.status = c.status;
    int32_t level = 0, status = 99;
    EXPECT_EQ(CVRXUtils::GetGPUInfo(11, 12, &level, 13, 14, &status), c.info) << c.status;
    // The caller's own 0 and 99 are not passed on: the library is handed the wrapper's locals, 3
    // and 0xFF.
    EXPECT_EQ(g_fake.args, (std::vector<uintptr_t>{11, 12, 13, 14, 3, 0xFF}));
    // Level and status are copied back even when the answer is false.
    EXPECT_EQ(level, 7);
    EXPECT_EQ(status, c.status);
  }
  int32_t level = 0, status = 0;
  g_fake.status = 4;
  // Unlike GetGPUInfo, a non-zero status does not change the answer: the library's result 5 is
  // returned as it is, with status 4 beside it.
  EXPECT_EQ(CVRXUtils::CheckGPUCompatibility(1, 2, &level, 3, 4, 5, &status), 5);
  EXPECT_EQ(g_fake.args, (std::vector<uintptr_t>{1, 2, 3, 4, 5, 3, 0xFF}));
  EXPECT_EQ(level, 7);
  EXPECT_EQ(status, 4);

  CVRXUtils::SetKeltoSpotPolicy(true);
  // The bool travels as the integer 1 or 0.
  EXPECT_EQ(g_fake.args, std::vector<uintptr_t>{1});
  CVRXUtils::SetKeltoSpotPolicy(false);
  EXPECT_EQ(g_fake.args, std::vector<uintptr_t>{0});
  EXPECT_TRUE(CVRXUtils::QFEnableTags(true));
  EXPECT_EQ(g_fake.args, std::vector<uintptr_t>{1});

  VRXUtilsValue palette = 0;
  EXPECT_TRUE(CVRXUtils::GetGlobalPalette(&palette, 21));
  EXPECT_EQ(palette, 42u);
  // The fake succeeds here but writes 0 x 2 = 0, so false comes from the null value and not from
  // an error.
  EXPECT_FALSE(CVRXUtils::GetGlobalPalette(&palette, 0)) << "a null palette is none";

  // The colour space goes as its container; any non-zero answer is true.
  const CVRXColorSpace empty;
  const float colour[1] = {0};
  EXPECT_TRUE(CVRXUtils::VRXGradientSetColorStop(nullptr, 3, 0, 0.5f, empty, colour));
  // Index 3, then 0 for the null container of the empty space. The fake's answer of 2 would fail a
  // wrapper that compared with 1.
  EXPECT_EQ(g_fake.args, (std::vector<uintptr_t>{3, 0}));

  // An error handle becomes CKLUError with the library's message; the
  // stubbed slots answer "not implemented".
  g_fake.fail = true;
  const auto [message, component] =
      klu_test::CaughtKLUError([] { CVRXUtils::GetGlobalPalette(nullptr, 1); });
  EXPECT_EQ(message, "no palette here");
  EXPECT_EQ(component, "FAKE");
  // RegisterFake leaves this slot empty, so the stub's own error arrives, naming the procedure it
  // stands in for.
  const auto stub = klu_test::CaughtKLUError([] { CVRXUtils::SetBoundingBoxPrecision(3); });
  EXPECT_EQ(stub.first, "not implemented: VRXUtilsSetBoundingBoxPrecisionProc");
  ExpectBackToBaseline();
}

// Here the engine libraries are started, so the wrappers reach the real utilities and no fake is
// registered.
class UtilsLibraryTest : public klu_test::EnginesTest<> {};

TEST_F(UtilsLibraryTest, EveryUtilityIsRegisteredUnderItsName) {
  // Goes through the shared name table, so a name added there without a registered procedure fails
  // here.
  for (uint32_t i = 0; i < vrx_names::kUtils.count; ++i) {
    const KLUNamePair& pair = vrx_names::kUtils.pairs[i];
    EXPECT_NE(lookup("VRXUtilsInterface", pair.method, pair.procedure), nullptr) << pair.procedure;
  }
  EXPECT_EQ(lookup("VRXUtilsInterface", "VRXGradientNew", "VRXUtilsVRXGradientNew"), nullptr)
      << "the gradient factory carries V2";
  EXPECT_TRUE(CVRXUtils::Init());
}

// Does nothing, since the tests use just its address, by which registering and unregistering
// recognise it.
void Monitor(VRXUtilsValue) {}

TEST_F(UtilsLibraryTest, GradientStopsLendTheirSpaceAndTheWrapperTakesItsOwn) {
  const CVRXColorSpace rgb(1, false);
  // Counted again after `rgb` is made: it is still alive at the final check and would otherwise
  // look like a leak.
  baseline = klu_test::Counts();
  {
    // Two stops, at index 0 and 1. Only stop 1 is ever set, which leaves 0 as the unset case and 2
    // as the first index past the end.
    VRXGradient gradient = CVRXUtils::VRXGradientNew(2);
    ASSERT_NE(gradient, nullptr);
    const float red[3] = {1, 0, 0};
    ASSERT_TRUE(CVRXUtils::VRXGradientSetColorStop(gradient, 1, 0.75f, 0.5f, rgb, red));
    uint32_t stops = 0, components = 0;
    ASSERT_TRUE(CVRXUtils::VRXGradientGetInfo(gradient, &stops, &components, 0));
    EXPECT_EQ(stops, 2u);
    // Three components, matching the RGB stop, although stop 0 has no colour yet.
    EXPECT_EQ(components, 3u);

    const CVRXColorSpace gray(0, false);
    // Starts out sharing gray's container, so comparing containers shows whether a call replaced
    // the space.
    CVRXColorSpace space = gray;
    float position = 0, midpoint = 0, colour[32] = {};
    // A stop never set and an index past the end leave the caller's space.
    for (uint32_t index : {0u, 2u}) {
      EXPECT_FALSE(
          CVRXUtils::VRXGradientGetColorStop(gradient, index, &position, &midpoint, space, colour));
      EXPECT_EQ(space.GetContainer(), gray.GetContainer());
    }
    ASSERT_TRUE(
        CVRXUtils::VRXGradientGetColorStop(gradient, 1, &position, &midpoint, space, colour));
    // The very container that was passed in, not a new space equal to it.
    EXPECT_EQ(space.GetContainer(), rgb.GetContainer());
    EXPECT_FLOAT_EQ(position, 0.75f);
    EXPECT_FLOAT_EQ(colour[0], 1.f);
    // Raises the gradient to two references, so the first release below gives back this one and
    // the second gives back the one from VRXGradientNew.
    EXPECT_TRUE(CVRXUtils::VRXGradientAddRef(gradient));
    EXPECT_TRUE(CVRXUtils::VRXGradientRelease(gradient));
    // The wrapper's reference outlives the gradient.
    EXPECT_TRUE(CVRXUtils::VRXGradientRelease(gradient));
    EXPECT_EQ(space.GetFamily(), 1);
  }
  // Checked outside the block, once `gray` and `space` have let go of their references.
  ExpectBackToBaseline();
}

TEST_F(UtilsLibraryTest, SettingsAndTheTransformCache) {
  EXPECT_TRUE(CVRXUtils::RegisterMonitorProc(&Monitor));
  // A second registration of the same procedure is refused and not counted, so a single unregister
  // removes it and the next one finds nothing.
  EXPECT_FALSE(CVRXUtils::RegisterMonitorProc(&Monitor)) << "registered once";
  EXPECT_TRUE(CVRXUtils::UnregisterMonitorProc(&Monitor));
  EXPECT_FALSE(CVRXUtils::UnregisterMonitorProc(&Monitor));

  // The setter answers the policy it replaces: 0 at first, then 5, and the second call also puts 0
  // back.
  EXPECT_EQ(CVRXUtils::SetUncalProfilePolicy(5), 0u);
  EXPECT_EQ(CVRXUtils::SetUncalProfilePolicy(0), 5u) << "the previous policy";
  CVRXUtils::SetBoundingBoxPrecision(12);
  EXPECT_EQ(CVRXUtils::GetBoundingBoxPrecision(), 12u);
  CVRXUtils::SetKeltoSpotPolicy(true);
  EXPECT_TRUE(CVRXUtils::GetKeltoSpotPolicy());
  int32_t level = 9, status = 0;
  // The real library reports status 1, which the wrapper turns into false.
  EXPECT_FALSE(CVRXUtils::GetGPUInfo(0, 0, &level, 0, 0, &status)) << "no graphics processor";
  EXPECT_EQ(status, 1);

  // Calibrated conversions fill the cache; flushing and a bound empty it.
  const CVRXColorProfile gray(CVRXNewColorProfile::NewGrayProfile(nullptr, nullptr, false, 1),
                              true);
  const CVRXColorSpace cal_gray(gray, false), rgb(1, false);
  const float half = 0.5f;
  float out[3] = {};
  cal_gray.ConvertOneColor(&half, rgb, out);
  // At least one, since the test does not depend on how many entries a single conversion adds.
  EXPECT_GE(CVRXUtils::GetXFormCacheSizeUsed(), 1u);
  CVRXUtils::FlushXFormCache();
  EXPECT_EQ(CVRXUtils::GetXFormCacheSizeUsed(), 0u);
  // With room for one entry, the RGB and CMYK conversions that follow need different transforms,
  // yet the size used stays at 1.
  CVRXUtils::SetXFormCacheSizeMax(1);
  EXPECT_EQ(CVRXUtils::GetXFormCacheSizeMax(), 1u);
  cal_gray.ConvertOneColor(&half, rgb, out);
  const CVRXColorSpace cmyk(2, false);
  float ink[4] = {};
  cal_gray.ConvertOneColor(&half, cmyk, ink);
  EXPECT_EQ(CVRXUtils::GetXFormCacheSizeUsed(), 1u);
}

}  // namespace
