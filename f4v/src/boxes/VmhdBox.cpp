/*
 * Reads and writes the fixed 8-byte body of the video media header. The graphics mode survives a
 * round trip, while the colour is kept only until the box is written.
 */
#include "boxes/VmhdBox.h"

#include "boxes/box_types.h"
#include "core/BoundedReader.h"
#include "core/Inspector.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

VmhdBox::VmhdBox(const Callbacks& callbacks, OrvxF4VStream* stream)
    : FullBox(callbacks, stream, box_type::kVmhd, 0, 1) {
  // 12 bytes of full-box header, 2 of mode and 3 times 2 of colour.
  SetSizes(20, 20);
}

VmhdBox::VmhdBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : FullBox(callbacks, stream, std::move(header)) {
  SetSizes(20, 20);
}

void VmhdBox::ParseBody() {
  BoundedReader r(*Stream(), End(), Type());
  // Checking all 8 bytes first means a short box fails before a field is changed.
  r.Need(8);
  m_mode = r.U16();
  for (auto& c : m_opcolor) c = r.U16();
}

void VmhdBox::WriteBody() {
  SeekToBody(kFullBoxFieldsAt);
  WriteUInt16BE(Out(), m_mode);
  for (auto& c : m_opcolor) {
    // The member is cleared too, so Describe reports what was written.
    c = 0;
    WriteUInt16BE(Out(), c);
  }
}

void VmhdBox::Describe(Inspector& in) const {
  FullBox::Describe(in);
  in.Field("graphics_mode", m_mode);
  in.Field("opcolor_red", m_opcolor[0]);
  in.Field("opcolor_green", m_opcolor[1]);
  in.Field("opcolor_blue", m_opcolor[2]);
}

}  // namespace orvx::f4v::impl
