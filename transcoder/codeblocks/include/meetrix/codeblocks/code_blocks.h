#pragma once
// The player code the transcoder attaches to page movies, as constant data.
// The spans stay valid for the life of the process.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace meetrix::codeblocks {

// Names the blocks define, which the transcoder must use to bind to them.
inline constexpr char kDocumentClass[] = "quorvel";
inline constexpr char kConfigurationData[] = "richmediacontent";
inline constexpr char kButtonClassName[] = "__Packages.scripts.uButton1";

// ActionScript 3 (ABC 46.16) with the document class, link and rich-media
// set-up; attached with AddABC when the page is made without "-m".
std::span<const uint8_t> RichMediaCodeBlock();

// The same plus the blend-mode shader classes "quorvel_<mode>Shader" and
// their application to the page's groups; attached with AddABC under "-m".
std::span<const uint8_t> PageCodeBlock();

// ActionScript 2 actions of the main timeline (the body of an action tag): a
// constant pool whose entry 1 is the placeholder "%s", then the actions that
// make a button of each URL element of the configuration text.
std::span<const uint8_t> LinkActionBlock();

// ActionScript 2 initialisation actions that define scripts.uButton1;
// attached as kind 1 under kButtonClassName.
std::span<const uint8_t> ButtonClassBlock();

// LinkActionBlock() with the configuration text in place of its placeholder.
// One final line feed is dropped; NUL and other control characters are
// removed, since a pool entry ends at the first NUL. Throws
// std::length_error when the text would take the pool record past its 16-bit
// length.
std::vector<uint8_t> SpliceLinkConfiguration(std::string_view configuration);

}  // namespace meetrix::codeblocks
