/*
 * Places page rectangles in the movie frame, vets addresses and variables, and strings the results
 * together as XML. FramePlacement maps 16.16 page coordinates, y upwards, to the FrameRect values
 * that AddLink and AddInstance write. ConfigurationText appends to one string in call order and
 * does not check nesting, so AddInstance belongs between BeginClip and EndClip. Free text is
 * escaped as it is written, while element and attribute names go in unchanged.
 */
#include "configuration_text.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <locale>
#include <sstream>

#include "xml_text.h"

namespace quorvel {
namespace {

// A 16.16 amount as the float the library's rectangles become.
double Points(int64_t fixed) {
  // Rounds to float once, after an exact division: 4718592 gives 72.
  return static_cast<float>(static_cast<double>(fixed) / 65536.0);
}

// Plain ASCII ranges keep the result independent of the locale, and bytes above 0x7F are never
// letters.
bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The scheme of an address ("" when it is relative), or nothing when the
// first segment holds a colon that does not end a scheme: no reference of
// RFC 3986.
std::optional<std::string> SchemeOf(std::string_view address) {
  // Only a colon ahead of any slash, question mark or hash can end a scheme: "a/b:c" is relative,
  // while "1a:b" and ":b" yield nothing.
  const size_t end = address.find_first_of(":/?#");
  if (end == std::string_view::npos || address[end] != ':') return std::string();
  const std::string_view scheme = address.substr(0, end);
  if (scheme.empty() || !IsAlpha(scheme[0])) return std::nullopt;
  for (char c : scheme) {
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return Lower(scheme);
}

// Without control characters, and without the spaces around it.
std::string Cleaned(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would compare as negative and be dropped as
    // controls.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) out += c;
  }
  const size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

}  // namespace

// The box corners may come in either order. Differences are taken in 64 bits because two 32-bit
// coordinates can lie further apart than int32_t holds. A rotation other than 90, 180 or 270
// counts as 0.
FramePlacement::FramePlacement(const FixedRect& box, int32_t rotation)
    : m_left(Points(std::min(box.left, box.right))),
      m_bottom(Points(std::min(box.top, box.bottom))),
      m_width(Points(std::abs(int64_t{box.right} - box.left))),
      m_height(Points(std::abs(int64_t{box.top} - box.bottom))),
      m_rotation(rotation == 90 || rotation == 180 || rotation == 270 ? rotation : 0) {}

// Width and height are those of the unrotated page. For 612 by 792 turned by 90, the page's lower
// left corner lands at (0, 0) and its upper left at (792, 0), the frame's top right.
std::pair<float, float> FramePlacement::Point(int32_t x, int32_t y) const {
  const double u = Points(x) - m_left;
  const double v = Points(y) - m_bottom;
  double fx = u, fy = m_height - v;
  switch (m_rotation) {
    case 90:
      fx = v;
      fy = u;
      break;
    case 180:
      fx = m_width - u;
      fy = v;
      break;
    case 270:
      fx = m_height - v;
      fy = m_width - u;
      break;
    default:
      break;
  }
  return {static_cast<float>(fx), static_cast<float>(fy)};
}

// A rotation changes which corner is the top left, so the box is taken around all four. On that
// page turned by 90, x 100 to 150 and y 200 to 260 become x 200, y 100, width 60, height 50.
FrameRect FramePlacement::Rect(const FixedRect& rect) const {
  const std::array<std::pair<float, float>, 4> corners = {
      Point(rect.left, rect.top), Point(rect.right, rect.top), Point(rect.right, rect.bottom),
      Point(rect.left, rect.bottom)};
  float x0 = corners[0].first, x1 = x0, y0 = corners[0].second, y1 = y0;
  for (const auto& [x, y] : corners) {
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  }
  return {x0, y0, static_cast<float>(double{x1} - x0), static_cast<float>(double{y1} - y0)};
}

std::string FormatNumber(float value) {
  std::ostringstream out;
  // A global locale could bring in a decimal comma or digit grouping.
  out.imbue(std::locale::classic());
  // No "-0" for a corner on the frame's edge.
  out << (value == 0 ? 0.0f : value);
  return out.str();
}

std::optional<std::string> LinkTarget(std::string_view address, std::string_view base,
                                      std::string* why) {
  // Cleaning precedes the scheme check, so a scheme split by a line feed is judged in its joined
  // form.
  std::string target = Cleaned(address);
  std::optional<std::string> scheme = SchemeOf(target);
  if (scheme && scheme->empty() && !base.empty()) {
    // The base is prepended as text, not resolved: "docs/" and "../x" give "docs/../x". The scheme
    // is then read again, since the base's own must pass the same test.
    target = Cleaned(base) + target;
    scheme = SchemeOf(target);
  }
  if (!scheme) {
    if (why) *why = "the address is no URI reference";
    return std::nullopt;
  }
  // An empty scheme passes, so a relative address without a base is returned as it is.
  if (!scheme->empty() && *scheme != "http" && *scheme != "https" && *scheme != "mailto") {
    if (why) *why = "links to \"" + *scheme + ":\" addresses are not opened";
    return std::nullopt;
  }
  // Tested after the join, so an empty address with a base opens the base itself.
  if (target.empty()) {
    if (why) *why = "the address is empty";
    return std::nullopt;
  }
  return target;
}

std::string AssetAddress(std::string_view name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : name) {
    if (IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      // Works on bytes, not characters: a space becomes %20 and a two-byte UTF-8 letter two
      // escapes. Unsigned keeps both table indices within 0 to 15.
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

// Pairs are formed by position, not by which separator stood between them: "a=1&b=2&c" gives a=1
// and b=2, and "a=&b=2" gives a the value "b". A last piece without a partner is not listed in
// `dropped`.
std::vector<std::pair<std::string, std::string>> SplitVariables(std::string_view text,
                                                                std::vector<std::string>* dropped) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find_first_of("&=", start), text.size());
    // Empty pieces are never stored, which is what makes name[0] below valid.
    if (end > start) pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
    const std::string& name = pieces[i];
    bool usable = (IsAlpha(name[0]) || name[0] == '_') && Lower(name).rfind("xml", 0) != 0;
    for (char c : name) usable = usable && (IsAlpha(c) || IsDigit(c) || c == '_');
    // The first pair of a name wins, because XML forbids repeating an attribute in one element.
    for (const auto& [seen, value] : pairs) usable = usable && seen != name;
    if (usable) {
      pairs.emplace_back(name, pieces[i + 1]);
    } else if (dropped) {
      dropped->push_back(name);
    }
  }
  return pairs;
}

// Writes the value unescaped, so callers pass free text through EscapeXML first.
void ConfigurationText::Attribute(std::string_view name, std::string_view value) {
  m_text += ' ';
  m_text += name;
  m_text += "=\"";
  m_text += value;
  m_text += '"';
}

void ConfigurationText::Area(const FrameRect& area) {
  Attribute("x", FormatNumber(area.x));
  Attribute("y", FormatNumber(area.y));
  Attribute("width", FormatNumber(area.width));
  Attribute("height", FormatNumber(area.height));
}

void ConfigurationText::AddLink(const FrameRect& area, std::string_view address) {
  m_written = true;
  m_text += "<URL";
  Area(area);
  Attribute("URI", EscapeXML(address));
  m_text += "/>";
}

// Marks the text as written for its instances too; AddInstance leaves m_written alone.
void ConfigurationText::BeginClip(uint32_t id) {
  m_written = true;
  m_text += "<Clip";
  Attribute("id", std::to_string(id));
  m_text += '>';
}

void ConfigurationText::AddInstance(const FrameRect& area, bool autoActivate,
                                    const InstanceAsset* asset) {
  m_text += "<Instance";
  Area(area);
  Attribute("AutoActivate", autoActivate ? "true" : "false");
  m_text += '>';
  // Without an asset the Instance element stays empty.
  if (asset) {
    m_text += "<Asset>" + EscapeXML(asset->address) + "</Asset>\n";
    m_text += "<Params";
    // Tests presence, not content: an empty binding still writes its attribute, and an empty
    // variables list its element.
    if (asset->binding) {
      Attribute("Binding", EscapeXML(*asset->binding));
      m_text += '\n';
    }
    m_text += '>';
    if (asset->variables) {
      m_text += "<QuibbVars";
      for (const auto& [name, value] : *asset->variables) Attribute(name, EscapeXML(value));
      m_text += " />";
    }
    m_text += "</Params>";
  }
  m_text += "</Instance>";
}

void ConfigurationText::EndClip() {
  m_text += "</Clip>";
}

// The closing tag goes on a copy, so the stored text stays open for more elements.
std::string ConfigurationText::Finish() const {
  return m_text + "</Configurations>\n";
}

}  // namespace quorvel
