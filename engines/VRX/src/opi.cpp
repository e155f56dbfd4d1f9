// OPI records: what the OPI comments of a PostScript image say, read from
// their text. No printer is needed to know where an image's high-resolution
// file is, how it is cropped and placed, or which data travels with it.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "graphics.h"
#include "meetrix/vrx/print_names.h"
#include "meetrix/vrx/print_procs.h"

namespace vrx {
namespace {

// One mebibyte. NewRecord tests this limit before any parsing, so a text of exactly 1048576 bytes
// passes and one byte more is refused.
constexpr size_t kLargestText = 1 << 20;

// Parser fills the record while it is being made and Get reads it field by field; afterwards
// AppendTiffASCIIField and the two data comment setters can still change it. The defaults are what
// a getter reports when the matching comment is absent: zero sizes and bounds, page 0, full tint
// and empty strings.
struct OPIRecord {
  std::string file_name;
  std::string image_id;
  std::string begin_data;
  std::string end_data;
  std::string data_type;
  VRXRect crop{};
  // Separates a crop that was written out from the default one, so that an explicit crop of four
  // zeros is not replaced by the whole image when reading ends.
  bool crop_given = false;
  VRXRect bounds{};
  int32_t width = 0;
  int32_t height = 0;
  // Becomes 1 on a data or included-image comment; no line of the text sets it back to 0.
  int32_t proxy = 0;
  int32_t omit = 0;
  int32_t page = 0;
  float tint = 1;
  // Kept in order of arrival with duplicates; a lookup answers with the first match.
  std::vector<std::pair<int32_t, std::string>> tiff_fields;
};

KLUClass g_opi_class = nullptr;

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The words of a comment's value; PostScript strings "(...)" stay whole.
std::vector<std::string> Words(std::string_view text) {
  // Each pass takes one word off the front and trims the rest, so the text is either empty or
  // starts with a non-blank. Every word thus has at least one character and the loop moves on.
  std::vector<std::string> words;
  text = Trim(text);
  while (!text.empty()) {
    size_t end = 0;
    if (text.front() == '(') {
      // The string ends at the first closing parenthesis and keeps both parentheses: "(page 4) 7"
      // gives "(page 4)" and "7". Without a closing one it takes the rest of the line.
      end = text.find(')');
      end = end == std::string_view::npos ? text.size() : end + 1;
    } else {
      end = text.find_first_of(" \t");
      if (end == std::string_view::npos) end = text.size();
    }
    words.emplace_back(text.substr(0, end));
    text = Trim(text.substr(end));
  }
  return words;
}

// Goes through the text once and writes straight into the record it was given, which must outlive
// it. A repeated comment overwrites the earlier value, except for TIFF fields, which add up.
// Refuse leaves by an exception with the record half filled, so the record must not be used after
// a failure.
class Parser {
 public:
  explicit Parser(OPIRecord& record) : m_record(record) {}

  void Read(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find_first_of("\r\n", start);
      if (end == std::string_view::npos) end = text.size();
      ++m_line;
      Line(text.substr(start, end - start));
      start = end + 1;
      // CR followed by LF is one line end. Without this step each such pair would add an empty
      // line and the line numbers in error messages would run ahead of the text.
      if (end < text.size() && text[end] == '\r' && start < text.size() && text[start] == '\n') {
        ++start;
      }
    }
    // Waits until all lines are read, because the dimensions may come before or after other
    // comments. An image of 300 by 200 without a crop gets {0, 0, 300, 200}.
    if (!m_record.crop_given) {
      m_record.crop = {0, 0, static_cast<float>(m_record.width),
                       static_cast<float>(m_record.height)};
    }
  }

