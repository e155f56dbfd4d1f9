// The wrapper operations of the font library's interfaces: each reaches its
// own slot and raises what the library answers; results are adopted and
// nothing is left behind when a call fails.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "fontivar_started.h"
#include "meetrix/client/base_tables.h"
#include "meetrix/client/bootstrap.h"
#include "meetrix/client/errors.h"
#include "meetrix/client/qf.h"
#include "meetrix/engines/fontivar.h"
#include "meetrix/engines/registrar.h"

namespace KLU_T_MT {
namespace {

// Tests that each wrapper reaches the right slot, carries its arguments and results, and drops
// what it was given when a call fails. The first two tests run against the started font library,
// where the procedures called answer "not implemented", and read the error text to see which one
// was reached. The others register a small fake library whose objects are counted in globals, so a
// leaked or doubly released reference shows as a wrong count. The fakes hand out results even on
// failure, since that is where a wrapper could lose one.
class QFWrappersTest : public FontivarStartedTest {};

// The library answers "not implemented" for these: every wrapper raises it
// and holds nothing.
TEST_F(QFWrappersTest, UnimplementedProceduresRaiseThroughEveryWrapper) {
  CQFFontSet set = CQFFontSet::New(1);
  ASSERT_NE(set.Get(), nullptr);
  CKLUString found;
  // Helvetica is found without font resources, so the font wrappers below have a real handle to
  // work on.
  CQFFontDict font = set.FindFontSimple("Helvetica", found);
  ASSERT_NE(font.Get(), nullptr);
  // Empty wrappers are enough here, because the call goes to a procedure of the class and is
  // answered before the object matters.
  const CQFFamily family;
  const CQFEncoding encoding;
  int32_t bounds[4] = {};

  // Each call is wrapped in a function without a result, so makers and getters of different types
  // fit one table. Whatever a wrapper returned would be destroyed at once.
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
      {"NewFromQFCMap", [&] { CQFEncoding::NewFromQFCMap(CQFCMap()); }},
      {"NewFromGlyphNames", [&] { CQFEncoding::NewFromGlyphNames(nullptr, int32_t{0}); }},
      {"NewFromCodePage", [&] { CQFEncoding::NewFromCodePage(int32_t{1252}); }},
      {"NewFromcmap", [&] { CQFEncoding::NewFromcmap(font.Get(), int32_t{3}, int32_t{1}); }},
      {"NewEncodingInstance", [&] { CQFEncoding::NewEncodingInstance(font.Get()); }},
      {"GetCharacterBoundaries", [&] { encoding.GetCharacterBoundaries(bounds); }},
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
  // Failures are recorded and the loop goes on, so one run lists every wrapper that misbehaves. An
  // exception of another type is not caught and fails the test as a whole.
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

// The font-dict operations that pass their arguments through: each reaches
// the procedure of its own name.
TEST_F(QFWrappersTest, FontDictPassThroughsReachTheirOwnProcedures) {
  CQFFontSet set = CQFFontSet::New(1);
  CKLUString found;
  const CQFFontDict font = set.FindFontSimple("Helvetica", found);
  ASSERT_NE(font.Get(), nullptr);
  int32_t out[4] = {};
  // An empty holder stands in for a fallback set. The pass-throughs hand it on unchecked, and the
  // answer comes from the procedure.
  const CQFBase none;

  // The first entry of each pair must be spelled exactly like the method in the name table, since
  // it is the search key below. Names that differ only by a final underscore are separate methods
  // with separate slots.
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"Type3FontInfoAddGlyph", [&] { CQFFontDict::Type3FontInfoAddGlyph(nullptr, int32_t{65}); }},
      {"Type3FontInfoGetNthGlyphInfo",
       [&] { CQFFontDict::Type3FontInfoGetNthGlyphInfo(nullptr, int32_t{0}, out); }},
      {"SVGFontInfoAddGlyph", [&] { CQFFontDict::SVGFontInfoAddGlyph(nullptr, "<svg/>"); }},
      {"CSSPreferencesAddLastDitchFont",
       [&] { CQFFontDict::CSSPreferencesAddLastDitchFont(nullptr, font.Get()); }},
      {"CSSFontDescriptionAddFont",
       [&] { CQFFontDict::CSSFontDescriptionAddFont(nullptr, font.Get()); }},
      {"FallbackFontSetNewCSS_", [&] { CQFFontDict::FallbackFontSetNewCSS_(set.Get(), nullptr); }},
      {"FallbackFontSetGetNextFontPartition_",
       [&] { CQFFontDict::FallbackFontSetGetNextFontPartition_(nullptr, u"text", out); }},
      {"FallbackFontSetNewCSS", [&] { CQFFontDict::FallbackFontSetNewCSS(set.Get(), nullptr); }},
      {"FallbackFontSetGetNextFontPartition",
       [&] { CQFFontDict::FallbackFontSetGetNextFontPartition(nullptr, u"text", out); }},
      {"FallbackFontSetFindFont", [&] { CQFFontDict::FallbackFontSetFindFont(none, u"a"); }},
      {"ComponentFontsAdd", [&] { CQFFontDict::ComponentFontsAdd(nullptr, font.Get()); }},
      {"FontValuesSetCSSFontProperties",
       [&] { CQFFontDict::FontValuesSetCSSFontProperties(nullptr, nullptr); }},
      {"WrapPlainCFFinOT", [&] { CQFFontDict::WrapPlainCFFinOT(nullptr, nullptr); }},
      {"GetSWFFontDesc", [&] { font.GetSWFFontDesc(out); }},
      {"BuildZKMV", [&] { font.BuildZKMV(); }},
      {"GetNthZKMVType", [&] { font.GetNthZKMVType(0); }},
      {"StreamForPDF", [&] { font.StreamForPDF(nullptr); }},
      {"StreamOTForPDF", [&] { font.StreamOTForPDF(nullptr); }},
      {"StreamOptimizedTTForPDF", [&] { font.StreamOptimizedTTForPDF(nullptr); }},
      {"StreamForSWF", [&] { font.StreamForSWF(nullptr); }},
      {"StreamForLayout", [&] { font.StreamForLayout(nullptr); }},
  };
  const auto& names = qf_names::kFontDict;
  for (const auto& [method, call] : cases) {
    // The procedure name is looked up in the same table the wrappers bind from, so the expected
    // text need not be written out for each case.
    const char* procedure = nullptr;
    for (uint32_t i = 0; i < names.count; ++i) {
      if (std::strcmp(names.pairs[i].method, method) == 0) procedure = names.pairs[i].procedure;
    }
    ASSERT_NE(procedure, nullptr) << method;
    try {
      call();
      ADD_FAILURE() << method << " did not raise";
    } catch (const CKLUError& error) {
      // The whole text is compared, not just its start. A wrapper that used a neighbouring slot
      // would also be "not implemented", but under another procedure's name.
      EXPECT_EQ(std::string(error.what()), std::string("not implemented: ") + procedure) << method;
    }
  }
}

// A small QF library of our own: counted objects, a CMap maker that can
// fail after making one, and a font set that names its CMaps.
struct FakeObject {
  // Starts at one, the reference that belongs to whoever asked for the object.
  int refs = 1;
};
// Counts the fake objects not yet destroyed. It is shared by all tests of the process, so each
// test compares it with its own starting value.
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
// The count is copied before the object may be deleted, so the return value does not read freed
// memory.
int32_t FakeRelease(QFHandle handle) {
  const int refs = --Fake(handle)->refs;
  if (refs == 0) {
    delete Fake(handle);
    --g_live;
  }
  return refs;
}

// Builds an error the same way the library does, so the fakes need no error type of their own.
KLUError Failure(const char* what) {
  return meetrix::engines::detail::NotImplementedError(what);
}

// The name "bad" is the trigger: the handle is filled in and an error is returned with it. A
// wrapper that threw before adopting the handle would leave g_live one too high.
KLUError FakeNewCMap(QFHandle* cmap, const char* name) {
  *cmap = NewFake();
  // Made, then failed: the caller must still let the object go.
  return std::strcmp(name, "bad") == 0 ? Failure("bad cmap") : nullptr;
}

// An atom carrying one reference of the caller's.
KLUStringAtom NewAtom(const char* text) {
  // A union does not destroy its members, so the string built inside it never gives up its
  // reference. That reference is what the caller receives with the atom, and the caller has to
  // drop it.
  union Slot {
    Slot() {}
    ~Slot() {}
    CKLUString string;
  } slot;
  new (&slot.string) CKLUString(text);
  return slot.string.Atom();
}

// Any index but 0 returns a name together with an error. The wrapper has to release that name too.
KLUError FakeNthCMap(QFHandle, int32_t n, KLUStringAtom* name) {
  *name = NewAtom(n == 0 ? "Identity-H" : "dropped");
  return n == 0 ? nullptr : Failure("no such cmap");
}

// An unknown name is a success with a null handle, so the wrapper must return an empty holder and
// not raise.
KLUError FakeFindCMap(QFHandle, const char* name, QFHandle* cmap) {
  *cmap = std::strcmp(name, "Identity-H") == 0 ? NewFake() : nullptr;
  return nullptr;
}

// Fails before making anything, unlike FakeNewCMap. The pair covers a failure with a result and
// one without.
KLUError FakeGetNthFont(QFHandle, int32_t n, QFHandle* font) {
  if (n != 0) return Failure("no such font");
  *font = NewFake();
  return nullptr;
}

// Font-dict procedures of the fake: a fallback set maker and finder, a
// stream into the caller's sink and a glyph adder that records its values.
KLUError FakeNewFallback(QFHandle* made, QFHandle) {
  *made = NewFake();
  return nullptr;
}
// Has three outcomes: null text is an error, empty text finds nothing, and other text gives a new
// object. The test below runs through all three.
KLUError FakeFallbackFind(QFHandle, const char16_t* text, QFHandle* font) {
  if (!text) return Failure("no text");
  *font = text[0] ? NewFake() : nullptr;
  return nullptr;
}
// Appends to the caller's string, which shows that the sink pointer arrives unchanged. A null font
// is refused, so an empty wrapper can be tested as well.
KLUError FakeStreamForPDF(QFHandle font, std::string* sink) {
  if (!font) return Failure("no font");
  *sink += "%font";
  return nullptr;
}
// Holds the last glyph added as code, colon, procedure. Code 65 with "0 0 m" is kept as "65:0 0
// m".
std::string g_added;
KLUError FakeAddGlyph(QFHandle, int32_t code, const char* procedure) {
  g_added = std::to_string(code) + ":" + procedure;
  return nullptr;
}

// Per-object classes of the fake: a text whose Type 3 glyphs come as
// drawings and a text list with an image. Results are counted containers
// handed over with the caller's reference; a negative argument fails after
// making one.
int g_live_results = 0;
// Must be registered by the test before NewResult is called, since every result container is made
// from it.
KLUClass g_result_class = nullptr;
KLUContainer NewResult() {
  KLUContainer made = nullptr;
  // The container needs some instance to point at. Its value is not used, and being static it
  // outlives every container.
  static int instance = 0;
  // The callback runs when a container's instance is destroyed and lowers the count raised below,
  // so g_live_results tells how many results are still held.
  EXPECT_EQ(KLUContainers().NewFullContainer(&made, g_result_class, &instance,
                                             [](void*) { --g_live_results; }),
            nullptr);
  ++g_live_results;
  // This is the reference handed to the caller. A wrapper that takes it over must not add another,
  // which the tests check by expecting a count of 1.
  KLUContainers().AddRef(made);
  return made;
}
// The value is built from the index, so index 0 gives 100 and index 2 gives 102, proving that the
// argument arrived. For -1 the description is made all the same and comes back with an error.
KLUError FakeGlyphDesc(KLUContainer, int32_t n, KLUContainer* description, int32_t* value) {
  *description = NewResult();
  *value = 100 + n;
  return n < 0 ? Failure("no such glyph") : nullptr;
}
KLUError FakeTextImage(KLUContainer, int32_t scale, KLUContainer* image, int32_t* flag) {
  *image = NewResult();
  *flag = 1;
  return scale < 0 ? Failure("bad scale") : nullptr;
}
// Fills each method that a test does not replace, so the registered class has an address for every
// name in its set.
KLUError NoResult() {
  return nullptr;
}

// Builds a class with the full method set in the order of the name table, putting in the given
// addresses where a name matches. An empty set, as used for the results, gives a class without
// methods.
KLUClass RegisterClass(const char* signature, const KLUMethodSetNames& set,
                       std::initializer_list<std::pair<const char*, KLUProcAddr>> real) {
  std::vector<KLUMethodDesc> methods;
  for (uint32_t i = 0; i < set.count; ++i) {
    KLUProcAddr proc = reinterpret_cast<KLUProcAddr>(&NoResult);
    // A name in the list that matches no method is passed over, and the method keeps NoResult. The
    // spelling therefore has to match the table.
    for (const auto& [name, address] : real) {
      if (std::strcmp(name, set.pairs[i].method) == 0) proc = address;
    }
    methods.push_back({set.pairs[i].method, set.pairs[i].procedure, proc});
  }
  const KLUClassDesc desc{sizeof(KLUClassDesc), signature, methods.data(), methods.size(), nullptr};
  KLUClass cls = nullptr;
  EXPECT_EQ(KLUContainers().RegisterInterface(&cls, &desc), nullptr);
  return cls;
}

// Starts only the base client, not the font library, and registers fake tables under the same
// interface names. The wrappers bind to these without knowing the difference.
class QFFakeLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KLULookupProc lookup = KLUStartClient(nullptr, nullptr, nullptr);
    ASSERT_NE(lookup, nullptr);
    // The registrar has to be bound to the lookup before any table can be registered through it.
    ASSERT_TRUE(m_registrar.Bind(lookup));
    using namespace qf_names;
    // The braces set every slot to null, so only the procedures assigned below can be called. A
    // test that uses a new wrapper must add its fake here first.
    std::array<KLUProcAddr, kBase.count> base{};
    // The base table is filled by position, AddRef at 0 and Release at 1. Every holder counts
    // through these two, so swapping them would break all ownership checks.
    base[0] = reinterpret_cast<KLUProcAddr>(&FakeAddRef);
    base[1] = reinterpret_cast<KLUProcAddr>(&FakeRelease);
    std::array<KLUProcAddr, kCMap.count> cmap{};
    // The other tables are filled by method name, so they stay right if the order of the names
    // changes.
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
    std::array<KLUProcAddr, kFontDict.count> dict{};
    dict[QFSlot(kFontDict, "FallbackFontSetNewCSS")] =
        reinterpret_cast<KLUProcAddr>(&FakeNewFallback);
    dict[QFSlot(kFontDict, "FallbackFontSetFindFont")] =
        reinterpret_cast<KLUProcAddr>(&FakeFallbackFind);
    dict[QFSlot(kFontDict, "StreamForPDF")] = reinterpret_cast<KLUProcAddr>(&FakeStreamForPDF);
    dict[QFSlot(kFontDict, "Type3FontInfoAddGlyph")] = reinterpret_cast<KLUProcAddr>(&FakeAddGlyph);
    ASSERT_TRUE(m_registrar.Register<kFontDict>(dict));
  }
  void TearDown() override {
    // The tables are withdrawn while the client still runs. Once it has stopped there would be
    // nothing left to unregister from.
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
    // A count of 2 here would mean the wrapper added a reference to the one it was given, and the
    // object would never be freed.
    EXPECT_EQ(Fake(cmap.Get())->refs, 1);
    EXPECT_EQ(g_live, baseline + 1);
    CQFCMap copy = cmap;
    // A copy adds its own reference to the same object and makes no new one, so g_live is
    // unchanged.
    EXPECT_EQ(Fake(cmap.Get())->refs, 2);

    // The fake has no maker for sets, so a bare object stands in. The holder adopts it and
    // releases it at the end of the block.
    QFHandle set_handle = NewFake();
    CQFFontSet set(set_handle, true);
    CQFCMap found = set.FindCMap("Identity-H");
    ASSERT_NE(found.Get(), nullptr);
    EXPECT_EQ(Fake(found.Get())->refs, 1);
    // Nothing found and nothing raised, so this line adds no object to the total checked below.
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
  // The copy shares the CMap, so the five objects go only after all six holders are destroyed. A
  // double release would have gone wrong before this point.
  EXPECT_EQ(g_live, baseline);
}

