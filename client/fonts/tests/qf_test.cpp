// The font library's client against the font replacement: every interface
// binds complete, font sets are counted right, the stop unregisters.

#include "meetrix/client/qf.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fontivar_started.h"
#include "meetrix/client/bootstrap.h"
#include "meetrix/client/errors.h"
#include "meetrix/engine/pdf.h"
#include "meetrix/engines/fontivar.h"
#include "meetrix/testing/testkit.h"

namespace KLU_T_MT {
namespace {

// Tests the client wrappers against a running font library, in two setups. The plain fixture
// starts the library without resources and checks binding, set counting, stop and restart, and
// refused arguments. The other builds a temporary font folder, starts the library on it and
// compares names with fc-query and metrics with a small reader of the font file's own tables. In
// both, wrappers must be gone before the live counts are compared and before the library and then
// the client are stopped.
class QFClientTest : public FontivarStartedTest {};

// Each interface is bound while the array is filled, and only then are the results checked. One
// interface that gives null is reported by name and does not hide the others.
template <const KLUInterfaceNames&... Names>
void ExpectAllBind() {
  const std::pair<const char*, bool> bound[] = {
      {Names.interface_name, QFTable<Names>() != nullptr}...};
  for (const auto& [name, ok] : bound) EXPECT_TRUE(ok) << name;
}

TEST_F(QFClientTest, EveryInterfaceBindsComplete) {
  using namespace qf_names;
  ExpectAllBind<kBase, kFontSet, kFontDict, kGDICache, kNewText, kNewTextList, kNewTextWithCTMList,
                kCMap, kEncoding, kNewPSEmitter, kFamily, kFamilyList, kPSFontGenerator,
                kFontInstance, kTranslator, kUniSupport, kUniProperties, kGlyphAccess,
                kRasterWarning, kFeatureHarvest, kCustomKern>();
  // Slots are reached by position, so the count and two entries far apart are pinned. A name added
  // or dropped in front of them would shift them and fail here.
  EXPECT_EQ(kFontDict.count, 196u);
  EXPECT_STREQ(kFontDict.pairs[59].procedure, "QFFontDictNewFontProcV2");
  EXPECT_STREQ(kFontDict.pairs[193].procedure, "QFFontValuesSetFamilyNameProc");
}

TEST_F(QFClientTest, FontSetHoldersShareOneCountedSet) {
  const int before = meetrix::engine::LiveFontSets();
  {
    CQFFontSet set = CQFFontSet::New(1);
    ASSERT_NE(set.Get(), nullptr);
    EXPECT_EQ(meetrix::engine::LiveFontSets(), before + 1);
    // The copy shares the handle and adds a reference to it. The set goes away only when both
    // holders have left the block, which the last count shows.
    CQFFontSet copy = set;
    EXPECT_EQ(copy.Get(), set.Get());
  }
  EXPECT_EQ(meetrix::engine::LiveFontSets(), before);
}

TEST_F(QFClientTest, UnknownKindIsALibraryError) {
  EXPECT_THROW(CQFFontSet::New(2), CKLUError);
}

TEST_F(QFClientTest, StopUnregistersAndASecondStartIsRefused) {
  // The fixture has already started the library, so a further start answers 0 and leaves the
  // running one alone.
  EXPECT_EQ(FontivarStart(m_lookup, 0x12, 0, nullptr), 0);
  ASSERT_NE(FontivarStop(), 0);
  // Unbound: null, or CKLUError where throw-on-missing is on.
  const void* table = nullptr;
  try {
    table = QFTable<qf_names::kFontSet>();
  } catch (const CKLUError&) {
  }
  EXPECT_EQ(table, nullptr);
  // A start after a stop works again. It also leaves a running library for TearDown to stop.
  ASSERT_NE(FontivarStart(m_lookup, 0x12, 0, nullptr), 0);
  EXPECT_NE(QFTable<qf_names::kFontSet>(), nullptr);
}

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu";

std::string RunTool(const std::string& command) {
  return meetrix::testing::RunShell(command).out;
}

// Big-endian fields of a TrueType file's tables, read without FreeType.
class SfntTables {
 public:
  // Holds the whole file in memory, so every offset below counts from the start of the file.
  explicit SfntTables(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    m_data = bytes.str();
  }
  uint32_t U16(size_t at) const { return Byte(at) << 8 | Byte(at + 1); }
  uint32_t U32(size_t at) const { return U16(at) << 16 | U16(at + 2); }
  // The table count is at byte 4 and the 16-byte records begin at byte 12. A record holds the tag
  // in its first four bytes and the table's file offset at byte 8. An unknown tag gives 0.
  size_t Table(const char* tag) const {
    const uint32_t count = U16(4);
    for (uint32_t i = 0; i < count; ++i) {
      if (m_data.compare(12 + 16 * i, 4, tag) == 0) return U32(12 + 16 * i + 8);
    }
    return 0;
  }
  uint32_t UnitsPerEm() const { return U16(Table("head") + 18); }
  uint32_t GlyphCount() const { return U16(Table("maxp") + 4); }
  // The hmtx table has four bytes per glyph, advance first, but may stop early, and later glyphs
  // then repeat the last advance. With 3 metrics, glyph 7 reads entry min(7, 2) = 2, at byte 8 of
  // the table.
  uint32_t Advance(uint32_t glyph) const {
    const uint32_t metrics = U16(Table("hhea") + 34);
    return U16(Table("hmtx") + 4 * std::min(glyph, metrics - 1));
  }

