#pragma once
// Text taken from a document, made safe for the UTF-8 XML files we write.

#include <string>
#include <string_view>

namespace quorvel {

// Replaces the five XML special characters by their entities. The files
// declare UTF-8, so control characters (other than tab, line feed and
// carriage return) are dropped and bytes that are no valid UTF-8 become
// U+FFFD; plain ASCII text is only escaped.
std::string EscapeXML(std::string_view text);

}  // namespace quorvel
