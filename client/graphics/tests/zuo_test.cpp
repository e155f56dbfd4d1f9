// The colour engine through its client: the interface is complete, profiles
// load from memory and by code, and transforms agree with lcms2's transicc.

#include "meetrix/client/zuo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client_fixture.h"
#include "meetrix/engines/zuo.h"
#include "meetrix/testing/run_program.h"
#include "meetrix/testing/testkit.h"
#include "test_profiles.h"

namespace {

using KLU_T_MT::CZUO;
using meetrix::testing::RunProgram;

// These tests run the colour engine through the CZUO client and its procedure table. The fixture
// starts the client, then the engine, and only then binds the table, since Init needs the
// procedures registered; teardown goes the other way. Calls answer a status and hand out profiles,
// lists, strings and transforms through a pointer argument, each to be given back with its own
// UnReference call. The tests cover good, damaged, stale and foreign input, and one compares
// converted colours with the output of transicc. Tests that stop the engine start it again before
// they end.
class ZUOTest : public klu_test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_EQ(ZUOStart(lookup, 0), 1);
    ASSERT_TRUE(CZUO::Init());
  }
  void TearDown() override {
    // The result is not checked: a test that broke off between a stop and a restart leaves nothing
    // to stop, and the answer is then 0.
    ZUOStop();
    ClientTest::TearDown();
  }

  std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    meetrix::testing::WriteBytes(dir / name, bytes);
    return (dir / name).string();
  }

  // Asks for the size first and then has the data copied into a buffer of exactly that size. If
  // the size call fails without writing, the result is an empty vector.
  std::vector<uint8_t> DataOf(ZUOProfile profile) {
    uint32_t size = 0;
    EXPECT_EQ(CZUO::Procs().ProfileSize(profile, &size), kZUOOk);
    std::vector<uint8_t> bytes(size);
    EXPECT_EQ(CZUO::Procs().ProfileData(profile, bytes.data(), size), kZUOOk);
    return bytes;
  }

  // Has to stay above dir, which is initialised from it; members are built in the order they are
  // declared.
  meetrix::testing::TempDir scratch;
  const std::filesystem::path dir = scratch.path();
};

TEST_F(ZUOTest, EveryProcedureIsRegisteredWhileStartedAndStubsAnswerAStatus) {
  for (const KLUNamePair& pair : zuo_names::kInterface2Pairs) {
    EXPECT_NE(lookup("ZUOInterface2", pair.method, pair.procedure), nullptr) << pair.procedure;
  }
  // The bound table must hold the very address that the lookup gives.
  EXPECT_EQ(lookup("ZUOInterface2", "BuildDatabase", "ZUO_BuildDatabaseProc2"),
            reinterpret_cast<KLUProcAddr>(CZUO::Procs().BuildDatabase));
  // A lookup matches the exact procedure name, version suffix included: this method is registered
  // without a suffix, and asking for Proc2 finds nothing.
  EXPECT_NE(lookup("ZUOInterface2", "MakeDeviceLinkFromLUT", "ZUO_MakeDeviceLinkFromLUTProc"),
            nullptr);
  EXPECT_EQ(lookup("ZUOInterface2", "MakeDeviceLinkFromLUT", "ZUO_MakeDeviceLinkFromLUTProc2"),
            nullptr);
  // A stub must never read as success.
  EXPECT_EQ(CZUO::Procs().MakeGamutTest(), kZUONotImplemented);

  ASSERT_EQ(ZUOStop(), 1);
  EXPECT_EQ(lookup("ZUOInterface2", "BuildDatabase", "ZUO_BuildDatabaseProc2"), nullptr);
  EXPECT_EQ(ZUOStop(), 0);
  // Shows that the engine can start again after a stop, and leaves it running for the teardown.
  ASSERT_EQ(ZUOStart(lookup, 0), 1);
  EXPECT_EQ(ZUOStart(lookup, 0), 0) << "a second start while running";
}

TEST_F(ZUOTest, InitKeepsTheFirstTableAndNeedsNoLookupAgain) {
  // SetUp has already bound the table, so another Init must leave this count where it is.
  const uint64_t lookups = klu_test::Counts().lookups;
  EXPECT_TRUE(CZUO::Init());
  EXPECT_EQ(klu_test::Counts().lookups, lookups);
}