 private:
  // Read counts a line before handling it, so the number reported here starts at 1; lines of image
  // data count too.
  [[noreturn]] void Refuse(std::string_view comment, const char* what) {
    throw Failure("OPI comment " + std::string(comment) + " " + what + " (line " +
                  std::to_string(m_line) + ")");
  }
  // The value after a comment's keyword, when the line is that comment.
  static bool Is(std::string_view line, std::string_view keyword, std::string_view* value) {
    if (line.substr(0, keyword.size()) != keyword) return false;
    *value = line.substr(keyword.size());
    return true;
  }
  // Collects leading numbers and stops at the first word that is not one. With a count of 2, "10
  // 20 px" gives 10 and 20, while "10 px" is refused. Extra numbers are returned as well, so
  // callers index just the ones they asked for.
  std::vector<double> Numbers(std::string_view comment, std::string_view value, size_t count) {
    std::vector<double> numbers;
    for (const std::string& word : Words(value)) {
      char* end = nullptr;
      const double number = std::strtod(word.c_str(), &end);
      // strtod accepts a numeric start, so the end pointer must reach the end of the word: "12pt"
      // does not count as 12. It also accepts "inf" and "nan", which the finite test turns away.
      if (end != word.c_str() + word.size() || !std::isfinite(number)) break;
      numbers.push_back(number);
    }
    if (numbers.size() < count) {
      Refuse(comment, ("needs " + std::to_string(count) + " numbers").c_str());
    }
    return numbers;
  }
  // The range is tested before rounding, since lround has no defined result for a value its type
  // cannot hold. 100.5 becomes 101; a negative value is refused even if it would round to 0.
  int32_t Size(std::string_view comment, double value) {
    if (value < 0 || value > std::numeric_limits<int32_t>::max()) {
      Refuse(comment, "has a size out of range");
    }
    return static_cast<int32_t>(std::lround(value));
  }
  // Reads four elements without a check; the callers pass a list that Numbers has proved long
  // enough or one built with four.
  static VRXRect Rect(const std::vector<double>& n) {
    return {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2]),
            static_cast<float>(n[3])};
  }
  // Takes off one outer pair of parentheses: "(a.tif)" becomes "a.tif". A value with a parenthesis
  // at one end alone stays as it is, and the size test keeps front and back away from an empty
  // value.
  static std::string Unquoted(std::string_view value) {
    value = Trim(value);
    if (value.size() >= 2 && value.front() == '(' && value.back() == ')') {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }

  // A comment is recognised by its prefix at the very start of the line. Lines that match no
  // keyword are passed over without an error.
  void Line(std::string_view line) {
    std::string_view value;
    // Tested before all keywords, so bytes of image data that happen to look like a comment cannot
    // change the record.
    if (m_in_data) {
      // The image data between the data comments is not read as comments.
      if (Is(line, "%%EndData", &value)) {
        m_record.end_data = std::string(line);
        m_in_data = false;
      }
      return;
    }
    if (Is(line, "%%Page:", &value)) {
      const std::vector<std::string> words = Words(value);
      // The page is the second word: "iv 4" gives 4. With fewer than two words the earlier page
      // stays, and a second word that is no number gives 0.
      if (words.size() >= 2) m_record.page = std::atoi(words[1].c_str());
    } else if (Is(line, "%ALDImageFileName:", &value) || Is(line, "%%ImageFileName:", &value)) {
      m_record.file_name = Unquoted(value);
    } else if (Is(line, "%ALDImageID:", &value)) {
      m_record.image_id = std::string(Trim(value));
    } else if (Is(line, "%ALDImageDimensions:", &value) || Is(line, "%%ImageDimensions:", &value)) {
      // Two spellings share this branch, so the keyword is cut from the line itself and an error
      // names the one actually written.
      const std::string_view keyword = line.substr(0, line.find(':') + 1);
      const auto n = Numbers(keyword, value, 2);
      m_record.width = Size(keyword, n[0]);
      m_record.height = Size(keyword, n[1]);
    } else if (Is(line, "%ALDImageCropRect:", &value) || Is(line, "%%ImageCropRect:", &value)) {
      m_record.crop = Rect(Numbers(line.substr(0, line.find(':') + 1), value, 4));
      m_record.crop_given = true;
    } else if (Is(line, "%ALDImagePosition:", &value)) {
      // Eight numbers are four corners in any order; the bounds are their smallest and largest x
      // and y. Corners (10, 20), (10, 80), (90, 80), (90, 20) give {10, 20, 90, 80}, and a rotated
      // image gets the upright box around it.
      const auto n = Numbers("%ALDImagePosition:", value, 8);
      double left = n[0], top = n[1], right = n[0], bottom = n[1];
      for (size_t i = 2; i < 8; i += 2) {
        left = std::min(left, n[i]);
        right = std::max(right, n[i]);
        top = std::min(top, n[i + 1]);
        bottom = std::max(bottom, n[i + 1]);
      }
      m_record.bounds = Rect({left, top, right, bottom});
    } else if (Is(line, "%ALDImageTint:", &value)) {
      const double tint = Numbers("%ALDImageTint:", value, 1)[0];
      if (tint < 0 || tint > 1) Refuse("%ALDImageTint:", "is not between 0 and 1");
      m_record.tint = static_cast<float>(tint);
    } else if (Is(line, "%%TIFFASCIITag:", &value)) {
      value = Trim(value);
      // The tag ends at the first blank and the rest is its text: "270 (A caption)" stores 270
      // with "A caption". A tag standing alone is stored with an empty text.
      const size_t space = value.find_first_of(" \t");
      const auto tag = Numbers("%%TIFFASCIITag:", value.substr(0, space), 1)[0];
      if (tag < 0 || tag > 65535) Refuse("%%TIFFASCIITag:", "has no TIFF tag number");
      const std::string_view text = space == std::string_view::npos ? "" : value.substr(space);
      m_record.tiff_fields.emplace_back(static_cast<int32_t>(tag), Unquoted(text));
    } else if (Is(line, "%%BeginData:", &value)) {
      m_record.begin_data = std::string(line);
      // The second word is the data type: "1200 Binary Bytes" gives "Binary". A shorter comment
      // clears a type left by an earlier one.
      const std::vector<std::string> words = Words(value);
      m_record.data_type = words.size() >= 2 ? words[1] : "";
      m_record.proxy = 1;
      m_in_data = true;
    } else if (Is(line, "%%BeginIncludedImage", &value)) {
      m_record.proxy = 1;
    }
  }

  OPIRecord& m_record;
  size_t m_line = 0;
  bool m_in_data = false;
};