 private:
  // The cast keeps bytes from 0x80 up from turning negative before they are shifted. An offset
  // past the end throws instead of reading on.
  uint32_t Byte(size_t at) const { return static_cast<unsigned char>(m_data.at(at)); }
  std::string m_data;
};

// The library started with a path record whose font folder holds two faces
// of a font family from a Debian package.
class QFFontsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One face goes in a subfolder, so the tests pass only if the library also searches below the
    // given folder.
    std::filesystem::create_directories(m_fonts / "sub");
    std::filesystem::copy_file(std::string(kDejaVu) + "/DejaVuSans.ttf",
                               m_fonts / "DejaVuSans.ttf");
    std::filesystem::copy_file(std::string(kDejaVu) + "/DejaVuSans-Bold.ttf",
                               m_fonts / "sub" / "DejaVuSans-Bold.ttf");
    // A file with a font's extension but no font data. The start must succeed despite it, and a
    // later test opens it by path.
    std::ofstream(m_fonts / "broken.ttf") << "not a font";
    // The record carries only a pointer to the path, so the string is kept in a member that lasts
    // as long as the fixture.
    m_path = m_fonts.string();
    FontivarPathRecord record{};
    record.version = 1;
    record.font_directory = m_path.c_str();
    m_lookup = KLUStartClient(nullptr, nullptr, nullptr);
    ASSERT_NE(m_lookup, nullptr);
    ASSERT_NE(FontivarStart(m_lookup, 0x12, 0, &record), 0);
  }
  void TearDown() override {
    FontivarStop();
    KLUStopClient();
  }
  template <typename Fn>
  static Fn DictSlot(std::string_view method) {
    for (size_t i = 0; i < qf_names::kFontDict.count; ++i) {
      if (qf_names::kFontDict.pairs[i].method == method) {
        return KLUSlotAs<Fn>(QFTable<qf_names::kFontDict>()->slots.data(), i);
      }
    }
    return nullptr;
  }

  // Must stay declared before m_fonts, whose initial value is built from it. Members are
  // initialised in the order of their declaration.
  meetrix::testing::TempDir m_scratch;
  const std::filesystem::path m_fonts = m_scratch / "Fonts";
  std::string m_path;
  KLULookupProc m_lookup = nullptr;
};