TEST_F(QFFakeLibraryTest, FontDictPassThroughsCarryArgumentsAndResults) {
  const int baseline = g_live;
  {
    // The fake ignores the settings handle, so an empty holder is enough for the calls that take
    // one.
    const CQFBase css;
    const CQFBase fallback = CQFFontDict::FallbackFontSetNewCSS(css.Get());
    ASSERT_NE(fallback.Get(), nullptr);
    EXPECT_EQ(Fake(fallback.Get())->refs, 1);
    // The text begins with a character, so the finder makes a font. The empty text below takes the
    // other branch and gives an empty wrapper.
    const CQFFontDict font = CQFFontDict::FallbackFontSetFindFont(fallback, u"abc");
    ASSERT_NE(font.Get(), nullptr);
    EXPECT_EQ(Fake(font.Get())->refs, 1);
    EXPECT_EQ(CQFFontDict::FallbackFontSetFindFont(fallback, u"").Get(), nullptr);
    EXPECT_THROW(
        CQFFontDict::FallbackFontSetFindFont(fallback, static_cast<const char16_t*>(nullptr)),
        CKLUError);

    std::string sink;
    font.StreamForPDF(&sink);
    EXPECT_EQ(sink, "%font");
    // An empty wrapper still reaches the procedure with a null handle, and the error returned
    // there is raised. The sink is not touched.
    EXPECT_THROW(CQFFontDict().StreamForPDF(&sink), CKLUError);

    // A code and a text of different types are passed, so swapped or dropped arguments would show
    // in the recorded string.
    CQFFontDict::Type3FontInfoAddGlyph(css.Get(), int32_t{65}, "0 0 m");
    EXPECT_EQ(g_added, "65:0 0 m");
  }
  EXPECT_EQ(g_live, baseline);
}

