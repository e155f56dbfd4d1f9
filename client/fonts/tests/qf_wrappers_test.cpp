// The wrapper operations of the font library's interfaces: each reaches its
// own slot and raises what the library answers; results are adopted and
// nothing is left behind when a call fails.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>

#include "meetrix/client/bootstrap.h"
#include "meetrix/client/errors.h"
#include "meetrix/client/qf.h"
#include "meetrix/engines/fontivar.h"
#include "meetrix/engines/registrar.h"

namespace KLU_T_MT {
namespace {

class QFWrappersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_lookup = KLUStartClient(nullptr, nullptr, nullptr);
    ASSERT_NE(m_lookup, nullptr);
    ASSERT_NE(FontivarStart(m_lookup, 0x12, 0, nullptr), 0);
  }
  void TearDown() override {
    FontivarStop();
    KLUStopClient();
  }
  KLULookupProc m_lookup = nullptr;
};

// The library answers "not implemented" for these: every wrapper raises it
// and holds nothing.
TEST_F(QFWrappersTest, UnimplementedProceduresRaiseThroughEveryWrapper) {
  CQFFontSet set = CQFFontSet::New(1);
  ASSERT_NE(set.Get(), nullptr);
  CKLUString found;
  CQFFontDict font = set.FindFontSimple("Helvetica", found);
  ASSERT_NE(font.Get(), nullptr);
  const CQFFamily family;
  const CQFEncoding encoding;
  int32_t bounds[4] = {};

  const std::pair<const char*, std::function<void()>> cases[] = {
      {"AddCMap", [&] { set.AddCMap("UniJIS-UTF16-H"); }},
      {"FindFontByID", [&] { set.FindFontByID(int32_t{7}); }},
      {"SWFDeviceFontLookup", [&] { set.SWFDeviceFontLookup("_sans", int32_t{0}); }},
      {"SWFFontLookup", [&] { set.SWFFontLookup("Arial", int32_t{0}); }},
      {"FindCMap", [&] { set.FindCMap("Identity-H"); }},
      {"FindCMapFromFontName", [&] { set.FindCMapFromFontName("KozMinPro-Regular"); }},
      {"GetNumAvailableCMaps", [&] { set.GetNumAvailableCMaps(); }},
      {"GetNthAvailableCMap", [&] { set.GetNthAvailableCMap(0); }},
      {"NewSizedStreamFont", [&] { CQFFontDict::NewSizedStreamFont(nullptr, int32_t{0}); }},
      {"NewFauxFont", [&] { CQFFontDict::NewFauxFont(font.Get()); }},
      {"NewSyntheticFont", [&] { CQFFontDict::NewSyntheticFont(font.Get(), int32_t{1}); }},
      {"NewCompositeFont", [&] { CQFFontDict::NewCompositeFont(nullptr); }},
      {"NewType3Font", [&] { CQFFontDict::NewType3Font(nullptr); }},
      {"NewSVGFont", [&] { CQFFontDict::NewSVGFont(nullptr); }},
      {"NewCopiedFont", [&] { CQFFontDict::NewCopiedFont(font.Get()); }},
      {"NewSubstituteFont", [&] { CQFFontDict::NewSubstituteFont(nullptr); }},
      {"GetWinMenuName", [&] { font.GetWinMenuName(); }},
      {"GetPlatformMenuName", [&] { font.GetPlatformMenuName(); }},
      {"GetNthZKMVName", [&] { font.GetNthZKMVName(0); }},
      {"GetNthZKMVVersionString", [&] { font.GetNthZKMVVersionString(0); }},
      {"GetNthInstalledMMInstanceName", [&] { font.GetNthInstalledMMInstanceName(0); }},
      {"GetZKMVMajor", [&] { font.GetZKMVMajor(); }},
      {"GetZKMVMinor", [&] { font.GetZKMVMinor(); }},
      {"GetNumZKMVComponents", [&] { font.GetNumZKMVComponents(); }},
      {"NewFromPreDefEncoding", [&] { CQFEncoding::NewFromPreDefEncoding(int32_t{1}); }},
      {"NewFromQFCMap", [&] { CQFEncoding::NewFromQFCMap(CQFCMap()); }},
      {"NewFromGlyphNames", [&] { CQFEncoding::NewFromGlyphNames(nullptr, int32_t{0}); }},
      {"NewFromCodePage", [&] { CQFEncoding::NewFromCodePage(int32_t{1252}); }},
      {"NewFromcmap", [&] { CQFEncoding::NewFromcmap(font.Get(), int32_t{3}, int32_t{1}); }},
      {"NewEncodingInstance", [&] { CQFEncoding::NewEncodingInstance(font.Get()); }},
      {"GetCharacterBoundaries", [&] { encoding.GetCharacterBoundaries(bounds); }},
      {"NewCMap", [&] { CQFCMap::NewCMap("Identity-H"); }},
      {"GetNthFont", [&] { family.GetNthFont(0); }},
      {"NewText", [&] { CQFNewText::NewText(font.Get()); }},
      {"NewCPText", [&] { CQFNewText::NewCPText(font.Get()); }},
      {"NewFontInstText", [&] { CQFNewText::NewFontInstText(nullptr); }},
      {"NewFontInstCPText", [&] { CQFNewText::NewFontInstCPText(nullptr); }},
      {"NewTextList", [&] { CQFNewTextList::NewTextList(int32_t{4}); }},
      {"NewEmptyTextList", [&] { CQFNewTextList::NewEmptyTextList(); }},
      {"NewTextWithCTMList", [&] { CQFNewTextWithCTMList::NewTextList(int32_t{4}); }},
      {"NewEmptyTextWithCTMList", [&] { CQFNewTextWithCTMList::NewEmptyTextList(); }},
      {"NewGDICache", [&] { CQFGDICache::NewGDICache(int32_t{0}); }},
      {"NewPSEmitter", [&] { CQFNewPSEmitter::NewPSEmitter(nullptr); }},
      {"NewPSFontGenerator", [&] { CQFPSFontGenerator::NewPSFontGenerator(nullptr); }},
      {"NewFeatureHarvest", [&] { CQFFeatureHarvest::NewFeatureHarvest(font.Get()); }},
      {"NewCustomKern", [&] { CQFCustomKern::NewCustomKern(int32_t{1000}); }},
      {"NewFromStream", [&] { CQFCustomKern::NewFromStream(nullptr); }},
  };
  for (const auto& [name, call] : cases) {
    try {
      call();
      ADD_FAILURE() << name << " did not raise";
    } catch (const CKLUError& error) {
      EXPECT_NE(std::strstr(error.what(), "not implemented"), nullptr)
          << name << ": " << error.what();
    }
  }
}

