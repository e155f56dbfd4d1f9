/*
 * Builds or parses one track and gives direct access to the boxes below it. AddChild notes the
 * known children as they arrive, and the getters and sample methods work through those pointers.
 * Samples and their descriptions go down through media and media information to the sample table,
 * while edit calls go to the edit list. Lookups answer null or 0 when a box is missing, but adding
 * samples or descriptions and touching edits raise an error.
 */
#include "boxes/TrakBox.h"

#include <algorithm>

#include "boxes/EdtsBox.h"
#include "boxes/ElstBox.h"
#include "boxes/HdlrBox.h"
#include "boxes/HintBox.h"
#include "boxes/MdiaBox.h"
#include "boxes/MinfBox.h"
#include "boxes/SampleDescriptor.h"
#include "boxes/StblBox.h"
#include "boxes/StsdBox.h"
#include "boxes/TkhdBox.h"
#include "boxes/TrefBox.h"
#include "boxes/box_cast.h"
#include "boxes/box_types.h"
#include "orvx/f4v/exception.h"

namespace orvx::f4v::impl {
namespace {
// Edits and references are optional in a parsed track, so their pointers may stay null.
constexpr ChildRule kRules[] = {{box_type::kTkhd, ChildCount::kExactlyOne, nullptr},
                                {box_type::kMdia, ChildCount::kExactlyOne, nullptr}};
}  // namespace

TrakBox::TrakBox(const Callbacks& callbacks, OrvxF4VStream* stream, const TrackSetup& track,
                 const TrackReserve& reserve, std::uint32_t track_id,
                 const std::uint32_t* hint_refs, std::uint32_t hint_ref_count,
                 std::uint32_t movie_timescale, std::uint32_t last_duration)
    : Box(callbacks, stream, box_type::kTrak), m_handler_type(track.info.handlerType) {
  // Children are added in file order: header, references for a hint track, media, edits. AddChild
  // fills the member pointers on the way, since their null initialisers have already run.
  AddChild(MakeWith<TkhdBox>(Allocator(), stream, track.info.trackFlags, track_id, movie_timescale,
                             track.info));
  // The reference ids are used for hint tracks alone; for other handlers the arguments are
  // ignored.
  if (m_handler_type == box_type::kHint) {
    AddChild(MakeWith<TrefBox>(Allocator(), stream, hint_refs, hint_ref_count));
  }
  AddChild(MakeWith<MdiaBox>(Allocator(), stream, track, reserve, last_duration));
  AddChild(MakeWith<EdtsBox>(Allocator(), stream, reserve.entries.emptyEditCount));
}

TrakBox::TrakBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : Box(callbacks, stream, std::move(header)) {
  StartAsContainer();
}

void TrakBox::AddChild(BoxPtr child) {
  if (child) {
    // The raw pointer stays usable after the move below, because the box itself stays where it is
    // and only its ownership passes to the base class.
    Box* c = child.get();
    switch (c->Type()) {
      case box_type::kEdts:
        m_edts = BoxAs<EdtsBox>(c);
        break;
      case box_type::kMdia:
        m_mdia = BoxAs<MdiaBox>(c);
        // A media box may join before it has a handler box; the type then keeps its earlier value
        // until ParseChildren reads it again.
        if (m_mdia != nullptr && m_mdia->Hdlr() != nullptr) {
          m_handler_type = m_mdia->Hdlr()->HandlerType();
        }
        break;
      case box_type::kTkhd:
        m_tkhd = BoxAs<TkhdBox>(c);
        break;
      case box_type::kTref:
        m_tref = BoxAs<TrefBox>(c);
        break;
      default:
        break;
    }
  }
  Box::AddChild(std::move(child));
}

std::span<const ChildRule> TrakBox::GetChildRules() const {
  return kRules;
}

void TrakBox::ParseChildren(RootBox* context, bool validate) {
  Box::ParseChildren(context, validate);
  // Read after the base class has parsed the children, when the handler box and its fields are
  // available.
  if (m_mdia != nullptr && m_mdia->Hdlr() != nullptr)
    m_handler_type = m_mdia->Hdlr()->HandlerType();
}

// Walks media, media information, sample table, and stops with null at the first gap. The table
// getters below rely on this, so a null from them can mean that either the table or a box above it
// is missing.
StblBox* TrakBox::GetStbl() const {
  if (m_mdia == nullptr) return nullptr;
  MinfBox* minf = m_mdia->GetMinf();
  return minf != nullptr ? minf->GetStbl() : nullptr;
}

StsdBox* TrakBox::GetStsd() const {
  StblBox* stbl = GetStbl();
  return stbl != nullptr ? stbl->Stsd() : nullptr;
}
SttsBox* TrakBox::GetStts() const {
  StblBox* stbl = GetStbl();
  return stbl != nullptr ? stbl->Stts() : nullptr;
}
CttsBox* TrakBox::GetCtts() const {
  StblBox* stbl = GetStbl();
  return stbl != nullptr ? stbl->Ctts() : nullptr;
}
StscBox* TrakBox::GetStsc() const {
  StblBox* stbl = GetStbl();
  return stbl != nullptr ? stbl->Stsc() : nullptr;
}
StszBox* TrakBox::GetStsz() const {
  StblBox* stbl = GetStbl();
  return stbl != nullptr ? stbl->Stsz() : nullptr;
}
StssBox* TrakBox::GetStss() const {
  StblBox* stbl = GetStbl();
  return stbl != nullptr ? stbl->Stss() : nullptr;
}
SdtpBox* TrakBox::GetSdtp() const {
  StblBox* stbl = GetStbl();
  return stbl != nullptr ? stbl->Sdtp() : nullptr;
}
IChunkOffsetBox* TrakBox::GetChunkOffsets() const {
  StblBox* stbl = GetStbl();
  return stbl != nullptr ? stbl->ChunkOffsets() : nullptr;
}

F4VSampleEntry* TrakBox::AddSampleDescription(std::unique_ptr<SampleDescriptor> descriptor) {
  StblBox* stbl = GetStbl();
  // Checked before the descriptor is moved, so on this error it has not yet been handed to the
  // description box.
  if (stbl == nullptr || stbl->Stsd() == nullptr) {
    ThrowF4VError(kOrvxF4VErrNoSampleDescriptions, {Type(), Start()});
  }
  F4VSampleEntry* entry = stbl->Stsd()->AddSampleEntry(std::move(descriptor));
  // Description indices count from 1, so the count after the addition is the new entry's index:
  // with two entries before, the new one becomes 3 and is made current.
  stbl->SetCurrentDescriptionIndex(stbl->Stsd()->EntryCount());
  return entry;
}

// Without a sample table this does nothing, unlike AddSample, which throws.
void TrakBox::SetSampleDescriptionIndex(std::uint32_t index) {
  if (StblBox* stbl = GetStbl()) stbl->SetCurrentDescriptionIndex(index);
}

void TrakBox::AddSample(const WriterSample& sample) {
  StblBox* stbl = GetStbl();
  if (stbl == nullptr) ThrowF4VError(kOrvxF4VErrMissingSampleTable, {Type(), Start()});
  stbl->AddSample(sample);
}

// Taken from the track header as stored, not summed from the samples or edits.
std::uint64_t TrakBox::GetDuration() const {
  return m_tkhd != nullptr ? m_tkhd->Duration() : 0;
}

// Searches the hint list; a track without references, or with none of that kind, refers to no
// track.
bool TrakBox::ReferencesTrack(std::uint32_t track_id) const {
  if (m_tref == nullptr || m_tref->Hint() == nullptr) return false;
  const auto& ids = m_tref->Hint()->TrackIds();
  return std::find(ids.begin(), ids.end(), track_id) != ids.end();
}

// The shared gate for the edit methods below: they need both the edits box and the list inside it.
// It is const yet hands out a mutable list, so reading and changing methods can use it alike.
ElstBox& TrakBox::Edits() const {
  if (m_edts == nullptr || m_edts->Elst() == nullptr) {
    ThrowF4VError(kOrvxF4VErrMissingSampleTable, {Type(), Start()});
  }
  return *m_edts->Elst();
}

void TrakBox::AddEdit(std::uint64_t duration, std::int64_t media_time) {
  Edits().AddEntry(duration, media_time);
}
void TrakBox::SetLastEditDuration(std::uint64_t duration) {
  Edits().SetLastDuration(duration);
}
void TrakBox::RemoveLastEdit() {
  Edits().RemoveLast();
}
std::uint64_t TrakBox::EditsDurationBeforeLast() const {
  return Edits().DurationBeforeLast();
}
std::int64_t TrakBox::LastEditMediaTime() const {
  return Edits().LastMediaTime();
}

// A track without a description box has no space to reserve and is passed over silently.
void TrakBox::PrepareSampleDescriptions() {
  if (StsdBox* stsd = GetStsd()) stsd->ReserveEntrySpace();
}

}  // namespace orvx::f4v::impl