// A plain TEST, because the fixture would start the engine before the body runs.
TEST(ZUOClientWithoutLibrary, InitBeforeTheStartThrows) {
  // Runs in its own process when filtered; in the shared process the table
  // may already be bound by an earlier test, which Init then keeps.
  if (KLU_T_MT::g_ZUOInterface2Table.Stamp() != 0) GTEST_SKIP() << "bound by an earlier test";
  EXPECT_THAT([] { CZUO::Init(); }, ::testing::ThrowsMessage<WEHException>("couldn't init CZUO"));
}

TEST_F(ZUOTest, ProfilesFromBuffersKeepTheirOwnCopy) {
  std::vector<uint8_t> bytes = Rgb1998Bytes();
  // Compared after the caller's bytes are zeroed: a profile that merely pointed into that buffer
  // would read back as zeros.
  const std::vector<uint8_t> original = bytes;
  ZUOProfile profile = nullptr;
  ASSERT_EQ(CZUO::MakeBufferProfile(&profile, bytes.data(), uint32_t(bytes.size())), kZUOOk);
  std::fill(bytes.begin(), bytes.end(), 0);  // the caller frees its buffer at once
  EXPECT_EQ(DataOf(profile), original);
  uint32_t space = 0;
  EXPECT_EQ(CZUO::Procs().ProfileColorSpace(profile, &space), kZUOOk);
  EXPECT_EQ(space, uint32_t(cmsSigRgbData));
  EXPECT_EQ(CZUO::UnReferenceProfile(profile), kZUOOk);
}

TEST_F(ZUOTest, DamagedProfileDataIsRefused) {
  const std::vector<uint8_t> good = Rgb1998Bytes();
  // As long as the good profile, so its size alone cannot give it away. The 200 bytes below cover
  // the full 128-byte ICC header but not the whole profile, and the 64 bytes stop halfway through
  // the header.
  std::vector<uint8_t> garbage(good.size(), 0x5a);
  std::vector<uint8_t> truncated(good.begin(), good.begin() + 200);
  std::vector<uint8_t> short_header(good.begin(), good.begin() + 64);
  struct Case {
    const char* name;
    const std::vector<uint8_t>* data;
  } cases[] = {{"garbage", &garbage}, {"truncated", &truncated}, {"short", &short_header}};
  for (const Case& c : cases) {
    // Starts as a non-null value so that the check below proves a failed call writes null.
    ZUOProfile profile = reinterpret_cast<ZUOProfile>(0x1);
    EXPECT_NE(CZUO::MakeBufferProfile(&profile, c.data->data(), uint32_t(c.data->size())), kZUOOk)
        << c.name;
    EXPECT_EQ(profile, nullptr) << c.name;
  }
  ZUOProfile profile = nullptr;
  // A size without data is refused with a status of its own, before anything is read.
  EXPECT_EQ(CZUO::MakeBufferProfile(&profile, nullptr, 500), kZUOBadProfile);
}

TEST_F(ZUOTest, StaleAndForeignHandlesAnswerAStatus) {
  ZUOProfile profile = nullptr;
  ASSERT_EQ(CZUO::ProfileFromCode(&profile), kZUOOk);
  // The profile now has two references, so two releases succeed and the third is refused.
  EXPECT_EQ(CZUO::Procs().ReferenceProfile(profile), kZUOOk);
  EXPECT_EQ(CZUO::UnReferenceProfile(profile), kZUOOk);
  EXPECT_EQ(CZUO::UnReferenceProfile(profile), kZUOOk);
  EXPECT_EQ(CZUO::UnReferenceProfile(profile), kZUOBadArgument) << "released twice";
  int not_a_handle = 0;
  // An address the engine never handed out gets a status too, so handles have to be recognised
  // before they are used.
  EXPECT_EQ(CZUO::UnReferenceProfile(reinterpret_cast<ZUOProfile>(&not_a_handle)), kZUOBadArgument);
  ZUOString string = nullptr;
  ASSERT_EQ(CZUO::Procs().MakeString(&string, "x"), kZUOOk);
  // The string is a live handle, but of another kind. The refused call must leave it intact, as
  // the release below shows.
  EXPECT_EQ(CZUO::UnReferenceProfile(reinterpret_cast<ZUOProfile>(string)), kZUOBadArgument)
      << "a string is not a profile";
  EXPECT_EQ(CZUO::UnReferenceString(string), kZUOOk);
}

