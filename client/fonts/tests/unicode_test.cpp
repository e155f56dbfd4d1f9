// The font library's Unicode interfaces: UTF conversion refuses ill-formed
// input, and character properties agree with Python's unicodedata.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fontivar_started.h"
#include "meetrix/client/bootstrap.h"
#include "meetrix/client/errors.h"
#include "meetrix/client/qf.h"
#include "meetrix/engines/fontivar.h"
#include "meetrix/testing/testkit.h"

namespace KLU_T_MT {
namespace {

// The slot of a method, found at run time.
size_t SlotIndex(const KLUInterfaceNames& names, std::string_view method) {
  // A method's position in the name table doubles as its slot number in the bound table, so the
  // index found here can go straight to KLUSlotAs.
  for (size_t i = 0; i < names.count; ++i) {
    if (names.pairs[i].method == method) return i;
  }
  // A misspelt name ends the test with an exception; returning some index instead would call
  // through an unrelated slot.
  throw std::logic_error("no such method");
}

class QFUnicodeTest : public FontivarStartedTest {
 protected:
  // Nothing ties Fn to the method named, so a caller must pair each name with its own proc type; a
  // wrong pair still compiles and calls through the wrong signature.
  template <const KLUInterfaceNames& Names, typename Fn>
  static Fn Slot(std::string_view method) {
    return KLUSlotAs<Fn>(QFTable<Names>()->slots.data(), SlotIndex(Names, method));
  }
  static QFUniSupportConvertUTFProc Convert() {
    return Slot<qf_names::kUniSupport, QFUniSupportConvertUTFProc>("ConvertUTF");
  }
};

// Whether the call failed; the error is raised and caught so it is freed.
bool Fails(KLUError error) {
  // A null error is success, so there is nothing to raise or free.
  if (!error) return false;
  try {
    ThrowKLUError(error);
  } catch (const CKLUError&) {
  }
  return true;
}

TEST_F(QFUnicodeTest, VersionIsTheDataOfTheLibrary) {
  int32_t major = 0, minor = 0, update = 0;
  const auto version =
      Slot<qf_names::kUniSupport, QFUniSupportGetSupportedVersionProc>("GetSupportedVersion");
  ASSERT_EQ(version(&major, &minor, &update), nullptr);
  EXPECT_GE(major, 14);
  // A null output pointer must give an error, even when the other two are good.
  EXPECT_TRUE(Fails(version(nullptr, &minor, &update)));
}

TEST_F(QFUnicodeTest, ConvertsBetweenEveryPairOfForms) {
  // One character of each UTF-8 length, a supplementary one among them.
  const std::string utf8 = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  // The same four characters take 10 units in UTF-8 (1+2+3+4), 5 in UTF-16, where the last needs a
  // surrogate pair, and 4 in UTF-32.
  const std::u16string utf16 = u"A\u00E9\u20AC\U0001F600";
  const std::u32string utf32 = U"A\u00E9\u20AC\U0001F600";
  struct Form {
    int32_t bits;
    const void* data;
    // Counted in code units of the form, not in bytes or characters.
    int32_t units;
  };
  const Form forms[] = {{8, utf8.data(), static_cast<int32_t>(utf8.size())},
                        {16, utf16.data(), static_cast<int32_t>(utf16.size())},
                        {32, utf32.data(), static_cast<int32_t>(utf32.size())}};
  for (const Form& from : forms) {
    for (const Form& to : forms) {
      int32_t needed = -1;
      // A null buffer with capacity 0 is a length query and succeeds, unlike a real buffer that is
      // too small, which is refused below.
      ASSERT_EQ(Convert()(from.bits, from.data, from.units, to.bits, nullptr, 0, &needed), nullptr);
      EXPECT_EQ(needed, to.units) << from.bits << " -> " << to.bits;
      // Units become bytes through bits / 8, and four guard bytes follow: 5 UTF-16 units give 5 *
      // 16 / 8 + 4 = 14 bytes, all 0xEE until written.
      std::vector<uint8_t> out(static_cast<size_t>(needed) * to.bits / 8 + 4, 0xEE);
      // The capacity is copied from needed before the call runs, so the same variable can also
      // receive the length.
      ASSERT_EQ(Convert()(from.bits, from.data, from.units, to.bits, out.data(), needed, &needed),
                nullptr);
      EXPECT_EQ(std::memcmp(out.data(), to.data, static_cast<size_t>(needed) * to.bits / 8), 0)
          << from.bits << " -> " << to.bits;
      // Nothing past the result.
      EXPECT_EQ(out[static_cast<size_t>(needed) * to.bits / 8], 0xEE);
      // One unit short: refused, with the length told and nothing written.
      std::vector<uint8_t> short_out(out.size(), 0xEE);
      // Cleared so that the length checked below can only come from the refused call.
      needed = 0;
      EXPECT_TRUE(Fails(Convert()(from.bits, from.data, from.units, to.bits, short_out.data(),
                                  to.units - 1, &needed)));
      EXPECT_EQ(needed, to.units);
      EXPECT_EQ(short_out[0], 0xEE);
    }
  }
  int32_t needed = -1;
  // Null input is accepted when its length is 0; with length 1 the next test expects a refusal.
  EXPECT_EQ(Convert()(8, nullptr, 0, 16, nullptr, 0, &needed), nullptr);
  EXPECT_EQ(needed, 0);
}

TEST_F(QFUnicodeTest, IllFormedInputIsRefused) {
  struct Case {
    const char* name;
    int32_t form;
    // Held as 32-bit values so one table serves all three forms; the loop below narrows them to
    // the width of the form.
    std::vector<uint32_t> units;
  };
  // Several UTF-8 rows would decode to a number if only the bits were joined: C0 AF gives 0x2F, ED
  // A0 80 gives 0xD800 and F4 90 80 80 gives 0x110000. They must be refused for their form or
  // value, not for a missing byte.
  const Case cases[] = {
      {"stray continuation byte", 8, {0x41, 0x80}},
      {"truncated two-byte sequence", 8, {0xC3}},
      {"truncated four-byte sequence", 8, {0xF0, 0x9F, 0x98}},
      {"overlong slash", 8, {0xC0, 0xAF}},
      {"overlong three-byte NUL", 8, {0xE0, 0x80, 0x80}},
      {"encoded surrogate", 8, {0xED, 0xA0, 0x80}},
      {"past U+10FFFF", 8, {0xF4, 0x90, 0x80, 0x80}},
      {"lead byte F5", 8, {0xF5, 0x80, 0x80, 0x80}},
      {"continuation missing mid-sequence", 8, {0xE2, 0x82, 0x41}},
      {"lone low surrogate", 16, {0xDC00}},
      {"high surrogate at the end", 16, {0x41, 0xD800}},
      {"high surrogate before a letter", 16, {0xD800, 0x41}},
      {"surrogate value", 32, {0xD800}},
      {"value past U+10FFFF", 32, {0x110000}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    for (uint32_t unit : c.units) {
      if (c.form == 8) bytes.push_back(static_cast<uint8_t>(unit));
      if (c.form == 16) {
        // Narrowed into a variable first, so its two bytes are in the machine's own order; the
        // first two bytes of the 32-bit unit would be the right ones only on a little-endian
        // machine.
        const auto u = static_cast<uint16_t>(unit);
        bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&u),
                     reinterpret_cast<const uint8_t*>(&u) + 2);
      }
      if (c.form == 32) {
        bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&unit),
                     reinterpret_cast<const uint8_t*>(&unit) + 4);
      }
    }
    // The source's own form is included, so converting UTF-8 to UTF-8 must check the input as
    // well, not just copy it.
    for (int32_t to : {8, 16, 32}) {
      int32_t needed = -1;
      // Sixteen units of even the widest form fit, and no case has more than four, so a refusal
      // cannot be for want of room.
      uint32_t out[16] = {};
      EXPECT_TRUE(Fails(Convert()(c.form, bytes.data(), static_cast<int32_t>(c.units.size()), to,
                                  out, 16, &needed)))
          << c.name << " -> UTF-" << to;
      // Starting from -1, a 0 shows that the failing call wrote it; ill-formed input reports no
      // length, whereas a short buffer reports the full one.
      EXPECT_EQ(needed, 0) << c.name;
    }
  }
  uint8_t out[4];
  EXPECT_TRUE(Fails(Convert()(7, "a", 1, 8, out, 4, nullptr)));
  EXPECT_TRUE(Fails(Convert()(8, "a", -1, 8, out, 4, nullptr)));
  EXPECT_TRUE(Fails(Convert()(8, nullptr, 1, 8, out, 4, nullptr)));
}