// The record is complete before NewInstance takes it over. If parsing throws, the unique_ptr frees
// the record and no instance has been made.
KLUContainer NewRecord(std::string_view text, bool omit) {
  if (text.size() > kLargestText) throw Failure("OPI comments longer than 1 MiB");
  auto record = std::make_unique<OPIRecord>();
  record->omit = omit ? 1 : 0;
  Parser(*record).Read(text);
  return NewInstance(g_opi_class, std::move(record), false);
}

KLUError NewOPIV4(KLUContainer* out, VRXPrintValue a, VRXPrintValue b, uint8_t flag) {
  *OutParam(out) = nullptr;
  // The first value is the text's address and the second its length in bytes, so no NUL is needed.
  // A null address with length 0 is accepted and gives a record of defaults.
  const auto* text = reinterpret_cast<const char*>(a);
  if (!text && b) throw Failure("OPI comments: no text for the length given");
  *out = NewRecord(text ? std::string_view(text, b) : std::string_view(), flag != 0);
  return nullptr;
}

KLUError NewOPI(KLUContainer* out, VRXPrintValue a, uint8_t flag) {
  *OutParam(out) = nullptr;
  // strnlen may report one byte more than the limit; that extra byte is what makes NewRecord
  // refuse an overlong text instead of parsing its first part.
  const auto* text = reinterpret_cast<const char*>(a);
  // Bounded: a text without its NUL is not read past the limit.
  const size_t length = text ? strnlen(text, kLargestText + 1) : 0;
  *out = NewRecord(std::string_view(text ? text : "", length), flag != 0);
  return nullptr;
}

OPIRecord& RecordOf(KLUContainer opi) {
  auto* record = InstanceOf<OPIRecord>(opi, g_opi_class);
  if (!record) throw Failure("not an OPI record");
  return *record;
}

// Each getter answers one field through its out-parameter.
template <auto Field, typename T>
KLUError Get(KLUContainer opi, T* out) {
  T* target = OutParam(out);
  const auto& value = RecordOf(opi).*Field;
  // A string is answered as a pointer into the record, not as a copy. It holds until that field is
  // replaced or the record goes away.
  if constexpr (std::is_same_v<T, const char*>) {
    *target = value.c_str();
  } else {
    *target = value;
  }
  return nullptr;
}

KLUError GetTiffASCIIField(KLUContainer opi, int32_t tag, const char** out) {
  *OutParam(out) = nullptr;
  // An absent tag is no error: the answer stays null. The pointer belongs to the record, and
  // appending another field can move the stored texts, so callers should ask again after that.
  for (const auto& [t, text] : RecordOf(opi).tiff_fields) {
    if (t == tag) {
      *out = text.c_str();
      break;
    }
  }
  return nullptr;
}

