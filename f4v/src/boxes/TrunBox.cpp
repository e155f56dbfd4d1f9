/*
 * Keeps one contiguous run of samples, with times, sizes, flags and data positions. On the writing
 * side AddSample appends entries, corrects the preceding duration and grows the box and its
 * fragment, and Write later emits the table in one block. On the parsing side SetDefaults must run
 * before ParseBody, which derives the data positions; SetTimes then supplies the decode times,
 * which the table does not store.
 */
#include "boxes/TrunBox.h"

#include <string>

#include "boxes/TfhdBox.h"
#include "boxes/TrafBox.h"
#include "boxes/box_types.h"
#include "core/BoundedReader.h"
#include "core/Inspector.h"
#include "core/byte_cursor.h"
#include "core/describe.h"
#include "orvx/f4v/exception.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

// Position 5000 with base 4096 stores offset 904; position 4000 stores -96, as the unsigned
// difference is reread as signed. The 20 bytes are 12 of header, 4 of sample count and 4 of data
// offset.
TrunBox::TrunBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint64_t data_position,
                 std::uint64_t base_data_offset)
    : FullBox(callbacks, stream, box_type::kTrun, 0, 0x000F01),
      m_data_offset(
          static_cast<std::int32_t>(static_cast<std::uint32_t>(data_position - base_data_offset))),
      m_samples(CallbackAllocator<Sample>(Allocator())),
      m_base_data_offset(base_data_offset) {
  SetSizes(20, 20);
}

TrunBox::TrunBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : FullBox(callbacks, stream, std::move(header)),
      m_samples(CallbackAllocator<Sample>(Allocator())) {}

// Each of these flag bits adds one 32-bit field per sample: 0xF01 gives 4 fields, the 16 bytes in
// m_bytes_per_sample.
std::uint32_t TrunBox::FieldsPerSample() const {
  std::uint32_t k = 0;
  for (std::uint32_t bit : {0x100u, 0x200u, 0x400u, 0x800u}) k += (Flags() & bit) ? 1 : 0;
  return k;
}

// Copies the values, so a later change to the fragment header does not reach this run.
void TrunBox::SetDefaults(const TfhdBox& tfhd) {
  m_base_data_offset = tfhd.BaseDataOffset();
  m_default_duration = tfhd.DefaultDuration();
  m_default_size = tfhd.DefaultSize();
  m_default_flags = tfhd.DefaultFlags();
}

void TrunBox::ParseBody() {
  BoundedReader r(*Stream(), End(), Type());
  r.Need(4 + ((Flags() & 0x1) ? 4 : 0) + ((Flags() & 0x4) ? 4 : 0));
  const std::uint32_t count = r.U32();
  std::uint64_t position = m_base_data_offset;
  if (Flags() & 0x1) {
    m_data_offset = static_cast<std::int32_t>(r.U32());
    // Sign-extended first, so that a negative offset works in unsigned arithmetic: base 4096 and
    // offset -96 give 4000.
    position = m_base_data_offset + static_cast<std::uint64_t>(std::int64_t(m_data_offset));
  }
  m_first_flags = (Flags() & 0x4) ? r.U32() : m_default_flags;
  const std::uint32_t k = FieldsPerSample();
  // With 4 fields per sample, a count of 0x40000000 makes 2^32 fields and fails here; the product
  // is formed in 64 bits so it cannot wrap.
  if (std::uint64_t(k) * count > UINT32_MAX) r.Fail(kOrvxF4VErrRunFieldOverflow);
  // Samples made only of defaults take no bytes here, so the count alone
  // could ask for any amount of memory; each sample has at least a byte of
  // data in the file, which bounds it.
  const std::uint64_t bytes = 4 * std::uint64_t(k) * count;
  if (k == 0 && count > Stream()->GetSize()) r.Fail(27);
  const std::vector<std::uint8_t> table = r.Block(bytes);
  ByteCursor c(table.data(), table.size());
  m_samples.clear();
  m_samples.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // decode_time stays 0 until SetTimes is called.
    Sample s{};
    s.duration = (Flags() & 0x100) ? c.ReadUInt32BE() : m_default_duration;
    s.size = (Flags() & 0x200) ? c.ReadUInt32BE() : m_default_size;
    // Per-sample flags win over the first-sample flags, which in turn win over the default for
    // sample 0.
    s.flags = (Flags() & 0x400) ? c.ReadUInt32BE() : (i == 0 ? m_first_flags : m_default_flags);
    s.composition_offset = (Flags() & 0x800) ? static_cast<std::int32_t>(c.ReadUInt32BE()) : 0;
    s.data_position = position;
    // Data lie back to back: sizes 100 and 50 from position 4000 put the third sample at 4150.
    position += s.size;
    m_samples.push_back(s);
  }
}

// A second call writes nothing but still returns the total size, so callers can add it up either
// way.
std::uint64_t TrunBox::Write() {
  if (!IsWritten()) {
    WriteHeader();
    WriteBody();
    MarkWritten();
  }
  return GetTotalSize();
}

