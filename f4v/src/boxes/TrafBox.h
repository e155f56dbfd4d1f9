#pragma once
// Track fragment: a header and runs of one track's samples.

#include "boxes/Box.h"
#include "boxes/BoxIterator.h"
#include "boxes/WriterRecords.h"

namespace orvx::f4v::impl {

class TfhdBox;
class TrunBox;

class TrafBox : public Box {
 public:
  TrafBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t track_id,
          std::uint32_t base_offset_high, std::uint32_t base_offset_low,
          std::uint32_t description_index);
  TrafBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void AddChild(BoxPtr child) override;
  std::span<const ChildRule> GetChildRules() const override;
  // Gives every sample its decode time and data position; with a root box
  // as context, the track's defaults come from its trex and times continue
  // from the track's previous fragment.
  void ParseChildren(RootBox* context, bool validate) override;

  bool AddSample(const WriterSample& sample);
  TrunBox* GetFirstTrun() const;
  TrunBox* GetLastTrun() const;
  std::uint64_t GetStartTime() const;
  std::uint64_t GetEndTime() const;
  std::uint64_t SetTimes(std::uint64_t start);
  std::uint32_t GetTrackId() const;
  std::uint32_t GetSampleDescriptionIndex() const;
  void SetSampleDescriptionIndex(std::uint32_t index);
  TfhdBox* Tfhd() const { return m_tfhd; }
  // Runs grow their fragment as samples arrive.
  void GrowBy(std::uint64_t n) { SetTotalSize(GetTotalSize() + n); }

 private:
  TfhdBox* m_tfhd = nullptr;
  std::uint64_t m_base_data_offset = 0;
};

// Track fragments of one track among a box's children.
class TrafBoxIterator : public BoxIteratorByType {
 public:
  TrafBoxIterator(Box* box, std::uint32_t track_id);

 protected:
  Box* Fetch() override;

 private:
  std::uint32_t m_track_id;
};

class ReverseTrafBoxIterator : public ReverseBoxIteratorByType {
 public:
  ReverseTrafBoxIterator(Box* box, std::uint32_t track_id);

 protected:
  Box* Fetch() override;

 private:
  std::uint32_t m_track_id;
};

}  // namespace orvx::f4v::impl
