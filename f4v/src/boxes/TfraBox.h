#pragma once
// Track fragment random access: where each fragment of a track starts.

#include <vector>

#include "boxes/FullBox.h"

namespace orvx::f4v::impl {

class TfraBox : public FullBox {
 public:
  struct Entry {
    std::uint64_t time;
    std::uint64_t moof_offset;
    std::uint32_t traf_number;
    std::uint32_t trun_number;
    std::uint32_t sample_number;
  };

  // The track ID is kept in 8 bits (the writer passes the track's position).
  TfraBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint8_t track_id,
          const std::vector<Entry>& entries);

  void WriteBody() override;

 private:
  std::uint8_t m_track_id;
  std::vector<Entry, CallbackAllocator<Entry>> m_entries;
};

}  // namespace orvx::f4v::impl
