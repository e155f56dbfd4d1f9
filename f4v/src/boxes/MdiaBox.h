#pragma once
// Media: media header, handler and media information.

#include "boxes/Box.h"
#include "boxes/WriterRecords.h"

namespace orvx::f4v::impl {

class MdhdBox;
class HdlrBox;
class MinfBox;

class MdiaBox : public Box {
 public:
  MdiaBox(const Callbacks& callbacks, OrvxF4VStream* stream, const TrackSetup& track,
          const TrackReserve& reserve, std::uint32_t last_duration);
  MdiaBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void AddChild(BoxPtr child) override;
  std::span<const ChildRule> GetChildRules() const override;
  // Sample entries can only be read once the handler type is known, so the
  // stsd is parsed a second time after the handler box.
  void ParseChildren(RootBox* context, bool validate) override;

  MdhdBox* Mdhd() const { return m_mdhd; }
  HdlrBox* Hdlr() const { return m_hdlr; }
  MinfBox* GetMinf();

 private:
  MdhdBox* m_mdhd = nullptr;
  HdlrBox* m_hdlr = nullptr;
  MinfBox* m_minf = nullptr;
};

}  // namespace orvx::f4v::impl
