// Fonts of the font library read like fontTools reads the same files
// (TrueType from a Debian package, a CFF OpenType font fontTools builds),
// font sets find by names and folders, and broken font files are refused.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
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

// Ends in a slash because file names are appended directly.
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";

// The position of a name in the interface's list is its slot number, so a method listed third
// gives 2. An unknown name throws, which fails the test instead of calling some other slot.
size_t SlotIndex(const KLUInterfaceNames& names, std::string_view method) {
  for (size_t i = 0; i < names.count; ++i) {
    if (names.pairs[i].method == method) return i;
  }
  throw std::logic_error("no such method");
}

// Gives tests direct access to slots by name at run time, including ones they do not reach through
// a wrapper method. Fn must be the procedure type of that method.
template <typename Fn>
Fn Dict(std::string_view method) {
  return KLUSlotAs<Fn>(QFTable<qf_names::kFontDict>()->slots.data(),
                       SlotIndex(qf_names::kFontDict, method));
}
template <typename Fn>
Fn Set(std::string_view method) {
  return KLUSlotAs<Fn>(QFTable<qf_names::kFontSet>()->slots.data(),
                       SlotIndex(qf_names::kFontSet, method));
}

// Turns an error returned by a raw slot into the exception the wrappers would raise, so
// EXPECT_THROW works for both kinds of call.
void Check(KLUError error) {
  if (error) ThrowKLUError(error);
}

std::string Text(KLUStringAtom atom) {
  // Adopting the atom releases the caller's reference when this function ends. The characters are
  // copied into the returned string before that happens.
  CKLUString held(atom, kKLUAdopt);
  // A null text becomes an empty string, which matches how Unhex reads the "-" that stands for an
  // absent name.
  return held.Text() ? held.Text() : "";
}

// A CFF-flavoured OpenType font with known values, made by fontTools.
const char* const kMakeCff = R"PY(
import sys
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
fb = FontBuilder(1000, isTTF=False)
names = [".notdef", "A", "B", "uni263A"]
fb.setupGlyphOrder(names)
fb.setupCharacterMap({65: "A", 66: "B", 0x263A: "uni263A"})
def box(w):
    pen = T2CharStringPen(w, None)
    pen.moveTo((50, 0)); pen.lineTo((50, 700)); pen.lineTo((w - 50, 700)); pen.lineTo((w - 50, 0))
    pen.closePath()
    return pen.getCharString()
fb.setupCFF("MeetrixTest-BoldItalic", {"FullName": "Meetrix Test Bold Italic"},
            {n: box(600) for n in names}, {})
fb.setupHorizontalMetrics({n: (600, 50) for n in names})
fb.setupHorizontalHeader(ascent=800, descent=-200)
fb.setupNameTable({"familyName": "Meetrix Test", "styleName": "Bold Italic",
                   "copyright": "Copyright line", "trademark": "A mark",
                   "licenseDescription": "Free to test", "licenseInfoURL": "https://example.invalid/l"})
fb.setupOS2(usWeightClass=700, usWidthClass=3, fsType=4, sTypoAscender=800, sTypoDescender=-200,
            usWinAscent=800, usWinDescent=200, achVendID="MTRX")
fb.setupPost(italicAngle=-12.5, underlinePosition=-120, underlineThickness=60)
fb.font["head"].fontRevision = 2.5
fb.save(sys.argv[1])
)PY";

// What fontTools reads from a font file: numbers as text, strings in hex.
const char* const kReadFont = R"PY(
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1])
def text(k, v):
    print(k, v.encode().hex() if v else "-")
post, os2, name = f["post"], f["OS/2"], f["name"]
print("italic", post.italicAngle)
print("revision", f["head"].fontRevision)
print("weight", os2.usWeightClass)
print("width", os2.usWidthClass)
print("fstype", os2.fsType)
print("underline", post.underlinePosition, post.underlineThickness)
print("cff", 1 if "CFF " in f else 0)
print("glyphs", len(f.getGlyphOrder()))
for key, id in (("copyright", 0), ("trademark", 7), ("license", 13), ("url", 14)):
    text(key, name.getDebugName(id))