// Property names of one code point as Python's unicodedata gives them.
struct Reference {
  std::string category, bidi, east_asian_width;
  int32_t combining = 0, mirrored = 0;
  // For example, U+00DF uppercases to "SS" in Python, so upper is -1 and the comparison leaves
  // that mapping out.
  int64_t upper = -1, lower = -1, title = -1, fold = -1;  // -1: not one character
};

std::map<uint32_t, Reference> PythonProperties() {
  // Characters assigned in the Python's data; every code point of the BMP's
  // busy first part, then a stride across all planes.
  const char* script = R"PY(
import unicodedata as u
def one(s):
    return ord(s) if len(s) == 1 else -1
cps = list(range(0, 0x3400)) + list(range(0x3400, 0x110000, 97))
for c in cps:
    ch = chr(c)
    cat = u.category(ch)
    if cat in ("Cn", "Cs"):
        continue
    print(c, cat, u.bidirectional(ch), u.east_asian_width(ch), u.combining(ch), u.mirrored(ch),
          one(ch.upper()), one(ch.lower()), one(ch.title()), one(ch.casefold()))
)PY";
  // The script sits inside single quotes on the shell's command line, so it must not contain one
  // itself.
  const std::string out =
      meetrix::testing::RunShell("/usr/bin/python3 -c '" + std::string(script) + "'").out;
  std::map<uint32_t, Reference> table;
  std::istringstream lines(out);
  uint32_t code_point = 0;
  Reference r;
  // Fields are split on white space, so an empty one would shift the rest; unassigned code points,
  // whose bidi class Python gives as empty, are skipped by the script. If Python fails to run, the
  // table comes back empty.
  while (lines >> code_point >> r.category >> r.bidi >> r.east_asian_width >> r.combining >>
         r.mirrored >> r.upper >> r.lower >> r.title >> r.fold) {
    table[code_point] = r;
  }
  return table;
}

