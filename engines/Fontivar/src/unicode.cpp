// QFUniSupportInterface and QFUniPropertiesInterface: strict conversion
// between the three UTF forms, and character properties from ICU's data.

#include "unicode.h"

#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "library.h"
#include "meetrix/qf/procs.h"

namespace engine = meetrix::engine;

namespace fontivar {
namespace {

// Converts text between UTF-8, UTF-16 and UTF-32 and looks up properties of single characters,
// both offered as tables of procedures. A conversion decodes the whole source into code points,
// encodes these into a buffer of 32-bit units, and copies them to the caller's memory only once
// they are known to fit. The decoders report bad input by throwing; the procedures that call them
// do their work inside Guard, while Utf16ToUtf8 lets the exception reach its caller. The property
// procedures are instances of one template, each with its ICU lookup fixed at compile time.
constexpr uint32_t kMaxCodePoint = 0x10FFFF;

bool IsSurrogate(uint32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

[[noreturn]] void IllFormed(int32_t form, size_t unit) {
  throw engine::EngineError(engine::kDamaged, "ill-formed UTF-" + std::to_string(form) +
                                                  " at unit " + std::to_string(unit));
}

// Code points of well-formed UTF-8: no overlong forms, surrogates or values
// past U+10FFFF.
void DecodeUtf8(const uint8_t* in, size_t length, std::vector<uint32_t>& out) {
  // i stays on the first byte of a sequence until all of it is checked, so an error names where
  // the sequence starts, not the trailing byte that failed.
  for (size_t i = 0; i < length;) {
    const uint8_t lead = in[i];
    size_t extra = 0;
    uint32_t c = lead;
    uint32_t minimum = 0;
    // C0 and C1 could only begin overlong two-byte forms, so the range starts at C2. They end up
    // in the last branch, together with stray continuation bytes and F5 to FF.
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, c = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, c = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, c = lead & 0x07, minimum = 0x10000;
    } else if (lead >= 0x80) {
      IllFormed(8, i);
    }
    // i is below length, so the subtraction cannot wrap, and a sequence cut off by the end of the
    // input is refused before its bytes are read.
    if (extra > length - i - 1) IllFormed(8, i);
    for (size_t k = 1; k <= extra; ++k) {
      if ((in[i + k] & 0xC0) != 0x80) IllFormed(8, i);
      c = c << 6 | (in[i + k] & 0x3F);
    }
    // The lead byte does not settle the value: E0 80 80 decodes to 0, below its minimum of 0x800,
    // ED A0 80 to the surrogate 0xD800 and F4 90 80 80 to 0x110000. E2 82 AC goes through 0x2 and
    // 0x82 to 0x20AC, which passes.
    if (c < minimum || c > kMaxCodePoint || IsSurrogate(c)) IllFormed(8, i);
    out.push_back(c);
    i += extra + 1;
  }
}

void DecodeUtf16(const uint16_t* in, size_t length, std::vector<uint32_t>& out) {
  for (size_t i = 0; i < length; ++i) {
    uint32_t c = in[i];
    // A low surrogate is consumed together with its high one below, so one met here has no
    // partner.
    if (c >= 0xDC00 && c <= 0xDFFF) IllFormed(16, i);
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= length || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF) IllFormed(16, i);
      // Each half gives ten bits: D83D DE00 yields 0x3D << 10 | 0x200 = 0xF600, and adding 0x10000
      // makes U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10 | (in[i + 1] - 0xDC00u));
      ++i;
    }
    out.push_back(c);
  }
}

void DecodeUtf32(const uint32_t* in, size_t length, std::vector<uint32_t>& out) {
  for (size_t i = 0; i < length; ++i) {
    if (in[i] > kMaxCodePoint || IsSurrogate(in[i])) IllFormed(32, i);
    out.push_back(in[i]);
  }
}