for t in f["cmap"].tables:
    print("cmap", t.platformID, t.platEncID)
for i, g in enumerate(f.getGlyphOrder()):
    print("glyph", i, g)
)PY";

// Holds what fontTools reported for one file, as the expected side of the comparison. Single
// values stay text and are converted where they are compared.
struct Reference {
  std::map<std::string, std::string> values;  // first word after the key
  std::vector<std::pair<int32_t, int32_t>> cmaps;
  // Keyed by glyph index, so gaps or order in the output do not shift the names.
  std::map<int32_t, std::string> glyph_names;
};

// Reverses the hex encoding the script uses to keep names with spaces or line breaks on one line.
// For example "4d54" becomes "MT", and "-" becomes empty. A last digit without a partner is
// ignored.
std::string Unhex(const std::string& hex) {
  if (hex == "-") return "";
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// Runs a script from a temporary file with one argument and returns what it printed. The exit
// status is not looked at, so callers check the outcome themselves, by the file made or the values
// read. The argument stands in single quotes and must not contain one.
std::string Python(const char* script, const std::string& argument) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("qf-" + std::to_string(::getpid()) + ".py");
  // The stream is a temporary, so the script is flushed and closed at the end of this statement,
  // before Python opens it.
  std::ofstream(file) << script;
  const std::string out =
      meetrix::testing::RunShell("/usr/bin/python3 '" + file.string() + "' '" + argument + "'").out;
  std::filesystem::remove(file);
  return out;
}

// Splits the output by the first word of each line. "cmap 3 1" adds the pair (3, 1), "glyph 1 A"
// stores "A" under 1, and other keys keep the rest of their line.
Reference ReadWithFontTools(const std::string& path) {
  Reference r;
  std::istringstream lines(Python(kReadFont, path));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "cmap") {
      int32_t platform = 0, encoding = 0;
      words >> platform >> encoding;
      r.cmaps.emplace_back(platform, encoding);
    } else if (key == "glyph") {
      int32_t index = 0;
      std::string name;
      words >> index >> name;
      r.glyph_names[index] = name;
    } else {
      std::string rest;
      // Skips the space after the key, then takes everything left, so "underline -120 60" is
      // stored as "-120 60" and both numbers survive.
      std::getline(words >> std::ws, rest);
      r.values[key] = rest;
    }
  }
  return r;
}

// Googletest builds a new fixture for each test, so the tests do not share a scratch folder.
class QFFontDictTest : public FontivarStartedTest {
 protected:
  meetrix::testing::TempDir m_scratch;
};

