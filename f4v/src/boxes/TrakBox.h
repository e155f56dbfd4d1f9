/*
 * Declares a track box that owns its children through the base class and keeps plain pointers to
 * the ones it needs often. A track is either built from a setup record or parsed from a stream;
 * both ways feed AddChild, which sets those pointers.
 */
#pragma once
// Track: header, references, media and edits, with shortcuts to the sample
// tables below it.

#include <memory>

#include "boxes/Box.h"
#include "boxes/WriterRecords.h"

namespace orvx::f4v::impl {

class TkhdBox;
class TrefBox;
class MdiaBox;
class EdtsBox;
class ElstBox;
class StblBox;
class StsdBox;
class SttsBox;
class CttsBox;
class StscBox;
class StszBox;
class StssBox;
class SdtpBox;
class IChunkOffsetBox;
class SampleDescriptor;
class F4VSampleEntry;

class TrakBox : public Box {
 public:
  // hint_refs must hold hint_ref_count ids when the handler is the hint type; otherwise neither is
  // read.
  TrakBox(const Callbacks& callbacks, OrvxF4VStream* stream, const TrackSetup& track,
          const TrackReserve& reserve, std::uint32_t track_id, const std::uint32_t* hint_refs,
          std::uint32_t hint_ref_count, std::uint32_t movie_timescale, std::uint32_t last_duration);
  TrakBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void AddChild(BoxPtr child) override;
  std::span<const ChildRule> GetChildRules() const override;
  void ParseChildren(RootBox* context, bool validate) override;

  std::uint32_t HandlerType() const { return m_handler_type; }
  // These four are null while the child is absent and stay owned by this box, so callers must not
  // delete them.
  TkhdBox* Tkhd() const { return m_tkhd; }
  TrefBox* Tref() const { return m_tref; }
  MdiaBox* Mdia() const { return m_mdia; }
  EdtsBox* Edts() const { return m_edts; }

  // Null when the path to the table is incomplete.
  StblBox* GetStbl() const;
  StsdBox* GetStsd() const;
  SttsBox* GetStts() const;
  CttsBox* GetCtts() const;
  StscBox* GetStsc() const;
  StszBox* GetStsz() const;
  StssBox* GetStss() const;
  SdtpBox* GetSdtp() const;
  IChunkOffsetBox* GetChunkOffsets() const;

  // Also makes the new entry the current description.
  F4VSampleEntry* AddSampleDescription(std::unique_ptr<SampleDescriptor> descriptor);
  void SetSampleDescriptionIndex(std::uint32_t index);
  void AddSample(const WriterSample& sample);
  std::uint64_t GetDuration() const;
  bool ReferencesTrack(std::uint32_t track_id) const;

  // These edit calls throw when the track has no edit list.
  void AddEdit(std::uint64_t duration, std::int64_t media_time);
  void SetLastEditDuration(std::uint64_t duration);
  void RemoveLastEdit();
  std::uint64_t EditsDurationBeforeLast() const;
  std::int64_t LastEditMediaTime() const;
  void PrepareSampleDescriptions();

 private:
  // Edits need the list; a track without one raises 12.
  ElstBox& Edits() const;

  // Comes from the setup record or the media's handler box; 0 until known.
  std::uint32_t m_handler_type = 0;
  TkhdBox* m_tkhd = nullptr;
  TrefBox* m_tref = nullptr;
  MdiaBox* m_mdia = nullptr;
  EdtsBox* m_edts = nullptr;
};

}  // namespace orvx::f4v::impl
