#pragma once
// Movie fragment: a header and track fragments.

#include "boxes/Box.h"

namespace orvx::f4v::impl {

class MfhdBox;
class TrafBox;
class TrunBox;

class MoofBox : public Box {
 public:
  MoofBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t sequence);
  MoofBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void AddChild(BoxPtr child) override;
  std::span<const ChildRule> GetChildRules() const override;

  MfhdBox* Mfhd() const { return m_mfhd; }
  // The last track fragment of the track in this fragment, or null.
  TrafBox* FindTraf(std::uint32_t track_id);
  TrunBox* FindLastTrun(std::uint32_t track_id);
  void SetTrackTimes(std::uint32_t track_id, std::uint64_t start);

 private:
  MfhdBox* m_mfhd = nullptr;
};

// True when one of the moof's fragments of the track covers `time`.
bool MoofCoversTime(std::uint64_t time, Box& moof, std::uint32_t track_id);

}  // namespace orvx::f4v::impl
