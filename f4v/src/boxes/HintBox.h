#pragma once
// The track IDs a hint track refers to.

#include <vector>

#include "boxes/Box.h"

namespace orvx::f4v::impl {

class HintBox : public Box {
 public:
  HintBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t count,
          const std::uint32_t* ids);
  // A body that is not whole IDs warns 3073 and keeps no list.
  HintBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void WriteBody() override;
  void ParseBody() override;
  void Describe(Inspector& inspector) const override;

  const auto& TrackIds() const { return m_ids; }

 private:
  std::vector<std::uint32_t, CallbackAllocator<std::uint32_t>> m_ids;
  std::size_t m_to_read = 0;
};

}  // namespace orvx::f4v::impl