// Appends one code point in the form; code units are kept as 32-bit values
// until written out.
void Encode(int32_t form, uint32_t c, std::vector<uint32_t>& units) {
  // Form and code point must have been checked already: any form other than 32 or 16 is written as
  // UTF-8, and a surrogate would be encoded without complaint.
  if (form == 32) {
    units.push_back(c);
  } else if (form == 16) {
    if (c < 0x10000) {
      units.push_back(c);
    } else {
      units.push_back(0xD800 + ((c - 0x10000) >> 10));
      units.push_back(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  } else if (c < 0x80) {
    units.push_back(c);
  } else if (c < 0x800) {
    units.insert(units.end(), {0xC0 | c >> 6, 0x80 | (c & 0x3F)});
  } else if (c < 0x10000) {
    units.insert(units.end(), {0xE0 | c >> 12, 0x80 | (c >> 6 & 0x3F), 0x80 | (c & 0x3F)});
  } else {
    units.insert(units.end(), {0xF0 | c >> 18, 0x80 | (c >> 12 & 0x3F), 0x80 | (c >> 6 & 0x3F),
                               0x80 | (c & 0x3F)});
  }
}

// Narrows the units to the width of the target form. Encode keeps its units within that width, so
// the cast loses nothing, but the caller must have checked that the target has room.
template <typename Unit>
void Store(const std::vector<uint32_t>& units, void* target) {
  auto* out = static_cast<Unit*>(target);
  for (size_t i = 0; i < units.size(); ++i) out[i] = static_cast<Unit>(units[i]);
}

bool KnownForm(int32_t form) {
  return form == 8 || form == 16 || form == 32;
}

KLUError GetSupportedVersion(int32_t* major, int32_t* minor, int32_t* update) {
  if (!major || !minor || !update) return NoResult("QFUniSupportGetSupportedVersionProc");
  UVersionInfo version;
  u_getUnicodeVersion(version);
  *major = version[0];
  *minor = version[1];
  *update = version[2];
  return nullptr;
}

// With a null target this only reports the number of units needed; with a target it also writes
// them. Lengths count units of the respective form, not bytes, and no terminator is added.
KLUError ConvertUTF(int32_t from_form, const void* source, int32_t source_units, int32_t to_form,
                    void* target, int32_t target_units, int32_t* needed) {
  static constexpr const char* kName = "QFUniSupportConvertUTFProc";
  if (needed) *needed = 0;
  if (!KnownForm(from_form) || !KnownForm(to_form))
    return MakeError(std::string(kName) + ": no such UTF form");
  if (source_units < 0 || (source_units > 0 && !source) || target_units < 0) {
    return MakeError(std::string(kName) + ": bad length");
  }
  return Guard(kName, [&]() -> KLUError {
    const auto length = static_cast<size_t>(source_units);
    std::vector<uint32_t> code_points;
    // No form uses less than one unit per code point, so length is an upper bound.
    code_points.reserve(length);
    if (from_form == 8) {
      DecodeUtf8(static_cast<const uint8_t*>(source), length, code_points);
    } else if (from_form == 16) {
      DecodeUtf16(static_cast<const uint16_t*>(source), length, code_points);
    } else {
      DecodeUtf32(static_cast<const uint32_t*>(source), length, code_points);
    }
    std::vector<uint32_t> units;
    units.reserve(code_points.size());
    for (uint32_t c : code_points) Encode(to_form, c, units);
    // At most 4 units for 1 of UTF-8 input, so this fits 32 bits only
    // below 512 M units of source; a longer result is refused.
    if (units.size() > static_cast<size_t>(INT32_MAX)) {
      throw engine::EngineError(engine::kOutOfRange, "result too long");
    }
    // Stored before the size check, so a call refused for a short target still tells the caller
    // how much room to provide.
    if (needed) *needed = static_cast<int32_t>(units.size());
    if (!target) return nullptr;
    if (units.size() > static_cast<size_t>(target_units)) {
      throw engine::EngineError(
          engine::kOutOfRange,
          "target too small: " + std::to_string(units.size()) + " units needed");
    }
    if (to_form == 8) {
      Store<uint8_t>(units, target);
    } else if (to_form == 16) {
      Store<uint16_t>(units, target);
    } else {
      Store<uint32_t>(units, target);
    }
    return nullptr;
  });
}

// The index of ICU's short name of a property value in one of our lists.
template <size_t N>
int32_t IndexOfName(UProperty property, int32_t value, const char* const (&names)[N]) {
  // ICU's values are mapped through their short names, such as Lu for an uppercase letter, so the
  // result follows the order of our list and not ICU's numbering. A value without a name, or a
  // name missing from the list, ends in the throw.
  const char* name = u_getPropertyValueName(property, value, U_SHORT_PROPERTY_NAME);
  for (size_t i = 0; name && i < N; ++i) {
    if (std::strcmp(names[i], name) == 0) return static_cast<int32_t>(i);
  }
  throw engine::EngineError(engine::kGeneral, "unknown property value");
}

int32_t GeneralCategory(UChar32 c) {
  return IndexOfName(UCHAR_GENERAL_CATEGORY, u_charType(c), kQFGeneralCategoryNames);
}

// Whatever is outside these categories counts as displayable, so spaces and private-use characters
// yield 1, while a noncharacter such as U+FFFF is unassigned and yields 0.
int32_t Displayable(UChar32 c) {
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return 0;
    default:
      return 1;
  }
}

// One procedure per property: the code point checked, the value computed.
template <auto Property>
KLUError GetProperty(uint32_t code_point, int32_t* value) {
  if (!value) return NoResult("QFUniProperties");
  *value = 0;
  // Only the range is checked: a surrogate such as U+D800 is accepted here, though the converters
  // refuse it.
  if (code_point > kMaxCodePoint) return MakeError("QFUniProperties: not a code point");
  return Guard("QFUniProperties", [&]() -> KLUError {
    *value = static_cast<int32_t>(Property(static_cast<UChar32>(code_point)));
    return nullptr;
  });
}

}  // namespace

