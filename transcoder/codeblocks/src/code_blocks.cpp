/*
 * Hands out the embedded player code as spans over constant arrays, and builds a copy of the link
 * block that carries a configuration text. The splice filters the text, finds the placeholder and
 * checks the new record length before it assembles anything.
 */
#include "meetrix/codeblocks/code_blocks.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace meetrix::codeblocks {
namespace {
#include "button_class_block.inc"
#include "link_action_block.inc"
#include "page_block.inc"
#include "rich_media_block.inc"

constexpr uint8_t kConstantPool = 0x88;
// Starts past the record code, the length and the low byte of the entry count, as a length or
// count byte could happen to equal '%'.
constexpr size_t kPlaceholderSearchStart = 4;
}  // namespace

std::span<const uint8_t> RichMediaCodeBlock() {
  return kRichMediaBlock;
}

std::span<const uint8_t> PageCodeBlock() {
  return kPageBlock;
}

std::span<const uint8_t> LinkActionBlock() {
  return kLinkActionBlock;
}

std::span<const uint8_t> ButtonClassBlock() {
  return kButtonClassBlock;
}

std::vector<uint8_t> SpliceLinkConfiguration(std::string_view configuration) {
  if (!configuration.empty() && configuration.back() == '\n') configuration.remove_suffix(1);
  std::string text;
  text.reserve(configuration.size());
  for (const char c : configuration) {
    // As unsigned, bytes from 0x80 up pass the test, so UTF-8 text survives.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) text.push_back(c);
  }

  const std::span<const uint8_t> block = kLinkActionBlock;
  const auto placeholder = std::find(block.begin() + kPlaceholderSearchStart, block.end(), '%');
  // A logic_error marks a bad embedded block, as opposed to the length_error for a text that is
  // too long.
  if (block[0] != kConstantPool || placeholder + 1 >= block.end() || placeholder[1] != 's') {
    throw std::logic_error("link action block without its placeholder");
  }
  const size_t old_length = block[1] | (block[2] << 8);
  // The two bytes of "%s" go and the text comes in: a length of 100 with 10 bytes of text becomes
  // 108.
  const size_t new_length = old_length - 2 + text.size();
  if (new_length > 0xFFFF) {
    throw std::length_error("configuration text of " + std::to_string(text.size()) +
                            " bytes does not fit the ActionScript 2 link block (at most " +
                            std::to_string(0xFFFF - old_length + 2) + ")");
  }
  std::vector<uint8_t> out(block.begin(), placeholder);
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), placeholder + 2, block.end());
  // The length is stored low byte first. The entry count stays, since one entry replaces another.
  out[1] = static_cast<uint8_t>(new_length & 0xFF);
  out[2] = static_cast<uint8_t>(new_length >> 8);
  return out;
}

}  // namespace meetrix::codeblocks
