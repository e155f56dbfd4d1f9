/*
 * Keeps one byte per sample in memory and moves them to or from the stream as a block. A box read
 * from a stream does not know its own count, so SetSampleCount must run before ParseBody; a
 * written one is sized at construction and filled through SetByte before WriteBody.
 */
#include "boxes/SdtpBox.h"

#include <string>

#include "boxes/box_types.h"
#include "core/BoundedReader.h"
#include "core/Inspector.h"
#include "core/describe.h"
#include "core/table_limit.h"
#include "orvx/f4v/exception.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

SdtpBox::SdtpBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t n)
    : FullBox(callbacks, stream, box_type::kSdtp, 0, 0),
      m_bytes(CallbackAllocator<std::uint8_t>(Allocator())) {
  CheckTableEntries(n, TableLimit::kCount);
  m_bytes.resize(n);
  // The total covers 12 leading bytes plus one per sample, so 5 samples give 17.
  SetSizes(12, 12 + std::uint64_t(n));
}

SdtpBox::SdtpBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : FullBox(callbacks, stream, std::move(header)),
      m_bytes(CallbackAllocator<std::uint8_t>(Allocator())) {}

void SdtpBox::SetSampleCount(std::uint32_t n) {
  // The count comes from another box; this one must hold that many bytes
  // before anything is allocated for them.
  const std::uint64_t fields = HeaderLength() + 4;
  // The leading fields are checked first so that the unsigned subtraction cannot wrap. With an
  // 8-byte header, fields is 12, and a box of 20 bytes accepts at most 8 samples.
  if (End() - Start() < fields || End() - Start() - fields < n) {
    ThrowF4VError(kOrvxF4VErrBoxTooShort, {Type(), Start()});
  }
  m_bytes.assign(n, 0);
}

void SdtpBox::ParseBody() {
  // Without a count there is nothing to read.
  if (m_bytes.empty()) return;
  SeekToBody(HeaderLength() + 4);
  BoundedReader r(*Stream(), End(), Type());
  r.Bytes(m_bytes.data(), m_bytes.size());
}

void SdtpBox::SetByte(std::uint32_t index, std::uint8_t value) {
  // An index past the table is ignored.
  if (index < m_bytes.size()) m_bytes[index] = value;
}

void SdtpBox::WriteBody() {
  if (m_bytes.empty()) return;
  SeekToBody(kFullBoxFieldsAt);
  WriteBytes(Out(), m_bytes.data(), static_cast<std::uint32_t>(m_bytes.size()));
}

void SdtpBox::Describe(Inspector& in) const {
  FullBox::Describe(in);
  in.Field("sample_count", m_bytes.size());
  DescribeEntries(in, m_bytes.size(),
                  [&](std::size_t i) { return "flags " + std::to_string(m_bytes[i]); });
}

}  // namespace orvx::f4v::impl
