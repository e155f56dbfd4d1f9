// Font instances map codes to glyphs and measure them like fontTools reads
// the same font; PDF's predefined encodings name their codes as fontTools'
// tables do.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fontivar_started.h"
#include "meetrix/client/bootstrap.h"
#include "meetrix/client/errors.h"
#include "meetrix/client/qf.h"
#include "meetrix/engine/pdf.h"
#include "meetrix/engines/fontivar.h"
#include "meetrix/testing/testkit.h"

namespace KLU_T_MT {
namespace {

// Checks font instances, predefined encodings and predefined CMaps by calling the font library's
// slots directly by method name. Expected glyphs, advances, boxes and names come from a Python
// script run through fontTools on the same font file, so the two sides share no code. A call goes
// from a method name to a slot index, then to a typed procedure, and its error result passes
// through one check that turns it into an exception. The slots exist only while the fixture keeps
// the library started, and the fixture also compares the number of live fonts before and after
// each test.
const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Finds the method's position in the name list and uses the same index in the bound table, so the
// two must keep one order. The table is fetched anew on each call. A misspelled name throws before
// anything is called.
template <const KLUInterfaceNames& Names, typename Fn>
Fn Slot(std::string_view method) {
  for (size_t i = 0; i < Names.count; ++i) {
    if (Names.pairs[i].method == method) return KLUSlotAs<Fn>(QFTable<Names>()->slots.data(), i);
  }
  throw std::logic_error("no such method");
}
template <typename Fn>
Fn Instance(std::string_view method) {
  return Slot<qf_names::kFontInstance, Fn>(method);
}
template <typename Fn>
Fn Encoding(std::string_view method) {
  return Slot<qf_names::kEncoding, Fn>(method);
}

// A null error means success. Anything else becomes an exception, so a failing call ends the test
// and EXPECT_THROW can look for CKLUError.
void Check(KLUError error) {
  if (error) ThrowKLUError(error);
}

std::string Python(const std::string& script) {
  // The process id keeps test processes that run side by side apart. Within one process the name
  // is reused, which works because each run removes its file.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("qfi-" + std::to_string(::getpid()) + ".py");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // Python opens the file.
  std::ofstream(file) << script;
  const std::string out =
      meetrix::testing::RunShell("/usr/bin/python3 '" + file.string() + "' '" + kSans + "'").out;
  std::filesystem::remove(file);
  return out;
}

class QFFontInstanceTest : public FontivarStartedTest {
 protected:
  void SetUp() override {
    FontivarStartedTest::SetUp();
    // Counted after the library has started, so fonts that the start itself might load are not
    // taken for leaks.
    m_fonts_before = meetrix::engine::LiveFonts();
  }
  void TearDown() override {
    // The test body has ended and its holders are gone, but the library still runs. A higher count
    // means a reference was left behind.
    EXPECT_EQ(meetrix::engine::LiveFonts(), m_fonts_before);
    FontivarStartedTest::TearDown();
  }
  int m_fonts_before = 0;
};

TEST_F(QFFontInstanceTest, GlyphsAndAdvancesAgreeWithFontTools) {
  // Characters of several scripts, one the font lacks (U+0F40, Tibetan).
  const std::u32string text = U"Ag\u00E9\u20AC\u03A9\u0416\u05D0\u0F40";
  std::string codes;
  // Gives a decimal list such as "65,103,233,8364," for the first four characters. Python accepts
  // the trailing comma inside the brackets.
  for (char32_t c : text) codes += std::to_string(static_cast<uint32_t>(c)) + ",";
  // Prints one line per character with its glyph and its advance in ems, then one line with the
  // font box in ems. A character without a mapping counts as glyph 0, whose own advance is still
  // printed.
  const std::string out = Python(
      "import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\n"
      "cmap = f.getBestCmap()\nupem = f['head'].unitsPerEm\n"
      "for c in [" +
      codes +
      "]:\n    g = f.getGlyphID(cmap[c]) if c in cmap else 0\n"
      "    print(g, f['hmtx'][f.getGlyphName(g)][0] / upem)\n"
      "h = f['head']\nprint(h.xMin / upem, h.yMin / upem, h.xMax / upem, h.yMax / upem)\n");
  std::istringstream in(out);
  std::vector<int32_t> want_glyphs;
  std::vector<double> want_advances;
  for (size_t i = 0; i < text.size(); ++i) {
    int32_t glyph = -1;
    double advance = 0;
    in >> glyph >> advance;
    want_glyphs.push_back(glyph);
    want_advances.push_back(advance);
  }
  double want_box[4] = {};
  in >> want_box[0] >> want_box[1] >> want_box[2] >> want_box[3];
  // A failed read makes every later one fail too, so this one check after the last number covers
  // them all.
  ASSERT_TRUE(in) << "fontTools gave: " << out;
  // Confirms that the last character really is missing from the font, which the comparison below
  // relies on.
  EXPECT_EQ(want_glyphs.back(), 0);

  CQFFontDict font = CQFFontDict::NewFont(kSans.c_str(), 0);
  // 12-point text, slanted: the advance follows the matrix's first column.
  const double matrix[6] = {12, 0, 3, 12, 100, 200};
  QFHandle made = nullptr;
  // With a null encoding the codes are taken as Unicode values. The last test step with WinAnsi
  // shows the other case.
  Check(Instance<QFFontInstanceNewFontInstanceProc>("NewFontInstance")(&made, font.Get(), matrix,
                                                                       nullptr));
  // Adopts the reference that the maker handed out. The raw handle stays usable below because this
  // holder lives to the end of the test.
  CQFBase instance(made, true);

  std::vector<uint32_t> code_points(text.begin(), text.end());
  const auto count = static_cast<int32_t>(code_points.size());
  int32_t glyph_count = 0;
  Check(Instance<QFFontInstanceGetNumGlyphIDsProc>("GetNumGlyphIDs")(made, code_points.data(),
                                                                     count, &glyph_count));
  EXPECT_EQ(glyph_count, count);
  // No glyph is -1, so an entry the call failed to write shows up in the comparison.
  std::vector<int32_t> glyphs(code_points.size(), -1);
  Check(Instance<QFFontInstanceGetGlyphIDsProc>("GetGlyphIDs")(made, code_points.data(), count,
                                                               glyphs.data()));
  EXPECT_EQ(glyphs, want_glyphs);
  int32_t one = -1;
  Check(Instance<QFFontInstanceGetGlyphIDProc>("GetGlyphID")(made, code_points[2], &one));
  EXPECT_EQ(one, want_glyphs[2]);

  // Each glyph takes two doubles, the x and the y part of its advance.
  std::vector<double> advances(2 * glyphs.size());
  Check(Instance<QFFontInstanceGetWidthsProc>("GetWidths")(made, glyphs.data(), count,
                                                           advances.data()));
  for (size_t i = 0; i < glyphs.size(); ++i) {
    // An advance of 0.5 em gives x = 12 * 0.5 = 6 and y = 0 * 0.5 = 0. The slant and the offset
    // 100, 200 do not enter, since an advance is a distance and not a point.
    EXPECT_NEAR(advances[2 * i], 12 * want_advances[i], 1e-9) << i;
    EXPECT_EQ(advances[2 * i + 1], 0) << i;
  }
  double advance[2] = {};
  Check(Instance<QFFontInstanceGetWidthProc>("GetWidth")(made, glyphs[0], advance));
  EXPECT_NEAR(advance[0], 12 * want_advances[0], 1e-9);

  // The box's corners through the matrix.
  double box[4] = {};
  Check(Instance<QFFontInstanceGetBBoxProc>("GetBBox")(made, box));
  // A point maps to x' = 12x + 3y + 100 and y' = 12y + 200. A lower left corner at (0, -0.2)
  // therefore lands at (99.4, 197.6). Each of the two corners is mapped by itself.
  EXPECT_NEAR(box[0], 12 * want_box[0] + 3 * want_box[1] + 100, 1e-9);
  EXPECT_NEAR(box[1], 12 * want_box[1] + 200, 1e-9);
  EXPECT_NEAR(box[2], 12 * want_box[2] + 3 * want_box[3] + 100, 1e-9);
  EXPECT_NEAR(box[3], 12 * want_box[3] + 200, 1e-9);

  double got[6] = {};
  Check(Instance<QFFontInstanceGetMatrixProc>("GetMatrix")(made, got));
  EXPECT_TRUE(std::equal(got, got + 6, matrix));
  QFHandle same_font = nullptr;
  Check(Instance<QFFontInstanceGetObjectProc>("GetFont")(made, &same_font));
  // The temporary holder takes over the reference from GetFont and drops it after the comparison,
  // which keeps the live font count even.
  EXPECT_EQ(CQFBase(same_font, true).Get(), font.Get());
  // Starts as a real handle, so the null below proves that the call wrote its answer.
  QFHandle no_encoding = font.Get();
  Check(Instance<QFFontInstanceGetObjectProc>("GetEncoding")(made, &no_encoding));
  EXPECT_EQ(no_encoding, nullptr);

  // Refused: a glyph past the font, a value past Unicode, a font where the
  // instance belongs; the caller's buffer stays as it was.
  EXPECT_THROW(Check(Instance<QFFontInstanceGetWidthProc>("GetWidth")(made, 1 << 20, advance)),
               CKLUError);
  // The first value is good and the second is one past U+10FFFF. A call that wrote glyphs while
  // still checking would already have overwritten the first -7.
  std::vector<uint32_t> bad = {65, 0x110000};
  std::vector<int32_t> untouched = {-7, -7};
  EXPECT_THROW(Check(Instance<QFFontInstanceGetGlyphIDsProc>("GetGlyphIDs")(made, bad.data(), 2,
                                                                            untouched.data())),
               CKLUError);
  EXPECT_EQ(untouched[0], -7);
  EXPECT_THROW(Check(Instance<QFFontInstanceGetBBoxProc>("GetBBox")(font.Get(), box)), CKLUError);
  QFHandle none = nullptr;
  EXPECT_THROW(Check(Instance<QFFontInstanceNewFontInstanceProc>("NewFontInstance")(
                   &none, made, nullptr, nullptr)),
               CKLUError);
  EXPECT_EQ(none, nullptr);
}

TEST_F(QFFontInstanceTest, PredefinedEncodingsNameTheirCodes) {
  // fontTools' own table of the standard encoding, every code.
  std::istringstream standard(
      Python("from fontTools.encodings.StandardEncoding import StandardEncoding\n"
             "for n in StandardEncoding: print(n)\n"));
  std::vector<std::string> want;
  for (std::string name; std::getline(standard, name);) want.push_back(name);
  // Guards the indexing by code below, and stops the test here if Python or fontTools gave
  // nothing.
  ASSERT_EQ(want.size(), 256u);

  auto make = [](int32_t which) {
    QFHandle made = nullptr;
    Check(Encoding<QFEncodingNewFromPreDefEncodingProc>("NewFromPreDefEncoding")(&made, which));
    return CQFBase(made, true);
  };
  // A code without a glyph comes back as a string with no text, which is read as fontTools'
  // ".notdef". The atom is adopted, so its reference is dropped on return.
  auto name = [](QFHandle encoding, int32_t code) {
    KLUStringAtom atom = nullptr;
    Check(Encoding<QFEncodingGetNthNameProc>("GetNthName")(encoding, code, &atom));
    CKLUString held(atom, kKLUAdopt);
    return std::string(held.Text() ? held.Text() : ".notdef");
  };
  const CQFBase standard_encoding = make(0);
  for (int32_t code = 0; code < 256; ++code) {
    EXPECT_EQ(name(standard_encoding.Get(), code), want[static_cast<size_t>(code)]) << code;
  }
  struct Case {
    int32_t which;
    int32_t code;
    const char* name;
  };
  // The pairs are chosen to tell the encodings apart: code 0x80 is Adieresis under 1 but Euro
  // under 2.
  const Case cases[] = {{1, 0xDB, "currency"},   {1, 0x80, "Adieresis"}, {2, 0x80, "Euro"},
                        {2, 0x92, "quoteright"}, {2, 0xE9, "eacute"},    {3, 0x21, "exclamsmall"}};
  for (const Case& c : cases) {
    const CQFBase encoding = make(c.which);
    EXPECT_EQ(name(encoding.Get(), c.code), c.name) << c.which << " " << c.code;
    int32_t which = -1;
    Check(Encoding<QFEncodingGetWhichPreDefinedProc>("GetWhichPreDefined")(encoding.Get(), &which));
    EXPECT_EQ(which, c.which);
  }

  // Codes through an encoding: WinAnsi 0x80 is the euro sign's glyph.
  CQFFontDict font = CQFFontDict::NewFont(kSans.c_str(), 0);
  const CQFBase win_ansi = make(2);
  QFHandle made = nullptr;
  Check(Instance<QFFontInstanceNewFontInstanceProc>("NewFontInstance")(&made, font.Get(), nullptr,
                                                                       win_ansi.Get()));
  CQFBase instance(made, true);
  // The start values differ, so two results that were never written could not pass as equal.
  int32_t by_code = -1, by_unicode = -2;
  Check(Instance<QFFontInstanceGetGlyphIDProc>("GetGlyphID")(made, 0x80, &by_code));
  // Asks the engine directly, past the slots. The font handle is cast to the engine's own font
  // pointer for this.
  by_unicode = meetrix::engine::GlyphForUnicode(
      reinterpret_cast<meetrix::engine::Font*>(font.Get()), 0x20AC);
  // Without this check the comparison would also hold if both lookups ended at the missing glyph.
  EXPECT_NE(by_code, 0);
  EXPECT_EQ(by_code, by_unicode);
  // With an encoding the codes are single bytes, so 256 is the first value out of range.
  EXPECT_THROW(Check(Instance<QFFontInstanceGetGlyphIDProc>("GetGlyphID")(made, 256, &by_code)),
               CKLUError);

  QFHandle none = nullptr;
  // Encodings 0 to 3 are used above, and 4 is the first number refused.
  EXPECT_THROW(
      Check(Encoding<QFEncodingNewFromPreDefEncodingProc>("NewFromPreDefEncoding")(&none, 4)),
      CKLUError);
  KLUStringAtom atom = nullptr;
  EXPECT_THROW(
      Check(Encoding<QFEncodingGetNthNameProc>("GetNthName")(standard_encoding.Get(), 256, &atom)),
      CKLUError);
}

TEST_F(QFFontInstanceTest, PredefinedCMapsByName) {
  const auto new_cmap = Slot<qf_names::kCMap, QFCMapNewCMapProc>("NewCMap");
  struct Case {
    const char* name;
    int32_t direction;
  };
  // The expected direction follows the name's ending: 0 for H, horizontal, and 1 for V, vertical.
  for (const Case& c : {Case{"Identity-H", 0}, Case{"Identity-V", 1}, Case{"UniJIS-UTF16-H", 0},
                        Case{"UniGB-UTF16-V", 1}, Case{"90ms-RKSJ-H", 0}}) {
    QFHandle made = nullptr;
    Check(new_cmap(&made, c.name));
    CQFBase cmap(made, true);
    KLUStringAtom atom = nullptr;
    Check(Slot<qf_names::kCMap, QFCMapGetNameProc>("GetName")(made, &atom));
    EXPECT_STREQ(CKLUString(atom, kKLUAdopt).Text(), c.name);
    int32_t direction = -1;
    Check(Slot<qf_names::kCMap, QFCMapGetWritingDirectionProc>("GetWritingDirection")(made,
                                                                                      &direction));
    EXPECT_EQ(direction, c.direction) << c.name;
  }
  // An unknown name, an empty one, one with directory steps and an overlong one must all fail the
  // same way and leave the handle null.
  for (const char* name :
       {"NoSuchCMap", "", "../../../etc/passwd", "AVeryLongNameThatNoCMapHasAtAllAnywhere-H"}) {
    QFHandle made = nullptr;
    EXPECT_THROW(Check(new_cmap(&made, name)), CKLUError) << name;
    EXPECT_EQ(made, nullptr);
  }
}

}  // namespace
}  // namespace KLU_T_MT
