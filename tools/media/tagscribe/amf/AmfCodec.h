#pragma once
// Reads AMF0 values one after another, with the reference table that
// marker 7 indexes into. Unlike the recording analyser's decoder, a value cut
// short is kept, references resolve and an unknown marker ends the file.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "amf/AmfByteStream.h"
#include "amf/AmfVariant.h"
#include "base/TCRefCounted.h"
#include "base/TCString.h"
#include "meetrix/amf/marker.h"

namespace tagscribe {

class AmfPropertyList;

class AmfCodec : public AmfByteStream {
 public:
  static constexpr int kEndMarker = meetrix::amf::kObjectEnd;
  // Containers nested deeper than this stop the reading: real script data
  // nests a few levels, and every level costs stack.
  static constexpr int kMaxNesting = 200;

  AmfCodec(const std::uint8_t* data, std::int64_t size);
  ~AmfCodec() override;

  // Reads one value (after its u16-length key when key is given). Returns
  // the marker read, or 9 when the data ran out, nesting went too deep or
  // memory ran out; all three stop every later read. Markers 14, 15 and
  // above 16 raise TCBreakConnection.
  int ReadValue(AmfVariant& value, TCMBString* key = nullptr);
  void ClearReferences();
  std::size_t ReferenceCount() const { return m_references.size(); }
  bool NestingTooDeep() const { return m_too_deep; }

 private:
  int ReadValueAt(AmfVariant& value, TCMBString* key, int depth);
  void ReadContainer(int marker, AmfVariant& value, int depth);

  struct Reference {
    TCRefPtr<AmfPropertyList> list;
    bool open;  // its members are still being read
  };
  std::vector<Reference> m_references;
  bool m_too_deep = false;
};

}  // namespace tagscribe