template <size_t N>
std::string NameAt(const char* const (&names)[N], int32_t index) {
  // The sign is tested before the cast; "?" equals none of Python's names, so a bad index shows up
  // as a mismatch, not a read past the array.
  return index >= 0 && static_cast<size_t>(index) < N ? names[index] : "?";
}

TEST_F(QFUnicodeTest, PropertiesAgreeWithPythonsUnicodedata) {
  const std::map<uint32_t, Reference> reference = PythonProperties();
  // Without this an empty table would pass, since the loop would compare nothing.
  ASSERT_GT(reference.size(), 10000u) << "python3's unicodedata gave no table";

  using Get = QFUniPropertiesGetProc;
  auto get = [](std::string_view method, uint32_t c) {
    int32_t value = -99;
    const KLUError error = KLUSlotAs<Get>(QFTable<qf_names::kUniProperties>()->slots.data(),
                                          SlotIndex(qf_names::kUniProperties, method))(c, &value);
    EXPECT_FALSE(Fails(error)) << method << " U+" << std::hex << c;
    return value;
  };
  size_t mismatches = 0;
  for (const auto& [c, want] : reference) {
    const std::string where = "U+" + [&] {
      std::ostringstream hex;
      hex << std::hex << c;
      return hex.str();
    }();
    const std::string category = NameAt(kQFGeneralCategoryNames, get("GetGeneralProperty", c));
    const std::string bidi = NameAt(kQFBidiClassNames, get("GetBidirectionalProperty", c));
    const std::string width = NameAt(kQFEastAsianWidthNames, get("GetEastAsianWidthProperty", c));
    // The library answers with indices and Python with short names, so the first three are
    // compared as text. Evaluation stops at the first difference.
    const bool same = category == want.category && bidi == want.bidi &&
                      width == want.east_asian_width &&
                      get("GetCombiningClassProperty", c) == want.combining &&
                      get("GetIsMirroredProperty", c) == want.mirrored &&
                      (want.upper < 0 || get("GetUppercaseProperty", c) == want.upper) &&
                      (want.lower < 0 || get("GetLowercaseProperty", c) == want.lower) &&
                      (want.title < 0 || get("GetTitlecaseProperty", c) == want.title) &&
                      (want.fold < 0 || get("GetFoldcaseProperty", c) == want.fold);
    // Every mismatch is counted but only the first ten are printed. If both printed triples are
    // equal, the difference lies in the combining class, mirroring or a case mapping.
    if (!same && ++mismatches <= 10) {
      ADD_FAILURE() << where << ": " << category << " " << bidi << " " << width << " against "
                    << want.category << " " << want.bidi << " " << want.east_asian_width;
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST_F(QFUnicodeTest, MirrorsDisplayabilityAndBadCodePoints) {
  auto get = [](std::string_view method, uint32_t c, int32_t* value) {
    return KLUSlotAs<QFUniPropertiesGetProc>(QFTable<qf_names::kUniProperties>()->slots.data(),
                                             SlotIndex(qf_names::kUniProperties, method))(c, value);
  };
  // A character without a mirror, such as 'A', must answer itself.
  const std::pair<uint32_t, uint32_t> mirrors[] = {
      {'(', ')'}, {'<', '>'}, {0x2264, 0x2265}, {0x300C, 0x300D}, {'A', 'A'}};
  for (const auto& [c, mirror] : mirrors) {
    int32_t value = 0;
    ASSERT_EQ(get("GetMirrorProperty", c, &value), nullptr);
    EXPECT_EQ(static_cast<uint32_t>(value), mirror) << c;
  }
  // Combining marks and private-use characters count as displayable; a surrogate does not, yet
  // asking about one must still succeed.
  const std::pair<uint32_t, int32_t> displayable[] = {{'A', 1},    {' ', 1},    {0x0301, 1},
                                                      {0xE000, 1}, {0x0007, 0}, {0x200D, 0},
                                                      {0xD800, 0}, {0x2028, 0}, {0x10FFFF, 0}};
  for (const auto& [c, expected] : displayable) {
    int32_t value = -1;
    ASSERT_EQ(get("GetDisplayableProperty", c, &value), nullptr);
    EXPECT_EQ(value, expected) << std::hex << c;
  }
  int32_t value = 0;
  // 0x110000 is the first value past the last code point, and 0xFFFFFFFF would be -1 if taken as
  // signed, so both kinds of range slip are covered.
  EXPECT_TRUE(Fails(get("GetGeneralProperty", 0x110000, &value)));
  EXPECT_TRUE(Fails(get("GetUppercaseProperty", 0xFFFFFFFF, &value)));
  EXPECT_TRUE(Fails(get("GetBidirectionalProperty", 'A', nullptr)));
}

}  // namespace
}  // namespace KLU_T_MT
