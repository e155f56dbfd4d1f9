#pragma once
// Turns box headers into objects of the right class, and reads a box's
// children into a tree before anything is parsed.

#include <cstdint>
#include <memory>

#include "boxes/Box.h"

namespace orvx::f4v::impl {

// The class follows the header's type; unknown types become plain boxes that
// keep their bytes unread. Allocation goes through the callbacks.
std::unique_ptr<Box> CreateBox(BoxHeader&& header, OrvxF4VStream& stream,
                               const OrvxF4VAllocatorCallBacks& callbacks);

class BoxReader {
 public:
  // Deeper nesting than this is taken for a hostile file (27).
  static constexpr int kMaxDepth = 64;
  // More boxes than this in one file answer 9: real files stay far below
  // (a day of 2 s fragments is some 300,000), and each box read is kept.
  static constexpr std::size_t kMaxBoxes = std::size_t{1} << 20;

  // `boxes_read`, when given, counts the boxes of one file across readers.
  BoxReader(OrvxF4VStream& stream, const OrvxF4VAllocatorCallBacks& callbacks,
            std::size_t* boxes_read = nullptr)
      : m_stream(stream), m_callbacks(callbacks), m_boxes_read(boxes_read) {}

  // The next top-level box, or null at the end of the stream.
  std::unique_ptr<Box> ReadNextBox();
  // The next box of `type`, scanning over others; null when there is none.
  std::unique_ptr<Box> ReadNextBoxOfType(std::uint32_t type);
  // Reads every child of `parent`, recursively; returns the final position.
  std::uint64_t ReadChildren(Box& parent, int depth = 0);

  std::uint64_t Position();
  void SeekTo(std::uint64_t position);

 private:
  void CountBox(std::uint32_t type, std::uint64_t start);

  OrvxF4VStream& m_stream;
  const OrvxF4VAllocatorCallBacks& m_callbacks;
  std::size_t* m_boxes_read;
};

}  // namespace orvx::f4v::impl
