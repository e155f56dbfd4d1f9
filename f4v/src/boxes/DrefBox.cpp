/*
 * Writes a versioned box whose own field is a 32-bit entry count, and remembers its "url " child.
 * A box made for writing counts the single UrlBox it creates.
 */
#include "boxes/DrefBox.h"

#include "boxes/UrlBox.h"
#include "boxes/box_cast.h"
#include "boxes/box_types.h"
#include "orvx/f4v/exception.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

DrefBox::DrefBox(const Callbacks& callbacks, OrvxF4VStream* stream)
    : FullBox(callbacks, stream, box_type::kDref, 0, 0), m_entry_count(1) {
  // The 16 bytes are the 12-byte full header plus the 4-byte entry count.
  SetSizes(16, 16);
  AddChild(MakeWith<UrlBox>(Allocator(), stream));
}

DrefBox::DrefBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : FullBox(callbacks, stream, std::move(header)) {
  if (Version() > 1) ThrowF4VError(kOrvxF4VErrUnsupportedVersion, {Type(), Start()});
  SetSizes(16, 16);
}

void DrefBox::AddChild(BoxPtr child) {
  // Taken before the move below leaves child null. With several "url " children the last one added
  // is kept.
  if (child && child->Type() == box_type::kUrl) m_url = BoxAs<UrlBox>(child.get());
  Box::AddChild(std::move(child));
}

void DrefBox::WriteBody() {
  SeekToBody(kFullBoxFieldsAt);
  WriteUInt32BE(Out(), m_entry_count);
}

}  // namespace orvx::f4v::impl