TEST_F(ZUOTest, ProfileListsByCode) {
  EXPECT_EQ(CZUO::BuildDatabase(), kZUOOk);
  EXPECT_THAT(CZUO::ProfileDescriptions(ZUOCode("gStd")), ::testing::ElementsAre("Dot Gain 20%"));
  EXPECT_THAT(CZUO::ProfileDescriptions(ZUOCode("rOut")),
              ::testing::ElementsAre("sRGB IEC61966-2.1"));
  // No CMYK profile is built in: an empty list, still released.
  ZUOProfileList list = nullptr;
  ASSERT_EQ(CZUO::MakeProfileList(&list, ZUOCode("cStd")), kZUOOk);
  // Starts at 99 so that the zero must come from the call.
  uint32_t count = 99;
  EXPECT_EQ(CZUO::ProfileListCount(list, &count), kZUOOk);
  EXPECT_EQ(count, 0u);
  ZUOString string = nullptr;
  EXPECT_EQ(CZUO::ProfileListItemDescription(list, 0, &string), kZUOBadArgument);
  EXPECT_EQ(CZUO::UnReferenceProfileList(list), kZUOOk);
  // An unknown code is an error, unlike a known code with no profiles, which gives an empty list.
  EXPECT_EQ(CZUO::MakeProfileList(&list, ZUOCode("????")), kZUONotFound);
}

TEST_F(ZUOTest, StringASCIIStopsAtTheBufferWithItsNul) {
  const std::string long_text(300, 'a');
  ZUOString string = nullptr;
  ASSERT_EQ(CZUO::Procs().MakeString(&string, long_text.c_str()), kZUOOk);
  // The call is given no size and writes at most 256 bytes: 255 characters and the NUL. The extra
  // byte at index 256 is a guard that shows any write past that. The length leaves out the NUL, so
  // 300 characters come back as 255.
  char buffer[257];
  buffer[256] = '#';
  uint32_t length = 0;
  EXPECT_EQ(CZUO::StringASCII(string, buffer, &length), kZUOOk);
  EXPECT_EQ(length, 255u);
  EXPECT_EQ(std::string(buffer), std::string(255, 'a'));
  EXPECT_EQ(buffer[256], '#');
  EXPECT_EQ(CZUO::UnReferenceString(string), kZUOOk);
}

