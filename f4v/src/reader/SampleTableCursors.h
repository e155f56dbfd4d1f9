#pragma once
// Cursors over the parsed sample tables. A lookup finds the first sample (or
// chunk) once; the sample iterator then steps all cursors in lock-step. No
// lookup raises or allocates; a cursor points into its table, which must
// outlive it. A zeroed cursor is an empty result.

#include <cstdint>

#include "boxes/CttsBox.h"
#include "boxes/SampleTableInterfaces.h"
#include "boxes/StscBox.h"
#include "boxes/StszBox.h"
#include "boxes/SttsBox.h"

namespace orvx::f4v::impl {

// Decoding-time window over the stts runs.
struct TimeWindowCursor {
  const SttsBox::Run* run = nullptr;
  const SttsBox::Run* limit = nullptr;  // a run, or the list's end
  const SttsBox::Run* list_end = nullptr;
  bool valid = false;
  std::uint32_t index = 0;      // of the current sample in its run
  std::uint32_t end_index = 0;  // in the limit run: first sample outside
  std::uint32_t count = 0;      // samples to visit in the current run
  std::uint32_t delta = 0;
  std::uint64_t time = 0;
  std::uint64_t sample_number = 0;

  bool HasMore() const;
  void Next();
};

// Window [t0, t1) of decoding times in the media timescale.
TimeWindowCursor FindTimeRange(const SttsBox& stts, std::uint64_t t0, std::uint64_t t1);

struct CompositionCursor {
  const CttsBox::Run* run = nullptr;
  const CttsBox::Run* list_end = nullptr;
  bool valid = false;
  std::uint32_t index = 0;
  std::uint32_t tail_count = 0;
  std::uint32_t count = 0;
  CttsBox::Run current{};

  bool HasMore() const;
  void Next();
  std::uint32_t Offset() const { return current.offset; }
};

CompositionCursor FindEntry(const CttsBox& ctts, std::uint64_t sample_number);

struct ChunkCursor {
  const StscBox::Run* run = nullptr;
  const StscBox::Run* list_end = nullptr;
  bool valid = false;
  std::uint64_t sample_index = 0;  // within the run
  std::uint32_t samples_per_chunk = 0;
  std::uint64_t chunk_end_index = 0;
  std::uint32_t chunk_index = 0;  // within the run
  std::uint32_t run_chunk_count = 0;
  std::uint64_t sample_number = 0;
  std::uint64_t chunk_number = 0;
  std::uint32_t description_index = 0;

  bool HasMore() const;
  void Next();
};

// A run of 0 samples per chunk (what an empty table yields) gives a zeroed
// cursor: such a run places no sample in any chunk.
ChunkCursor FindEntry(const StscBox& stsc, std::uint64_t sample_number);

// Sizes: a list cursor over the table, or a fixed size with a remaining count.
struct SizeCursor {
  static constexpr std::uint32_t kListCursor = 0xFFFFFFFF;
  const ISampleSizeBox* table = nullptr;
  std::uint32_t position = 0;  // 0-based entry
  std::uint32_t end = 0;
  std::uint32_t fixed_size = 0;
  std::uint32_t remaining = 0;

  bool HasMore() const;
  void Next();
  std::uint32_t Size() const;
};

SizeCursor GetRange(const StszBox& stsz, std::uint64_t sample_number);

struct ChunkOffsetCursor {
  const IChunkOffsetBox* table = nullptr;
  std::uint32_t position = 0;
  std::uint32_t end = 0;
  bool valid = false;

  bool HasMore() const { return valid && position < end; }
  void Next() { ++position; }
  std::uint64_t Offset() const { return table->ChunkOffsetAt(position + 1); }
};

ChunkOffsetCursor GetRange(const IChunkOffsetBox& table, std::uint64_t chunk_number);

struct SyncCursor {
  const ISyncSampleBox* table = nullptr;
  std::uint32_t position = 0;
  std::uint32_t end = 0;
  bool valid = false;

  bool HasMore() const { return valid && position < end; }
  void Next() { ++position; }
  std::uint32_t SampleNumber() const { return table->SyncSampleAt(position); }
};

// At the first sync sample number not below `sample_number`.
SyncCursor GetRange(const ISyncSampleBox& table, std::uint64_t sample_number);

}  // namespace orvx::f4v::impl
