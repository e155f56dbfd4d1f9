/*
 * Gives access to the parts of the media information box through plain pointers, while the child
 * list owns the boxes.
 */
#pragma once
// Media information: media header, data information and sample table.

#include "boxes/Box.h"
#include "boxes/WriterRecords.h"

namespace orvx::f4v::impl {

class DinfBox;
class StblBox;

class MinfBox : public Box {
 public:
  MinfBox(const Callbacks& callbacks, OrvxF4VStream* stream, const TrackSetup& track,
          const TrackReserve& reserve, std::uint32_t last_duration);
  MinfBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void AddChild(BoxPtr child) override;
  std::span<const ChildRule> GetChildRules() const override;

  // Not const, because it may search the children and store the result.
  StblBox* GetStbl();
  DinfBox* Dinf() const { return m_dinf; }
  // Returned as a plain Box, since its class depends on the track's handler type.
  Box* MediaHeader() const { return m_media_header; }

 private:
  Box* m_media_header = nullptr;
  DinfBox* m_dinf = nullptr;
  StblBox* m_stbl = nullptr;
};

}  // namespace orvx::f4v::impl
