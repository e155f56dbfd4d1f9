/*
 * Keeps one track's fragment: a cached header box plus runs of samples held as ordinary children.
 * When writing, AddSample puts samples into the last run and opens a new one when their data are
 * not contiguous. When parsing, ParseChildren reads the header first, fills its defaults, then
 * hands them to the runs and threads a running decode time through them. The two iterators at the
 * end walk a box's children forward or backward and stop at fragments of one track.
 */
#include "boxes/TrafBox.h"

#include "boxes/MoovBox.h"
#include "boxes/MvexBox.h"
#include "boxes/RootBox.h"
#include "boxes/TfhdBox.h"
#include "boxes/TrexBox.h"
#include "boxes/TrunBox.h"
#include "boxes/box_cast.h"
#include "boxes/box_types.h"
#include "orvx/f4v/exception.h"

namespace orvx::f4v::impl {
namespace {
// Runs have no rule here: a fragment without samples is valid, one without a header is not.
constexpr ChildRule kRules[] = {{box_type::kTfhd, ChildCount::kExactlyOne, nullptr}};

// Gives 0 for a box that is no track fragment or has no header, so a search for track 0 also
// matches a headerless fragment.
std::uint32_t TrackOf(Box* box) {
  auto* traf = BoxAs<TrafBox>(box);
  return traf != nullptr && traf->Tfhd() != nullptr ? traf->GetTrackId() : 0;
}
}  // namespace

TrafBox::TrafBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t track_id,
                 std::uint32_t base_offset_high, std::uint32_t base_offset_low,
                 std::uint32_t description_index)
    : Box(callbacks, stream, box_type::kTraf),
      m_base_data_offset(std::uint64_t(base_offset_high) << 32 | base_offset_low) {
  // The two 32-bit halves are joined first: high 1 and low 0x10 give 0x100000010.
  AddChild(MakeWith<TfhdBox>(Allocator(), stream, track_id, m_base_data_offset, description_index));
}

TrafBox::TrafBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : Box(callbacks, stream, std::move(header)) {
  StartAsContainer();
}

void TrafBox::AddChild(BoxPtr child) {
  // The header is noted before the move, which leaves child empty. The pointer does not own the
  // box, and a later header replaces it.
  if (child && child->Type() == box_type::kTfhd) m_tfhd = BoxAs<TfhdBox>(child.get());
  Box::AddChild(std::move(child));
}

std::span<const ChildRule> TrafBox::GetChildRules() const {
  return kRules;
}

void TrafBox::ParseChildren(RootBox* context, bool validate) {
  if (m_tfhd == nullptr) ThrowF4VError(kOrvxF4VErrNoTrackFragmentHeader, {Type(), Start()});
  // The header is parsed ahead of its place among the children, since runs take their base offset
  // and defaults from it. The loop below skips it so that it is not parsed twice.
  ParseChild(*m_tfhd, context, validate);
  std::uint64_t time = 0;
  if (context != nullptr) {
    // Parsing must not make the root read on: the movie box is found ahead
    // of any fragment, so a track fragment met while it is unknown (one
    // inside the movie box itself, say) has no defaults to take.
    MoovBox* moov = context->KnownMoov();
    MvexBox* mvex = moov != nullptr ? BoxAs<MvexBox>(moov->FindChild(box_type::kMvex)) : nullptr;
    if (mvex == nullptr) ThrowF4VError(kOrvxF4VErrChildRules, {Type(), Start()});
    // Must come before the loop, because SetDefaults copies the header's values into the runs.
    // Without a context this step is skipped and times start at 0.
    m_tfhd->ApplyTrexDefaults(mvex->FindTrex(m_tfhd->TrackId()));
    if (TrafBox* previous = context->FindTrafFromEnd(m_tfhd->TrackId())) {
      time = previous->GetEndTime();
    }
  }
  for (std::size_t i = 0; i < ChildCount(); ++i) {
    Box* child = GetChild(i);
    if (child == m_tfhd) continue;
    if (auto* trun = BoxAs<TrunBox>(child)) {
      // ParseBody of the run uses these values for fields its flags leave out, so they have to be
      // in place before the run is parsed.
      trun->SetDefaults(*m_tfhd);
      ParseChild(*trun, context, validate);
      // If the previous fragment ended at 9000 and this run holds durations 1000 and 1000, its
      // samples get 9000 and 10000 and the next run starts at 11000.
      if (!trun->Samples().empty()) time = trun->SetTimes(time);
    } else {
      ParseChild(*child, context, validate);
    }
  }
}