void TrunBox::WriteBody() {
  const std::uint32_t k = FieldsPerSample();
  // Flags 0xF01 and two samples need 4 * (1 + 1 + 0 + 8) = 40 bytes, which with the 12-byte header
  // matches the 20 + 2 * 16 kept by AddSample.
  std::vector<std::uint8_t> block(4 * (1 + ((Flags() & 0x1) ? 1 : 0) + ((Flags() & 0x4) ? 1 : 0) +
                                       std::size_t(k) * m_samples.size()));
  std::uint8_t* p = PutUInt32BE(block.data(), static_cast<std::uint32_t>(m_samples.size()));
  if (Flags() & 0x1) p = PutUInt32BE(p, static_cast<std::uint32_t>(m_data_offset));
  if (Flags() & 0x4) p = PutUInt32BE(p, 0);
  for (const Sample& s : m_samples) {
    if (Flags() & 0x100) p = PutUInt32BE(p, s.duration);
    if (Flags() & 0x200) p = PutUInt32BE(p, s.size);
    if (Flags() & 0x400) p = PutUInt32BE(p, s.flags);
    if (Flags() & 0x800) p = PutUInt32BE(p, static_cast<std::uint32_t>(s.composition_offset));
  }
  WriteBytes(Out(), block.data(), static_cast<std::uint32_t>(block.size()));
}

bool TrunBox::AddSample(const WriterSample& sample, TrafBox& traf) {
  // A gap or overlap in the data makes the run refuse, with nothing changed; TrafBox then opens a
  // new run.
  if (sample.data_offset != GetNextDataPosition()) return false;
  const std::uint64_t t = sample.info.decodingTime;
  Sample s{};
  s.decode_time = t;
  s.size = sample.info.sampleSize;
  s.composition_offset = static_cast<std::int32_t>(sample.info.compositionOffset);
  s.data_position = sample.data_offset;
  // Only the low byte counts, and it must be exactly 1: 0x101 takes the first value, 3 the second.
  s.flags = (sample.info.flags & 0xFF) == 1 ? 0x02000000 : 0x01010000;
  const auto step = static_cast<std::uint32_t>(t - m_last_added_time);
  // A sample's duration is unknown until the next arrives, so the last step serves as an estimate.
  // For times 1000 and 1040, the first sample gets 1, then 40 when the second comes, and the
  // second gets 40 too.
  s.duration = m_last_added_time != 0 ? step : 1;
  // The first sample has no predecessor to correct, and back() on an empty list would be
  // undefined.
  if (!m_next_is_first) {
    m_samples.back().duration = step;
  } else {
    m_next_is_first = false;
  }
  m_last_added_time = t;
  m_samples.push_back(s);
  // The run and its fragment grow by the same amount, or the fragment's size would no longer cover
  // its runs.
  SetSizes(GetSize() + m_bytes_per_sample, GetTotalSize() + m_bytes_per_sample);
  traf.GrowBy(m_bytes_per_sample);
  return true;
}

// Overwrites the estimate left by AddSample: a last sample at 1040 followed by one at 1100 gets
// 60.
void TrunBox::SetLastDuration(std::uint64_t next_decode_time) {
  if (!m_samples.empty()) {
    m_samples.back().duration =
        static_cast<std::uint32_t>(next_decode_time - m_samples.back().decode_time);
  }
}

std::uint64_t TrunBox::SetTimes(std::uint64_t start) {
  for (Sample& s : m_samples) {
    s.decode_time = start;
    start += s.duration;
  }
  return start;
}

std::uint64_t TrunBox::GetLastTime() const {
  return m_samples.empty() ? 0 : m_samples.back().decode_time;
}

std::uint32_t TrunBox::GetLastDuration() const {
  return m_samples.empty() ? 0 : m_samples.back().duration;
}

// An empty run answers with its own start, which is how its first sample is matched.
std::uint64_t TrunBox::GetNextDataPosition() const {
  if (!m_samples.empty()) return m_samples.back().data_position + m_samples.back().size;
  return m_base_data_offset + static_cast<std::uint64_t>(std::int64_t(m_data_offset));
}

std::uint64_t TrunBox::LastEntryPosition() const {
  // 12 bytes of header and 4 of sample count. With flags 0xF01 and three samples the result is
  // start + 16 + 4 + 32, the third entry; with no samples it is where the first would go.
  std::uint64_t p = Start() + 16;
  if (Flags() & 0x1) p += 4;
  if (Flags() & 0x4) p += 4;
  if (!m_samples.empty()) p += (m_samples.size() - 1) * std::uint64_t(m_bytes_per_sample);
  return p;
}

const TrunBox::Sample* TrunBox::FindSample(std::uint64_t time) const {
  // Relies on ascending decode times: if the last sample is too early, so are the others, and the
  // scan is spared.
  if (m_samples.empty() || m_samples.back().decode_time < time) return nullptr;
  for (const Sample& s : m_samples)
    if (s.decode_time >= time) return &s;
  return nullptr;
}

void TrunBox::Describe(Inspector& in) const {
  FullBox::Describe(in);
  in.Field("sample_count", m_samples.size());
  in.SignedField("data_offset", m_data_offset);
  DescribeEntries(in, m_samples.size(), [&](std::size_t i) {
    const Sample& s = m_samples[i];
    return "time " + std::to_string(s.decode_time) + " duration " + std::to_string(s.duration) +
           " size " + std::to_string(s.size) + " flags " + std::to_string(s.flags) + " cto " +
           std::to_string(s.composition_offset) + " pos " + std::to_string(s.data_position);
  });
}

}  // namespace orvx::f4v::impl