TEST_F(QFFontDictTest, GettersAgreeWithFontTools) {
  const std::string cff = (m_scratch / "MeetrixTest-BoldItalic.otf").string();
  Python(kMakeCff, cff);
  // Python reports no failure by itself, so a missing file is the sign that the font could not be
  // built.
  ASSERT_TRUE(std::filesystem::exists(cff)) << "fontTools made no font";

  using IntProc = QFFontDictGetIntProc;
  using NameProc = QFFontDictGetNameProc;
  using RealProc = QFFontDictGetRealProc;
  // Three installed TrueType fonts and the generated CFF font go through the same checks, so IsCFF
  // is tested for both answers. The generated one also has a fractional italic angle of -12.5.
  for (const std::string& path : {kDejaVu + "DejaVuSans.ttf", kDejaVu + "DejaVuSerif-Bold.ttf",
                                  kDejaVu + "DejaVuSansMono.ttf", cff}) {
    SCOPED_TRACE(path);
    const Reference want = ReadWithFontTools(path);
    ASSERT_FALSE(want.values.empty()) << "fontTools read nothing";
    CQFFontDict font = CQFFontDict::NewFont(path.c_str(), 0);
    // A borrowed handle for the raw slot calls; font keeps the reference until the end of this
    // round.
    const QFHandle f = font.Get();
    auto integer = [&](std::string_view method) {
      // Starting from -1 exposes a call that reports success without writing its result, since the
      // expected counts and classes are not negative.
      int32_t value = -1;
      Check(Dict<IntProc>(method)(f, &value));
      return value;
    };
    auto real = [&](std::string_view method) {
      double value = -1;
      Check(Dict<RealProc>(method)(f, &value));
      return value;
    };
    auto name = [&](std::string_view method) {
      KLUStringAtom atom = nullptr;
      Check(Dict<NameProc>(method)(f, &atom));
      return Text(atom);
    };
    EXPECT_DOUBLE_EQ(real("GetItalicAngle"), std::stod(want.values.at("italic")));
    // The revision is stored as 16.16 fixed point, whose step is about 0.000015, so the tolerance
    // absorbs rounding but not a real difference.
    EXPECT_NEAR(real("GetVersion"), std::stod(want.values.at("revision")), 1e-4);
    EXPECT_EQ(integer("GetWeightClass"), std::stoi(want.values.at("weight")));
    EXPECT_EQ(integer("GetWidthClass"), std::stoi(want.values.at("width")));
    EXPECT_EQ(integer("GetEmbeddingBitfield"), std::stoi(want.values.at("fstype")));
    EXPECT_EQ(integer("IsCFF"), std::stoi(want.values.at("cff")));
    EXPECT_EQ(integer("GetNotdefGlyphID"), 0);
    EXPECT_EQ(want.glyph_names.at(0), ".notdef");
    EXPECT_EQ(name("GetCopyrightString"), Unhex(want.values.at("copyright")));
    EXPECT_EQ(name("GetTrademarkString"), Unhex(want.values.at("trademark")));
    EXPECT_EQ(name("GetLicenseDescription"), Unhex(want.values.at("license")));
    EXPECT_EQ(name("GetLicenseInfoURL"), Unhex(want.values.at("url")));

    int32_t position = 0, thickness = 0;
    Check(Dict<QFFontDictGetUnderlineInfoProc>("GetUnderlineInfo")(f, &position, &thickness));
    // Both numbers are joined in the form the script prints, so -120 and 60 compare as "-120 60".
    EXPECT_EQ(std::to_string(position) + " " + std::to_string(thickness),
              want.values.at("underline"));

    // The counts must agree before the loop, which then compares pairs by position and so also
    // requires the same order as fontTools.
    ASSERT_EQ(integer("GetNumAvailablecmaps"), static_cast<int32_t>(want.cmaps.size()));
    for (size_t i = 0; i < want.cmaps.size(); ++i) {
      int32_t platform = -1, encoding = -1;
      Check(Dict<QFFontDictGetNthAvailablecmapProc>("GetNthAvailablecmap")(
          f, static_cast<int32_t>(i), &platform, &encoding));
      EXPECT_EQ(std::make_pair(platform, encoding), want.cmaps[i]) << i;
    }

    const int32_t glyphs = integer("GetNumGlyphs");
    ASSERT_EQ(glyphs, std::stoi(want.values.at("glyphs")));
    ASSERT_EQ(integer("GetNumGlyphNames"), glyphs);
    size_t wrong = 0;
    for (const auto& [glyph, expected] : want.glyph_names) {
      // fontTools renames a name used twice with a "#n" suffix.
      if (expected.find('#') != std::string::npos) continue;
      KLUStringAtom atom = nullptr;
      Check(Dict<QFFontDictGetNthGlyphNameProc>("GetNthGlyphName")(f, glyph, &atom));
      // The counter rises only on a mismatch. The first four are reported one by one and later
      // ones are just counted, which keeps a font with thousands of glyphs from flooding the log.
      if (Text(atom) != expected && ++wrong < 5) ADD_FAILURE() << glyph << ": " << expected;
    }
    EXPECT_EQ(wrong, 0u);
    KLUStringAtom atom = nullptr;
    // Valid indexes run from 0 to glyphs - 1, so glyphs is the first one past the end. The call
    // must fail and leave the atom null.
    EXPECT_THROW(Check(Dict<QFFontDictGetNthGlyphNameProc>("GetNthGlyphName")(f, glyphs, &atom)),
                 CKLUError);
    EXPECT_EQ(atom, nullptr);
    int32_t platform = 0, encoding = 0;
    // Covers the other end of the range: a negative index must be refused as well.
    EXPECT_THROW(Check(Dict<QFFontDictGetNthAvailablecmapProc>("GetNthAvailablecmap")(
                     f, -1, &platform, &encoding)),
                 CKLUError);
  }
}

