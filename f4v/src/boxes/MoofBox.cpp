/*
 * Groups the track fragments of one movie fragment and answers questions by track ID. Lookups walk
 * the fragments from the last one back, while decode times are handed out from the first one on,
 * since each start depends on what came before.
 */
#include "boxes/MoofBox.h"

#include "boxes/MfhdBox.h"
#include "boxes/TrafBox.h"
#include "boxes/TrunBox.h"
#include "boxes/box_cast.h"
#include "boxes/box_types.h"

namespace orvx::f4v::impl {
namespace {
constexpr ChildRule kRules[] = {{box_type::kMfhd, ChildCount::kExactlyOne, nullptr}};
}  // namespace

MoofBox::MoofBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t sequence)
    : Box(callbacks, stream, box_type::kMoof) {
  AddChild(MakeWith<MfhdBox>(Allocator(), stream, sequence));
}

MoofBox::MoofBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : Box(callbacks, stream, std::move(header)) {
  StartAsContainer();
}

void MoofBox::AddChild(BoxPtr child) {
  if (child && child->Type() == box_type::kMfhd) m_mfhd = BoxAs<MfhdBox>(child.get());
  Box::AddChild(std::move(child));
}

std::span<const ChildRule> MoofBox::GetChildRules() const {
  return kRules;
}

TrafBox* MoofBox::FindTraf(std::uint32_t track_id) {
  // Walking in reverse makes the first match the track's last fragment.
  ReverseTrafBoxIterator it(this, track_id);
  return BoxAs<TrafBox>(it.Current());
}

TrunBox* MoofBox::FindLastTrun(std::uint32_t track_id) {
  TrafBox* traf = FindTraf(track_id);
  return traf != nullptr ? traf->GetLastTrun() : nullptr;
}

void MoofBox::SetTrackTimes(std::uint32_t track_id, std::uint64_t start) {
  for (TrafBoxIterator it(this, track_id); it.Current() != nullptr; it.Next()) {
    // SetTimes returns the start for the track's next fragment: if the first gets 1000 and returns
    // 1500, the second starts at 1500.
    if (auto* traf = BoxAs<TrafBox>(it.Current())) start = traf->SetTimes(start);
  }
}

bool MoofCoversTime(std::uint64_t time, Box& moof, std::uint32_t track_id) {
  for (ReverseTrafBoxIterator it(&moof, track_id); it.Current() != nullptr; it.Next()) {
    auto* traf = BoxAs<TrafBox>(it.Current());
    TrunBox* first = traf != nullptr ? traf->GetFirstTrun() : nullptr;
    // A fragment whose first run is absent or empty has no start time to compare, so an earlier
    // one is tried.
    if (first == nullptr || first->Samples().empty()) continue;
    // The first fragment found that starts at or before the time decides, and its end counts as
    // covered. With fragments 0 to 100 and 200 to 300, time 150 skips the later one and fails on
    // the earlier, as 150 is past 100.
    if (time >= first->Samples().front().decode_time) return time <= traf->GetEndTime();
  }
  return false;
}

}  // namespace orvx::f4v::impl
