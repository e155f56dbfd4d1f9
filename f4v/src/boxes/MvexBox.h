#pragma once
// Movie extends: announces fragments and holds the tracks' defaults.

#include "boxes/Box.h"

namespace orvx::f4v::impl {

class MehdBox;
class TrexBox;

class MvexBox : public Box {
 public:
  MvexBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint64_t fragment_duration);
  MvexBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void AddChild(BoxPtr child) override;
  bool ValidateChildren() const override { return true; }

  // The first trex of the track; none raises 25.
  TrexBox& FindTrex(std::uint32_t track_id) const;
  MehdBox* Mehd() const { return m_mehd; }

 private:
  MehdBox* m_mehd = nullptr;
};

}  // namespace orvx::f4v::impl
