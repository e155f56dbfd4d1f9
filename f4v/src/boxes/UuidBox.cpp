/*
 * Keeps the body of an extended-type box as one raw byte vector. ParseBody fills it from the
 * stream and SetData from memory; WriteBody puts the same bytes back after the header. Because the
 * header length counts towards both the sizes and the body's position, the identifier has to be in
 * place before SetData computes a size.
 */
#include "boxes/UuidBox.h"

#include <cstdio>

#include "boxes/box_types.h"
#include "core/BoundedReader.h"
#include "core/Inspector.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

const ExtendedType kXmpUuid = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                               0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};

UuidBox::UuidBox(const Callbacks& callbacks) : Box(callbacks, nullptr, box_type::kUuid) {
  SetExtendedType(kXmpUuid);
  // 8 bytes of size and type plus the 16-byte identifier make 24: a box with no body yet.
  SetSizes(24, 24);
}

UuidBox::UuidBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : Box(callbacks, stream, std::move(header)) {}

void UuidBox::SetData(const std::uint8_t* data, std::size_t size) {
  m_data.assign(data, data + size);
  SetSizes(HeaderLength() + size, HeaderLength() + size);
}

void UuidBox::ParseBody() {
  SeekToBody(HeaderLength());
  BoundedReader r(*Stream(), End(), Type());
  const std::int64_t length = r.Left();
  // A length of zero or below, as when the box ends inside its own header, gives an empty body
  // instead of an error.
  m_data = length > 0 ? r.Block(static_cast<std::uint64_t>(length)) : std::vector<std::uint8_t>();
}

void UuidBox::WriteHeader() {
  Box::WriteHeader();
  if (Uuid() != nullptr) WriteBytes(Out(), Uuid()->data(), 16);
}

void UuidBox::WriteBody() {
  if (m_data.empty()) return;
  SeekToBody(HeaderLength());
  WriteBytes(Out(), m_data.data(), static_cast<std::uint32_t>(m_data.size()));
}

void UuidBox::Describe(Inspector& in) const {
  if (Uuid() != nullptr) {
    const std::uint8_t* u = Uuid()->data();
    // 32 hex digits, 4 hyphens and the terminator need 37 characters.
    char text[40];
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", u[0],
                  u[1], u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13],
                  u[14], u[15]);
    in.TextField("uuid", text);
  }
  in.Field("data_length", m_data.size());
}

}  // namespace orvx::f4v::impl
