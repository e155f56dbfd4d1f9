#pragma once
// The configuration text a page movie carries for its links and rich media:
// the elements the player code turns into link areas and asset loaders, with
// every rectangle placed in the movie's frame.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/pdf_engine.h"

namespace quorvel {

// A rectangle of the movie's frame in points, y growing downwards.
struct FrameRect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

// Where the page's user space lands in its frame: through the crop box's
// origin and the page's rotation, as the page itself is drawn.
class FramePlacement {
 public:
  FramePlacement(const FixedRect& cropBox, int32_t rotation);
  // The frame point of a point of the page (16.16).
  std::pair<float, float> Point(int32_t x, int32_t y) const;
  // The frame's box around a rectangle of the page (16.16).
  FrameRect Rect(const FixedRect& rect) const;
  // The page's rotation, clockwise: 0, 90, 180 or 270.
  int32_t Rotation() const { return m_rotation; }

 private:
  double m_left;
  double m_bottom;
  double m_width;  // before the rotation
  double m_height;
  int32_t m_rotation;
};

// A number as a standard stream writes a float by default: at most six
// significant digits, no trailing zeros (72, 96.5, 123.457).
std::string FormatNumber(float value);

// The address a link opens, or nothing when it must not become clickable
// (`why` then says why). Control characters go first, as a browser would
// drop them; an address with a scheme is absolute and opens only for http,
// https and mailto; a relative one gets the document's base put in front.
std::optional<std::string> LinkTarget(std::string_view address, std::string_view base,
                                      std::string* why);

// A file name of the output folder as a relative address the player loads:
// every byte but letters, digits and "-._~" percent-encoded, so no name can
// read as a scheme, a query or a fragment.
std::string AssetAddress(std::string_view name);

// The name and value pairs of a variables string ("a=1&b=2"): split at
// every "&" and "=", runs of separators counting as one, a last name
// without a value dropped. Names that cannot be XML attribute names of the
// player's variables (not [A-Za-z_][A-Za-z0-9_]*, starting with "xml", or
// repeated) are left out and listed in `dropped`.
std::vector<std::pair<std::string, std::string>> SplitVariables(std::string_view text,
                                                                std::vector<std::string>* dropped);

// What an instance of a rich-media configuration loads.
struct InstanceAsset {
  std::string address;                 // from AssetAddress
  std::optional<std::string> binding;  // the Params' Binding text
  std::optional<std::vector<std::pair<std::string, std::string>>> variables;
};

class ConfigurationText {
 public:
  void AddLink(const FrameRect& area, std::string_view address);
  void BeginClip(uint32_t id);
  void AddInstance(const FrameRect& area, bool autoActivate, const InstanceAsset* asset);
  void EndClip();

  // Whether any element was written.
  bool HasElements() const { return m_written; }
  // The whole text, ending in "</Configurations>" and a line feed.
  std::string Finish() const;

 private:
  void Attribute(std::string_view name, std::string_view value);
  void Area(const FrameRect& area);

  std::string m_text = "<Configurations>";
  bool m_written = false;
};

}  // namespace quorvel
