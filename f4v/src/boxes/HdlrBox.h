#pragma once
// Handler: the track's media type and a name. A parsed name always ends in a
// NUL, counted in its length.

#include <vector>

#include "boxes/FullBox.h"
#include "boxes/WriterRecords.h"

namespace orvx::f4v::impl {

class HdlrBox : public FullBox {
 public:
  // The name bytes are copied as given; no NUL is added.
  HdlrBox(const Callbacks& callbacks, OrvxF4VStream* stream, const TrackSetup& track);
  HdlrBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void WriteBody() override;
  void ParseBody() override;
  void Describe(Inspector& inspector) const override;

  std::uint32_t HandlerType() const { return m_handler_type; }
  std::uint32_t NameLength() const { return static_cast<std::uint32_t>(m_name.size()); }
  const std::uint8_t* Name() const { return m_name.empty() ? nullptr : m_name.data(); }

 private:
  std::uint32_t m_handler_type = 0;
  std::vector<std::uint8_t, CallbackAllocator<std::uint8_t>> m_name;
};

}  // namespace orvx::f4v::impl
