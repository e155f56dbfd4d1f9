/*
 * Wraps a caller's block as the body of a full box, holding the block until the destructor hands
 * it back.
 */
#include "boxes/UnknownFullBox.h"

#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

UnknownFullBox::UnknownFullBox(const Callbacks& callbacks, OrvxF4VStream* stream,
                               std::uint8_t version, std::uint32_t type, std::uint32_t length,
                               std::uint32_t flags, const OrvxF4VDataBuffer& block)
    : FullBox(callbacks, stream, type, version, flags), m_length(length) {
  // Copies the descriptor, not the bytes, so the data must stay valid as long as this box.
  m_block = block;
  // Summed in 64 bits, so a length near 2^32 does not wrap.
  SetSizes(12 + std::uint64_t(length), 12 + std::uint64_t(length));
}

UnknownFullBox::~UnknownFullBox() {
  // A block without a release function is left to the caller.
  if (m_block.Release != nullptr) m_block.Release(m_block.userData, m_block.data);
}

void UnknownFullBox::WriteBody() {
  SeekToBody(kFullBoxFieldsAt);
  if (m_length > 0 && m_block.data != nullptr) WriteBytes(Out(), m_block.data, m_length);
}

}  // namespace orvx::f4v::impl