// The last run is looked up before a new one is added, so last still means the older run when its
// final duration is set.
bool TrafBox::AddSample(const WriterSample& sample) {
  TrunBox* last = GetLastTrun();
  if (last != nullptr && last->AddSample(sample, *this)) return true;
  auto run = MakeWith<TrunBox>(Allocator(), Stream(), sample.data_offset,
                               m_tfhd != nullptr ? m_tfhd->BaseDataOffset() : m_base_data_offset);
  TrunBox* raw = run.get();
  AddChild(std::move(run));
  // A fresh run accepts the sample as long as its distance from the base offset fits in a signed
  // 32-bit value; otherwise the result is false.
  const bool taken = raw->AddSample(sample, *this);
  // The old run could only estimate its final duration; the start of the next sample now settles
  // it.
  if (last != nullptr) last->SetLastDuration(sample.info.decodingTime);
  return taken;
}

TrunBox* TrafBox::GetFirstTrun() const {
  for (std::size_t i = 0; i < ChildCount(); ++i) {
    if (auto* trun = BoxAs<TrunBox>(const_cast<TrafBox*>(this)->GetChild(i))) return trun;
  }
  return nullptr;
}

TrunBox* TrafBox::GetLastTrun() const {
  // Counting from the child count and using i - 1 keeps the unsigned index from wrapping below
  // zero.
  for (std::size_t i = ChildCount(); i > 0; --i) {
    if (auto* trun = BoxAs<TrunBox>(const_cast<TrafBox*>(this)->GetChild(i - 1))) return trun;
  }
  return nullptr;
}

// Looks at the first run alone; 0 stands for no run or an empty one as well as for a real start at
// zero.
std::uint64_t TrafBox::GetStartTime() const {
  TrunBox* first = GetFirstTrun();
  return first != nullptr && !first->Samples().empty() ? first->Samples().front().decode_time : 0;
}

std::uint64_t TrafBox::GetEndTime() const {
  // The last run that holds samples: an empty run carries no time.
  for (std::size_t i = ChildCount(); i > 0; --i) {
    auto* trun = BoxAs<TrunBox>(const_cast<TrafBox*>(this)->GetChild(i - 1));
    if (trun != nullptr && !trun->Samples().empty()) {
      return trun->GetLastTime() + trun->GetLastDuration();
    }
  }
  return 0;
}

std::uint64_t TrafBox::SetTimes(std::uint64_t start) {
  for (std::size_t i = 0; i < ChildCount(); ++i) {
    if (auto* trun = BoxAs<TrunBox>(GetChild(i))) start = trun->SetTimes(start);
  }
  return start;
}

std::uint32_t TrafBox::GetTrackId() const {
  return m_tfhd != nullptr ? m_tfhd->TrackId() : 0;
}

std::uint32_t TrafBox::GetSampleDescriptionIndex() const {
  return m_tfhd != nullptr ? m_tfhd->DescriptionIndex() : 0;
}

void TrafBox::SetSampleDescriptionIndex(std::uint32_t index) {
  if (m_tfhd != nullptr) m_tfhd->SetDescriptionIndex(index);
}

TrafBoxIterator::TrafBoxIterator(Box* box, std::uint32_t track_id)
    : BoxIteratorByType(box, 0, box_type::kTraf), m_track_id(track_id) {
  // Fetched here because m_track_id is set by now, and a virtual call during the base constructor
  // would not reach this class's Fetch.
  m_current = Fetch();
}

// Leaves m_index on the match, so a further call without advancing it finds the same child. A null
// child ends the search.
Box* TrafBoxIterator::Fetch() {
  if (m_box == nullptr) return nullptr;
  for (;;) {
    Box* child = m_box->GetChild(m_index);
    if (child == nullptr) return nullptr;
    if (child->Type() == box_type::kTraf && TrackOf(child) == m_track_id) return child;
    ++m_index;
  }
}

ReverseTrafBoxIterator::ReverseTrafBoxIterator(Box* box, std::uint32_t track_id)
    : ReverseBoxIteratorByType(ReverseBoxIterator(box), box_type::kTraf), m_track_id(track_id) {
  m_current = Fetch();
}

Box* ReverseTrafBoxIterator::Fetch() {
  if (m_box == nullptr) return nullptr;
  // The index is signed so that it can fall to -1, which ends the loop; the cast is made after
  // that check.
  while (m_index >= 0) {
    Box* child = m_box->GetChild(static_cast<std::size_t>(m_index));
    if (child != nullptr && child->Type() == box_type::kTraf && TrackOf(child) == m_track_id) {
      return child;
    }
    --m_index;
  }
  return nullptr;
}

}  // namespace orvx::f4v::impl