// A small QF library of our own: counted objects, a CMap maker that can
// fail after making one, and a font set that names its CMaps.
struct FakeObject {
  int refs = 1;
};
int g_live = 0;

QFHandle NewFake() {
  ++g_live;
  return reinterpret_cast<QFHandle>(new FakeObject);
}
FakeObject* Fake(QFHandle handle) {
  return reinterpret_cast<FakeObject*>(handle);
}

int32_t FakeAddRef(QFHandle handle) {
  return ++Fake(handle)->refs;
}
int32_t FakeRelease(QFHandle handle) {
  const int refs = --Fake(handle)->refs;
  if (refs == 0) {
    delete Fake(handle);
    --g_live;
  }
  return refs;
}

KLUError Failure(const char* what) {
  return meetrix::engines::detail::NotImplementedError(what);
}

KLUError FakeNewCMap(QFHandle* cmap, const char* name) {
  *cmap = NewFake();
  // Made, then failed: the caller must still let the object go.
  return std::strcmp(name, "bad") == 0 ? Failure("bad cmap") : nullptr;
}

// An atom carrying one reference of the caller's.
KLUStringAtom NewAtom(const char* text) {
  union Slot {
    Slot() {}
    ~Slot() {}
    CKLUString string;
  } slot;
  new (&slot.string) CKLUString(text);
  return slot.string.Atom();
}

KLUError FakeNthCMap(QFHandle, int32_t n, KLUStringAtom* name) {
  *name = NewAtom(n == 0 ? "Identity-H" : "dropped");
  return n == 0 ? nullptr : Failure("no such cmap");
}