TEST_F(QFFakeLibraryTest, PerObjectResultsAreTakenOverAndFailuresLeakNothing) {
  // The results need no methods of their own. Only their lifetime and the table their wrappers
  // bind to are checked.
  g_result_class = RegisterClass("Test.Result", KLUMethodSetNames{nullptr, 0}, {});
  // Both glyph methods lead to the same fake but sit in different slots, so each wrapper is tried
  // separately.
  const KLUClass text_class =
      RegisterClass("Test.QFText", qf_names::kObjText,
                    {{"GetNthType3GlyphDesc", reinterpret_cast<KLUProcAddr>(&FakeGlyphDesc)},
                     {"GetNthType3GlyphDescV2", reinterpret_cast<KLUProcAddr>(&FakeGlyphDesc)}});
  const KLUClass list_class =
      RegisterClass("Test.QFTextList", qf_names::kObjTextList,
                    {{"GetTextImage", reinterpret_cast<KLUProcAddr>(&FakeTextImage)}});
  ASSERT_TRUE(g_result_class && text_class && list_class);
  // The graphics library's display-list and image interfaces, for the
  // wrappers of the results to bind.
  ASSERT_TRUE(m_registrar.Register<vrx_names::kDisplayList>(
      std::array<KLUProcAddr, vrx_names::kDisplayList.count>{}));
  ASSERT_TRUE(
      m_registrar.Register<vrx_names::kImage>(std::array<KLUProcAddr, vrx_names::kImage.count>{}));
  // Both containers point at this one value. They have no destroy callback, so they do not disturb
  // g_live_results.
  static int instance = 0;
  KLUContainer text_container = nullptr;
  KLUContainer list_container = nullptr;
  ASSERT_EQ(KLUContainers().NewFullContainer(&text_container, text_class, &instance, nullptr),
            nullptr);
  ASSERT_EQ(KLUContainers().NewFullContainer(&list_container, list_class, &instance, nullptr),
            nullptr);
  // These holders keep the two containers alive through the whole test, also after the wrappers in
  // the inner block have gone.
  const TKLUContainerHolder text_owner(text_container);
  const TKLUContainerHolder list_owner(list_container);

  // Taken after the setup, so only the results made in the block below are counted.
  const int baseline = g_live_results;
  {
    const CQFText text(text_container);
    const QFType3GlyphDesc first = text.GetNthType3GlyphDesc(int32_t{0});
    const QFType3GlyphDesc second = text.GetNthType3GlyphDescV2(int32_t{2});
    EXPECT_EQ(first.value, 100);
    EXPECT_EQ(second.value, 102);
    ASSERT_NE(first.description.GetContainer(), nullptr);
    // The result's wrapper must have found the display-list table registered above, not merely
    // hold the container.
    EXPECT_NE(first.description.Procs(), nullptr) << "the display-list table did not bind";
    // Only the wrapper's reference is left.
    EXPECT_EQ(*KLUContainers().DebugGetRefCountAddr(first.description.GetContainer()), 1);
    // Each of these calls makes a container and then fails. The container has to be released while
    // the error is raised, or the count further down would be too high.
    EXPECT_THROW(text.GetNthType3GlyphDesc(int32_t{-1}), CKLUError);
    EXPECT_THROW(text.GetNthType3GlyphDescV2(int32_t{-1}), CKLUError);

    const CQFTextList list(list_container);
    const QFTextImage image = list.GetTextImage(int32_t{2});
    EXPECT_EQ(image.flag, 1);
    ASSERT_NE(image.image.GetContainer(), nullptr);
    EXPECT_NE(image.image.Procs(), nullptr) << "the image table did not bind";
    EXPECT_EQ(*KLUContainers().DebugGetRefCountAddr(image.image.GetContainer()), 1);
    EXPECT_THROW(list.GetTextImage(int32_t{-1}), CKLUError);
    // The three are the two descriptions and the image. The three failed calls made one container
    // each, and none of those may remain.
    EXPECT_EQ(g_live_results, baseline + 3);

    // An empty wrapper has no methods.
    EXPECT_THROW(CQFText().GetNthType3GlyphDesc(int32_t{0}), CKLUError);
    EXPECT_THROW(CQFTextList().GetTextImage(int32_t{0}), CKLUError);
  }
  // The first, second and image results have left the block, so their destroy callbacks must all
  // have run.
  EXPECT_EQ(g_live_results, baseline);
}

}  // namespace
}  // namespace KLU_T_MT