TEST_F(QFFontsTest, FontsFoundInTheResourceFolderMatchFontconfig) {
  const int fonts_before = meetrix::engine::LiveFonts();
  {
    CQFFontSet set = CQFFontSet::New(1);
    for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"}) {
      const std::string path = std::string(kDejaVu) + "/" + file;
      // Prints the four names on a line each, which the reads below take in the same order. The
      // [0] picks the first entry where the font lists several languages.
      std::istringstream fc(
          RunTool("fc-query --format '%{postscriptname}\\n%{family[0]}\\n"
                  "%{style[0]}\\n%{fullname[0]}\\n' '" +
                  path + "'"));
      std::string postscript, family, style, full;
      std::getline(fc, postscript);
      std::getline(fc, family);
      std::getline(fc, style);
      std::getline(fc, full);
      // An empty first line means fc-query is missing or failed, and the comparisons below would
      // mean nothing.
      ASSERT_FALSE(postscript.empty()) << path;

      CKLUString found;
      CQFFontDict font = set.FindFontSimple(postscript.c_str(), found);
      ASSERT_NE(font.Get(), nullptr) << postscript;
      EXPECT_STREQ(found.Text(), postscript.c_str());
      EXPECT_STREQ(font.GetFamilyName().Text(), family.c_str());
      EXPECT_STREQ(font.GetStyleName().Text(), style.c_str());
      EXPECT_STREQ(font.GetFullName().Text(), full.c_str());
      EXPECT_STREQ(font.GetVendorID().Text(), "PfEd");
      EXPECT_NE(std::string(font.GetVersionString().Text()).find("Version"), std::string::npos);
      EXPECT_TRUE(set.MemberTest(font));

      // Metrics against the file's own head, maxp and hmtx tables.
      const SfntTables tables(path);
      int32_t value = 0;
      ASSERT_EQ(DictSlot<QFFontDictGetIntProc>("GetUnitsPerEm")(font.Get(), &value), nullptr);
      EXPECT_EQ(static_cast<uint32_t>(value), tables.UnitsPerEm());
      ASSERT_EQ(DictSlot<QFFontDictGetIntProc>("GetNumGlyphs")(font.Get(), &value), nullptr);
      EXPECT_EQ(static_cast<uint32_t>(value), tables.GlyphCount());
      // The variable now holds the glyph count, so value - 1 is the last glyph, and value itself
      // is used further down as the first one out of range.
      for (int32_t glyph : {0, 3, 36, 100, value - 1}) {
        int32_t advance = 0;
        ASSERT_EQ(DictSlot<QFFontDictGetHorizontalMetricsProc>("GetHorizontalMetrics")(
                      font.Get(), glyph, &advance),
                  nullptr);
        EXPECT_EQ(static_cast<uint32_t>(advance), tables.Advance(static_cast<uint32_t>(glyph)))
            << glyph;
      }
      int32_t advance = 0;
      KLUError error = DictSlot<QFFontDictGetHorizontalMetricsProc>("GetHorizontalMetrics")(
          font.Get(), value, &advance);
      EXPECT_NE(error, nullptr);
      EXPECT_THROW(ThrowKLUError(error), CKLUError);
    }

    // By family and style; a second find gives the same font.
    CQFFontDict bold = set.FindFont("dejavu sans", "Bold");
    ASSERT_NE(bold.Get(), nullptr);
    CKLUString found;
    EXPECT_EQ(set.FindFontSimple("DejaVuSans-Bold", found).Get(), bold.Get());
    // A name that is not found is an empty result and not an error. The caller's string is cleared
    // as well, though the previous find had filled it.
    EXPECT_EQ(set.FindFont("DejaVu Sans", "Oblique").Get(), nullptr);
    EXPECT_EQ(set.FindFontSimple("NoSuchFont", found).Get(), nullptr);
    EXPECT_EQ(found.Atom(), nullptr);
    // A standard PDF font is there without resources.
    EXPECT_NE(set.FindFontSimple("Helvetica", found).Get(), nullptr);

    // A font of another set is not this one's member.
    CQFFontSet other = CQFFontSet::New(1);
    EXPECT_FALSE(other.MemberTest(bold));
  }
  // Checked outside the block, after both sets and all font holders have been destroyed.
  EXPECT_EQ(meetrix::engine::LiveFonts(), fonts_before);
}

TEST_F(QFFontsTest, AddedFontsAndBadFiles) {
  CQFFontSet set = CQFFontSet::New(1);
  // This face is not in the fixture's folder, so the set can only get it through AddFont.
  const std::string mono = std::string(kDejaVu) + "/DejaVuSansMono.ttf";
  CQFFontDict added = set.AddFont(mono.c_str());
  ASSERT_NE(added.Get(), nullptr);
  EXPECT_TRUE(set.MemberTest(added));
  EXPECT_STREQ(added.GetFamilyName().Text(), "DejaVu Sans Mono");
  EXPECT_TRUE(set.RemoveFont(added));
  EXPECT_FALSE(set.MemberTest(added));
  // Removing a font that is no longer a member answers false and does not raise.
  EXPECT_FALSE(set.RemoveFont(added));
  // The holder's reference keeps the font after the set let go.
  EXPECT_STREQ(added.GetStyleName().Text(), "Book");

  CQFFontDict direct = CQFFontDict::NewFont(mono.c_str(), 0);
  EXPECT_STREQ(direct.GetFullName().Text(), "DejaVu Sans Mono");
  EXPECT_THROW(CQFFontDict::NewFont((m_path + "/broken.ttf").c_str(), 0), CKLUError);
  EXPECT_THROW(CQFFontDict::NewFont("/no/such/font.ttf", 0), CKLUError);
  EXPECT_THROW(set.AddFont((m_path + "/broken.ttf").c_str()), CKLUError);
  // A font set where a font belongs, and a font where a set belongs.
  EXPECT_THROW(CQFFontDict(set.Get(), false).GetFamilyName(), CKLUError);
  EXPECT_THROW(CQFFontSet(direct.Get(), false).MemberTest(direct), CKLUError);
}

TEST_F(QFClientTest, PerObjectWrappersRefuseForeignContainers) {
  // A container of no QF class has no text methods: "invalid container".
  KLUContainer plain = TKLUContainerHolder::NewEmptyContainer();
  TKLUContainerHolder owner(plain);
  // The braces matter: with parentheses this statement would declare a new variable named plain
  // and test nothing.
  EXPECT_THROW(CQFText{plain}, CKLUError);
  EXPECT_THROW(CQFTextList{plain}, CKLUError);
  EXPECT_THROW(CQFTextWithCTMList{plain}, CKLUError);
  EXPECT_THROW(CQFPSEmitter{plain}, CKLUError);
  EXPECT_THROW(CQFText{nullptr}, CKLUError);
}

}  // namespace
}  // namespace KLU_T_MT
