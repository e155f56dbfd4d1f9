#pragma once
// A writer of small test movies: solid rectangles, sprites, binary data,
// code blocks and the tags that bind them, enough to play the code blocks in
// a player.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace meetrix::codeblocks::testing {

using Bytes = std::vector<uint8_t>;
using Rgba = std::array<uint8_t, 4>;

class SwfFixture {
 public:
  SwfFixture(int width, int height, uint8_t version)
      : m_width(width), m_height(height), m_version(version) {}

  void FileAttributes(bool as3);
  void Background(uint8_t r, uint8_t g, uint8_t b);
  // A rectangle of w by h pixels at the origin, filled with one colour.
  void Rectangle(uint16_t id, int w, int h, Rgba colour);
  // A one-frame sprite holding one character at depth 1 (none when child is 0).
  void Sprite(uint16_t id, uint16_t child);
  void Place(uint16_t id, uint16_t depth, int x, int y, const std::string& name = {});
  void BinaryData(uint16_t id, std::span<const uint8_t> data);
  void DoAbc(std::span<const uint8_t> abc);
  void SymbolClass(const std::vector<std::pair<uint16_t, std::string>>& symbols);
  void ExportAssets(uint16_t id, const std::string& name);
  void DoInitAction(uint16_t sprite, std::span<const uint8_t> actions);
  void DoAction(std::span<const uint8_t> actions);
  void ShowFrame();

  // The movie with its single frame closed.
  Bytes Finish();

 private:
  void Tag(uint16_t code, const Bytes& body);
  static Bytes PlaceBody(uint16_t id, uint16_t depth, int x, int y, const std::string& name);

  int m_width;
  int m_height;
  uint8_t m_version;
  Bytes m_tags;
};

}  // namespace meetrix::codeblocks::testing
