#pragma once
// The player code the transcoder attaches to page movies, as constant data.
// The spans stay valid for the life of the process.

#include <cstdint>
#include <span>

namespace meetrix::codeblocks {

// Names the blocks define, which the transcoder must use to bind to them.
inline constexpr char kDocumentClass[] = "quorvel";
inline constexpr char kConfigurationData[] = "richmediacontent";

// ActionScript 3 (ABC 46.16) with the document class, link and rich-media
// set-up; attached with AddABC when the page is made without "-m".
std::span<const uint8_t> RichMediaCodeBlock();

// The same plus the blend-mode shader classes "quorvel_<mode>Shader" and
// their application to the page's groups; attached with AddABC under "-m".
std::span<const uint8_t> PageCodeBlock();

}  // namespace meetrix::codeblocks