KLUError FakeFindCMap(QFHandle, const char* name, QFHandle* cmap) {
  *cmap = std::strcmp(name, "Identity-H") == 0 ? NewFake() : nullptr;
  return nullptr;
}

KLUError FakeGetNthFont(QFHandle, int32_t n, QFHandle* font) {
  if (n != 0) return Failure("no such font");
  *font = NewFake();
  return nullptr;
}

class QFFakeLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KLULookupProc lookup = KLUStartClient(nullptr, nullptr, nullptr);
    ASSERT_NE(lookup, nullptr);
    ASSERT_TRUE(m_registrar.Bind(lookup));
    using namespace qf_names;
    std::array<KLUProcAddr, kBase.count> base{};
    base[0] = reinterpret_cast<KLUProcAddr>(&FakeAddRef);
    base[1] = reinterpret_cast<KLUProcAddr>(&FakeRelease);
    std::array<KLUProcAddr, kCMap.count> cmap{};
    cmap[QFSlot(kCMap, "NewCMap")] = reinterpret_cast<KLUProcAddr>(&FakeNewCMap);
    std::array<KLUProcAddr, kFontSet.count> set{};
    set[QFSlot(kFontSet, "GetNthAvailableCMap")] = reinterpret_cast<KLUProcAddr>(&FakeNthCMap);
    set[QFSlot(kFontSet, "FindCMap")] = reinterpret_cast<KLUProcAddr>(&FakeFindCMap);
    std::array<KLUProcAddr, kFamily.count> family{};
    family[QFSlot(kFamily, "GetNthFont")] = reinterpret_cast<KLUProcAddr>(&FakeGetNthFont);
    ASSERT_TRUE(m_registrar.Register<kBase>(base));
    ASSERT_TRUE(m_registrar.Register<kCMap>(cmap));
    ASSERT_TRUE(m_registrar.Register<kFontSet>(set));
    ASSERT_TRUE(m_registrar.Register<kFamily>(family));
    ASSERT_TRUE(m_registrar.Register<kFontDict>(std::array<KLUProcAddr, kFontDict.count>{}));
  }
  void TearDown() override {
    m_registrar.UnregisterAll();
    KLUStopClient();
  }
  meetrix::engines::Registrar m_registrar;
};

TEST_F(QFFakeLibraryTest, ResultsAreAdoptedAndFailuresLeakNothing) {
  const int baseline = g_live;
  {
    // Adopted: the one reference the maker gave is the holder's.
    CQFCMap cmap = CQFCMap::NewCMap("Identity-H");
    ASSERT_NE(cmap.Get(), nullptr);
    EXPECT_EQ(Fake(cmap.Get())->refs, 1);
    EXPECT_EQ(g_live, baseline + 1);
    CQFCMap copy = cmap;
    EXPECT_EQ(Fake(cmap.Get())->refs, 2);

    QFHandle set_handle = NewFake();
    CQFFontSet set(set_handle, true);
    CQFCMap found = set.FindCMap("Identity-H");
    ASSERT_NE(found.Get(), nullptr);
    EXPECT_EQ(Fake(found.Get())->refs, 1);
    EXPECT_EQ(set.FindCMap("Nothing").Get(), nullptr);

    // The name atom moves into the caller's string.
    CKLUString name = set.GetNthAvailableCMap(0);
    EXPECT_STREQ(name.Text(), "Identity-H");

    CQFFamily family(NewFake(), true);
    CQFFontDict font = family.GetNthFont(0);
    EXPECT_EQ(Fake(font.Get())->refs, 1);

    // Failures raise and drop whatever came with them.
    EXPECT_THROW(CQFCMap::NewCMap("bad"), CKLUError);
    EXPECT_THROW(set.GetNthAvailableCMap(1), CKLUError);
    EXPECT_THROW(family.GetNthFont(3), CKLUError);
    EXPECT_EQ(g_live, baseline + 5);  // cmap, set, found, family, font
  }
  EXPECT_EQ(g_live, baseline);
}

}  // namespace
}  // namespace KLU_T_MT