std::string Utf16ToUtf8(const uint16_t* text, size_t length) {
  std::vector<uint32_t> code_points;
  DecodeUtf16(text, length, code_points);
  std::vector<uint32_t> units;
  for (uint32_t c : code_points) Encode(8, c, units);
  // In form 8 a unit is at most 0xFF, so narrowing it to a char keeps its bits.
  return std::string(units.begin(), units.end());
}

std::array<KLUProcAddr, qf_names::kUniSupport.count> UniSupportSlots() {
  std::array<KLUProcAddr, qf_names::kUniSupport.count> slots{};
  SetSlot(slots, qf_names::kUniSupport, "GetSupportedVersion", &GetSupportedVersion);
  SetSlot(slots, qf_names::kUniSupport, "ConvertUTF", &ConvertUTF);
  return slots;
}

std::array<KLUProcAddr, qf_names::kUniProperties.count> UniPropertiesSlots() {
  using qf_names::kUniProperties;
  std::array<KLUProcAddr, kUniProperties.count> slots{};
  auto set = [&](std::string_view method, QFUniPropertiesGetProc fn) {
    SetSlot(slots, kUniProperties, method, fn);
  };
  set("GetGeneralProperty", &GetProperty<GeneralCategory>);
  set("GetBidirectionalProperty", &GetProperty<[](UChar32 c) {
        return IndexOfName(UCHAR_BIDI_CLASS, u_charDirection(c), kQFBidiClassNames);
      }>);
  set("GetCombiningClassProperty",
      &GetProperty<[](UChar32 c) { return static_cast<int32_t>(u_getCombiningClass(c)); }>);
  set("GetIsMirroredProperty", &GetProperty<[](UChar32 c) { return u_isMirrored(c) ? 1 : 0; }>);
  set("GetMirrorProperty", &GetProperty<[](UChar32 c) { return u_charMirror(c); }>);
  set("GetUppercaseProperty", &GetProperty<[](UChar32 c) { return u_toupper(c); }>);
  set("GetLowercaseProperty", &GetProperty<[](UChar32 c) { return u_tolower(c); }>);
  set("GetTitlecaseProperty", &GetProperty<[](UChar32 c) { return u_totitle(c); }>);
  set("GetFoldcaseProperty",
      &GetProperty<[](UChar32 c) { return u_foldCase(c, U_FOLD_CASE_DEFAULT); }>);
  set("GetDisplayableProperty", &GetProperty<Displayable>);
  set("GetEastAsianWidthProperty", &GetProperty<[](UChar32 c) {
        // The width is read as an integer property, whose value is what the name lookup expects.
        return IndexOfName(UCHAR_EAST_ASIAN_WIDTH, u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH),
                           kQFEastAsianWidthNames);
      }>);
  return slots;
}

}  // namespace fontivar