// Adds without replacing, so a tag that is already present keeps answering with its earlier text.
KLUError AppendTiffASCIIField(KLUContainer opi, int32_t tag, const char* text) {
  OPIRecord& record = RecordOf(opi);
  if (tag < 0 || tag > 65535) throw Failure("a TIFF tag is 0 to 65535");
  if (!text || std::string_view(text).find_first_of("\r\n") != std::string_view::npos) {
    throw Failure("a TIFF ASCII field is one line of text");
  }
  record.tiff_fields.emplace_back(tag, text);
  return nullptr;
}

// A data comment is set as one line that begins with its keyword; null or
// empty clears it.
std::string DataComment(const char* comment, std::string_view keyword) {
  if (!comment || !comment[0]) return "";
  const std::string_view text(comment);
  // substr shortens itself when the comment is shorter than the keyword, so such a comment
  // compares unequal and is refused.
  if (text.substr(0, keyword.size()) != keyword ||
      text.find_first_of("\r\n") != std::string_view::npos) {
    throw Failure("the comment is one line beginning with \"" + std::string(keyword) + "\"");
  }
  return std::string(text);
}

KLUError SetBeginDataCmt(KLUContainer opi, const char* comment) {
  OPIRecord& record = RecordOf(opi);
  std::string line = DataComment(comment, "%%BeginData:");
  // 12 is the length of "%%BeginData:". A cleared comment is an empty line, for which substr(12)
  // would throw; the minimum makes it 0, no words are found and the data type is cleared too. The
  // words are copied out before the line is moved away.
  const std::vector<std::string> words =
      Words(std::string_view(line).substr(std::min(line.size(), size_t{12})));
  record.data_type = words.size() >= 2 ? words[1] : "";
  record.begin_data = std::move(line);
  return nullptr;
}

KLUError SetEndDataCmt(KLUContainer opi, const char* comment) {
  RecordOf(opi).end_data = DataComment(comment, "%%EndData");
  return nullptr;
}

}  // namespace

// The class comes first, since making a record and checking one both use it. The result is false
// as soon as one registration fails, and later ones are then not tried.
bool RegisterOPI(meetrix::engines::Registrar& registrar) {
  const KLUClassDesc desc{sizeof(KLUClassDesc), "VRX.OPI", nullptr, 0, nullptr};
  if (Base().containers.RegisterInterface(&g_opi_class, &desc)) return false;
  VRXNewOPIProcs factories{};
  factories.NewOPIV4 = kSafe<NewOPIV4>;
  factories.NewOPI = kSafe<NewOPI>;
  using R = OPIRecord;
  VRXOPIProcs opi{};
  opi.GetFileName = kSafe<Get<&R::file_name, const char*>>;
  opi.GetImageID = kSafe<Get<&R::image_id, const char*>>;
  opi.GetBeginDataCmt = kSafe<Get<&R::begin_data, const char*>>;
  opi.GetEndDataCmt = kSafe<Get<&R::end_data, const char*>>;
  opi.GetCropRect = kSafe<Get<&R::crop, VRXRect>>;
  opi.GetImageBounds = kSafe<Get<&R::bounds, VRXRect>>;
  opi.GetTiffASCIIField = kSafe<GetTiffASCIIField>;
  opi.GetImageWidth = kSafe<Get<&R::width, int32_t>>;
  opi.GetImageHeight = kSafe<Get<&R::height, int32_t>>;
  opi.GetProxy = kSafe<Get<&R::proxy, int32_t>>;
  opi.GetOmitImage = kSafe<Get<&R::omit, int32_t>>;
  opi.GetPageNumber = kSafe<Get<&R::page, int32_t>>;
  opi.GetImageTint = kSafe<Get<&R::tint, float>>;
  opi.GetDataType = kSafe<Get<&R::data_type, const char*>>;
  opi.AppendTiffASCIIField = kSafe<AppendTiffASCIIField>;
  opi.SetBeginDataCmt = kSafe<SetBeginDataCmt>;
  opi.SetEndDataCmt = kSafe<SetEndDataCmt>;
  using namespace vrx_names;
  return registrar.Register<kNewOPI>(factories) && registrar.Register<kOPI>(opi);
}

}  // namespace vrx