TEST_F(QFFontDictTest, SetsFindByUnicodeNameAndFolderAddedOrSynced) {
  const std::filesystem::path folder = m_scratch / "fonts";
  std::filesystem::create_directories(folder);
  // Only this one font goes in at first; the second is copied later to show when the set notices
  // new files.
  std::filesystem::copy_file(kDejaVu + "DejaVuSans-Bold.ttf", folder / "DejaVuSans-Bold.ttf");
  CQFFontSet set = CQFFontSet::New(1);
  const QFHandle s = set.Get();

  QFHandle font = nullptr;
  const std::u16string bold = u"DejaVuSans-Bold";
  auto find_uni = Set<QFFontSetFindPSNameUniProc>("FindPSNameUni");
  // The length counts UTF-16 code units and the text needs no terminator. A name that is not found
  // is no error, so Check passes and the null font carries the answer.
  Check(find_uni(s, reinterpret_cast<const uint16_t*>(bold.data()),
                 static_cast<int32_t>(bold.size()), &font));
  EXPECT_EQ(font, nullptr) << "found before its folder was added";

  const std::string folder_text = folder.string();
  const char* folders[] = {folder_text.c_str()};
  Check(Set<QFFontSetAddDirectoriesProc>("AddDirectories")(s, folders, 1));
  Check(find_uni(s, reinterpret_cast<const uint16_t*>(bold.data()),
                 static_cast<int32_t>(bold.size()), &font));
  // Stops here on a failed lookup, because the rest of the test depends on a real font handle.
  ASSERT_NE(font, nullptr);
  // Takes over the reference the lookup returned. The font stays alive for the identity check
  // after Sync and for the call with the wrong kind of handle.
  CQFFontDict held(font, true);
  EXPECT_TRUE(set.MemberTest(held));

  // The names fontconfig reads from the same file.
  std::istringstream fc(meetrix::testing::RunShell(
                            "fc-query --format '%{family[0]}\\n%{style[0]}\\n%{fullname[0]}' '" +
                            kDejaVu + "DejaVuSans-Bold.ttf'")
                            .out);
  std::string family, style, full;
  std::getline(fc, family);
  std::getline(fc, style);
  std::getline(fc, full);
  KLUStringAtom names[3] = {};
  auto find_names = Set<QFFontSetFindNamesProc>("FindNames");
  Check(find_names(s, "DejaVuSans-Bold", &names[0], &names[1], &names[2]));
  // Text adopts each atom, so the array holds used-up pointers afterwards.
  EXPECT_EQ(Text(names[0]), family);
  EXPECT_EQ(Text(names[1]), style);
  EXPECT_EQ(Text(names[2]), full);
  // An unknown name succeeds but has to overwrite the old pointers with null; leaving them would
  // make the next checks fail.
  Check(find_names(s, "NoSuchFont", &names[0], &names[1], &names[2]));
  EXPECT_EQ(names[0], nullptr);
  EXPECT_EQ(names[2], nullptr);

  // A file put in the folder after the set read it is found after Sync.
  std::filesystem::copy_file(kDejaVu + "DejaVuSerif.ttf", folder / "DejaVuSerif.ttf");
  CKLUString found;
  // The file is already in the folder, yet the set still answers from what it read before. The
  // null result shows that lookups alone do not rescan.
  EXPECT_EQ(set.FindFontSimple("DejaVuSerif", found).Get(), nullptr);
  Check(Set<QFFontSetSyncProc>("Sync")(s));
  EXPECT_NE(set.FindFontSimple("DejaVuSerif", found).Get(), nullptr);
  // Comparing handles, not names, shows that Sync kept the font object for a file that had not
  // changed.
  EXPECT_EQ(set.FindFontSimple("DejaVuSans-Bold", found).Get(), held.Get());

  // Ill-formed UTF-16 and bad arguments are errors.
  const uint16_t lone[] = {0x44, 0xD800};
  // 0xD800 opens a surrogate pair and nothing follows it, so the two units are not valid UTF-16.
  EXPECT_THROW(Check(find_uni(s, lone, 2, &font)), CKLUError);
  // A count of 1 with a null list promises a folder that is not there.
  EXPECT_THROW(Check(Set<QFFontSetAddDirectoriesProc>("AddDirectories")(s, nullptr, 1)), CKLUError);
  // A font handle is passed where a set is expected, so the call has to tell the two kinds apart.
  EXPECT_THROW(Check(Set<QFFontSetSyncProc>("Sync")(held.Get())), CKLUError);
}

