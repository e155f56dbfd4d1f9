#pragma once
// Sample table. A written one appends each sample's entries straight into
// its tables in the output stream, inside the room they reserved.

#include "boxes/Box.h"
#include "boxes/WriterRecords.h"

namespace orvx::f4v::impl {

class StsdBox;
class SttsBox;
class CttsBox;
class StscBox;
class StszBox;
class Co64Box;
class StcoBox;
class StssBox;
class SdtpBox;
class IChunkOffsetBox;

class StblBox : public Box {
 public:
  StblBox(const Callbacks& callbacks, OrvxF4VStream* stream, const TrackSetup& track,
          const TrackReserve& reserve, std::uint32_t last_duration);
  StblBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void AddChild(BoxPtr child) override;
  // Closes the open chunk so that it gets its own entry.
  void RewriteBody() override;
  std::span<const ChildRule> GetChildRules() const override;
  // The sdtp is parsed last, sized by the sample count of the stsz.
  void ParseChildren(RootBox* context, bool validate) override;

  // More samples than the table can hold raise 17.
  void AddSample(const WriterSample& sample);
  void SetCurrentDescriptionIndex(std::uint32_t index) { m_current_index = index; }
  std::uint32_t CurrentDescriptionIndex() const { return m_current_index; }

  StsdBox* Stsd() const { return m_stsd; }
  SttsBox* Stts() const { return m_stts; }
  CttsBox* Ctts() const { return m_ctts; }
  StscBox* Stsc() const { return m_stsc; }
  StszBox* Stsz() const { return m_stsz; }
  Co64Box* Co64() const { return m_co64; }
  StcoBox* Stco() const { return m_stco; }
  StssBox* Stss() const { return m_stss; }
  SdtpBox* Sdtp() const { return m_sdtp; }
  // The 64-bit table when there is one, else the 32-bit one.
  IChunkOffsetBox* ChunkOffsets() const;

 private:
  void CloseChunk();
  void OpenChunk(const WriterSample& sample);

  StsdBox* m_stsd = nullptr;
  SttsBox* m_stts = nullptr;
  CttsBox* m_ctts = nullptr;
  StscBox* m_stsc = nullptr;
  StszBox* m_stsz = nullptr;
  Co64Box* m_co64 = nullptr;
  StcoBox* m_stco = nullptr;
  StssBox* m_stss = nullptr;
  SdtpBox* m_sdtp = nullptr;

  std::uint32_t m_current_index = 0;
  std::int32_t m_chunk_index = -1;  // -1: no chunk open
  std::uint32_t m_chunk_samples = 0;
  std::uint32_t m_chunk_count = 0;
  std::uint64_t m_chunk_offset = 0;
  std::uint64_t m_next_offset = 0;
  std::uint64_t m_max_samples = 0;
  std::uint64_t m_sample_count = 0;
};

}  // namespace orvx::f4v::impl
