#pragma once
// Free room inside a box that may grow later: written once as zeros, then only
// its header is rewritten as it shrinks.

#include "boxes/Box.h"

namespace orvx::f4v::impl {

class SkipBox : public Box {
 public:
  SkipBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint64_t size);
  SkipBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void WriteBody() override;
  void RewriteBody() override;
  // Moves the start forward by n and shrinks the box by as much.
  void Shrink(std::uint64_t n);

 private:
  bool m_zero_filled = false;
};

}  // namespace orvx::f4v::impl