// Bytes of a font file with a change; each case provokes one check.
TEST_F(QFFontDictTest, BrokenFontFilesAreRefused) {
  std::ifstream in(kDejaVu + "DejaVuSans.ttf", std::ios::binary);
  std::ostringstream whole;
  whole << in.rdbuf();
  const std::string good = whole.str();
  // An unreadable file would give an empty string, and the edits below would then fall outside it.
  ASSERT_GT(good.size(), 1000u);
  // Overwrites bytes in place and keeps the size, so only the changed field is wrong. It takes a
  // copy of good, which leaves the cases independent.
  auto with = [&](size_t at, std::string bytes) {
    std::string out = good;
    out.replace(at, bytes.size(), bytes);
    return out;
  };
  // The offsets follow the font header: 12 bytes with the table count at 4, then 16-byte records
  // holding the table offset at 8 and the length at 12. Cutting at 40 leaves one whole record and
  // 12 bytes of the next. Strings with zero bytes give their length explicitly, or they would end
  // at the first zero.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"header only", good.substr(0, 12)},
      {"directory cut short", good.substr(0, 40)},
      {"last table cut off", good.substr(0, good.size() / 2)},
      {"one byte short", good.substr(0, good.size() - 1)},
      {"table count past the file", with(4, std::string("\xFF\xFF", 2))},
      {"table offset past the file", with(12 + 8, std::string("\x7F\xFF\xFF\xFF", 4))},
      {"table length past the file", with(12 + 12, std::string("\x7F\xFF\xFF\xFF", 4))},
      {"not a font", std::string(4096, 'x')},
      {"collection with no fonts", std::string("ttcf\0\1\0\0\0\0\0\0", 12)},
  };
  CQFFontSet set = CQFFontSet::New(1);
  // Counted after the set exists, so anything its creation loads belongs to the baseline.
  const int fonts_before = meetrix::engine::LiveFonts();
  for (const auto& [name, bytes] : cases) {
    const std::string path = (m_scratch / "broken.ttf").string();
    // The same path serves each case, so truncation is needed to keep the tail of a longer file
    // out of a shorter one. The temporary stream closes before the font is opened.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    // Each broken file is tried both directly and through a set, as both ways in must refuse it.
    EXPECT_THROW(CQFFontDict::NewFont(path.c_str(), 0), CKLUError) << name;
    EXPECT_THROW(set.AddFont(path.c_str()), CKLUError) << name;
  }
  // A folder is no font file.
  EXPECT_THROW(CQFFontDict::NewFont(m_scratch.path().c_str(), 0), CKLUError);
  // A refused file must not leave a font object behind, on either path.
  EXPECT_EQ(meetrix::engine::LiveFonts(), fonts_before);
}

}  // namespace
}  // namespace KLU_T_MT
