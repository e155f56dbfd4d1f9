#pragma once
// Movie: the movie header and the tracks in the order they were added.

#include <vector>

#include "boxes/Box.h"

namespace orvx::f4v::impl {

class MvhdBox;
class TrakBox;

class MoovBox : public Box {
 public:
  MoovBox(const Callbacks& callbacks, OrvxF4VStream* stream);
  MoovBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void AddChild(BoxPtr child) override;
  std::span<const ChildRule> GetChildRules() const override;

  MvhdBox* Mvhd() const { return m_mvhd; }
  const std::vector<TrakBox*>& Tracks() const { return m_tracks; }
  // Lets a writer continuing this movie add sample descriptions.
  void PrepareSampleDescriptions();

 private:
  MvhdBox* m_mvhd = nullptr;
  std::vector<TrakBox*> m_tracks;  // owned through the children
};

}  // namespace orvx::f4v::impl
