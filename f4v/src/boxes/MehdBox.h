/*
 * Keeps the fragmented duration as one 64-bit value that can be changed and written again.
 */
#pragma once
// Movie extends header: the whole fragmented duration.

#include "boxes/FullBox.h"

namespace orvx::f4v::impl {

class MehdBox : public FullBox {
 public:
  MehdBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint64_t duration);
  MehdBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void WriteBody() override;
  void RewriteBody() override { WriteBody(); }
  void ParseBody() override;
  void Describe(Inspector& inspector) const override;

  std::uint64_t FragmentDuration() const { return m_duration; }
  // Changes only the value in memory; the stream gets it with the next WriteBody or RewriteBody.
  void SetFragmentDuration(std::uint64_t d) { m_duration = d; }

 private:
  std::uint64_t m_duration = 0;
};

}  // namespace orvx::f4v::impl