TEST_F(ZUOTest, TransformsAgreeWithTransicc) {
  ZUOProfile gray = nullptr, rgb = nullptr, lab = nullptr;
  ASSERT_EQ(CZUO::ProfileFromCode(&gray), kZUOOk);
  const std::vector<uint8_t> rgb_bytes = Rgb1998Bytes();
  ASSERT_EQ(CZUO::MakeBufferProfile(&rgb, rgb_bytes.data(), uint32_t(rgb_bytes.size())), kZUOOk);
  ASSERT_EQ(CZUO::Procs().ProfileFromCode(&lab, ZUOCode("Lab ")), kZUOOk);
  // transicc reads profiles from files, so it gets the same bytes the engine uses. Lab needs no
  // file, since transicc knows it by the name *Lab.
  const std::string gray_file = WriteFile("gray.icc", DataOf(gray));
  const std::string rgb_file = WriteFile("rgb.icc", rgb_bytes);

  // Device values 0..1 on our side, 0..255 on transicc's; Lab as it is.
  struct Case {
    const char* name;
    ZUOProfile from, to;
    std::string from_arg, to_arg;
    bool from_lab, to_lab;
    std::vector<float> input;
  } cases[] = {
      {"gray 50% to Lab", gray, lab, gray_file, "*Lab", false, true, {0.5f}},
      {"gray 20% to rgb", gray, rgb, gray_file, rgb_file, false, false, {0.2f}},
      {"rgb to Lab", rgb, lab, rgb_file, "*Lab", false, true, {0.25f, 0.5f, 0.75f}},
      {"Lab to rgb", lab, rgb, "*Lab", rgb_file, true, false, {60.f, 20.f, -30.f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZUOProfile pair[2] = {c.from, c.to};
    ZUOTransform transform = nullptr;
    // The relative intent has to match the -t1 given to transicc below, or the two would compute
    // different conversions.
    ASSERT_EQ(CZUO::Procs().MakeColorTransform(&transform, pair, 2, kZUOIntentRelative, 0), kZUOOk);
    uint32_t in_channels = 0, out_channels = 0;
    ASSERT_EQ(CZUO::Procs().TransformComponents(transform, &in_channels, &out_channels), kZUOOk);
    // Must hold before the transform is applied, since ApplyGeneral gets no array length and would
    // read past a shorter input.
    ASSERT_EQ(in_channels, c.input.size());
    std::vector<float> ours(out_channels);
    ASSERT_EQ(CZUO::Procs().ApplyGeneral(transform, c.input.data(), ours.data(), 1), kZUOOk);
    EXPECT_EQ(CZUO::Procs().UnReferenceTransform(transform), kZUOOk);

    std::string input;
    // A gray of 0.5 is passed as 127.5, while Lab values such as 60, 20, -30 go through unscaled.
    for (float v : c.input) input += std::to_string(c.from_lab ? v : v * 255.0f) + " ";
    const std::vector<double> theirs = Transicc({"-t1", "-i", c.from_arg, "-o", c.to_arg}, input);
    ASSERT_EQ(theirs.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      const double scaled = c.to_lab ? ours[i] : ours[i] * 255.0;
      // The tolerance is on transicc's scale: 0.05 of 255 for device values, 0.05 Lab units
      // otherwise.
      EXPECT_NEAR(scaled, theirs[i], 0.05) << "channel " << i;
    }
  }
  // The dot gain shows: a 50% gray prints darker than a linear 50%.
  ZUOProfile pair[2] = {gray, lab};
  ZUOTransform transform = nullptr;
  ASSERT_EQ(CZUO::Procs().MakeColorTransform(&transform, pair, 2, kZUOIntentRelative, 0), kZUOOk);
  const uint8_t mid = 128;
  uint8_t lab8[3] = {};
  ASSERT_EQ(CZUO::Procs().ApplyTransform(transform, &mid, lab8, 1), kZUOOk);
  // A 20% gain turns 50% ink into 70%, leaving 0.3 reflectance and L* = 116 * 0.669 - 16, about
  // 61.7; a linear 50% would give about 76. The 8-bit L* spreads 0..100 over 0..255, and the
  // tolerance of 1 covers that rounding and 128 being slightly over half.
  EXPECT_NEAR(lab8[0] * 100.0 / 255.0, 116.0 * std::cbrt(0.3) - 16.0, 1.0);  // 30% reflectance
  EXPECT_EQ(CZUO::Procs().UnReferenceTransform(transform), kZUOOk);

  for (ZUOProfile p : {gray, rgb, lab}) EXPECT_EQ(CZUO::UnReferenceProfile(p), kZUOOk);
}

TEST_F(ZUOTest, TransformArgumentsAreChecked) {
  ZUOProfile gray = nullptr;
  ASSERT_EQ(CZUO::ProfileFromCode(&gray), kZUOOk);
  ZUOTransform transform = reinterpret_cast<ZUOTransform>(0x1);
  ZUOProfile one[1] = {gray};
  // A transform needs at least two profiles, a source and a destination.
  EXPECT_EQ(CZUO::Procs().MakeColorTransform(&transform, one, 1, 0, 0), kZUOBadArgument);
  EXPECT_EQ(transform, nullptr);
  ZUOProfile pair[2] = {gray, nullptr};
  EXPECT_EQ(CZUO::Procs().MakeColorTransform(&transform, pair, 2, 0, 0), kZUOBadArgument);
  // Both profiles are valid now, so the intent of 7 is the only thing left to refuse; ICC intents
  // run from 0 to 3.
  pair[1] = gray;
  EXPECT_EQ(CZUO::Procs().MakeColorTransform(&transform, pair, 2, 7, 0), kZUOBadArgument);
  EXPECT_EQ(CZUO::Procs().ApplyTransform(nullptr, nullptr, nullptr, 0), kZUOBadArgument);
  EXPECT_EQ(CZUO::UnReferenceProfile(gray), kZUOOk);
}

TEST_F(ZUOTest, StopFreesWhatCallersLeft) {
  // This profile and the list below are deliberately not released, so the stop has to free them.
  ZUOProfile profile = nullptr;
  ASSERT_EQ(CZUO::ProfileFromCode(&profile), kZUOOk);
  ZUOProfileList list = nullptr;
  ASSERT_EQ(CZUO::MakeProfileList(&list, ZUOCode("gStd")), kZUOOk);
  ASSERT_EQ(ZUOStop(), 1);  // the leak checker of the sanitizer build sees the rest
  ASSERT_EQ(ZUOStart(lookup, 0), 1);
  // The restarted engine must not recognise a handle from before the stop.
  EXPECT_EQ(CZUO::UnReferenceProfile(profile), kZUOBadArgument);
}

}  // namespace
