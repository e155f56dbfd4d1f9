/*
 * Holds the tables that locate a track's samples, and keeps a typed pointer to each as it is
 * added. When writing, AddSample spreads one sample over the tables and gathers neighbouring
 * samples into a chunk that is held open in the members; the chunk reaches the stsc and co64
 * tables only when a sample breaks it or RewriteBody closes it. When reading, the children are
 * parsed in file order except the sdtp, which waits for the sample count.
 */
#include "boxes/StblBox.h"

#include "boxes/Co64Box.h"
#include "boxes/CttsBox.h"
#include "boxes/SdtpBox.h"
#include "boxes/StcoBox.h"
#include "boxes/StscBox.h"
#include "boxes/StsdBox.h"
#include "boxes/StssBox.h"
#include "boxes/StszBox.h"
#include "boxes/SttsBox.h"
#include "boxes/box_cast.h"
#include "boxes/box_types.h"
#include "core/table_limit.h"
#include "orvx/f4v/exception.h"

namespace orvx::f4v::impl {
namespace {
constexpr std::uint32_t kSizeTables[] = {box_type::kStsz, 0};
constexpr std::uint32_t kOffsetTables[] = {box_type::kStco, box_type::kCo64, 0};
// A type of 0 marks a rule that applies to a list of types: one offset table out of stco and co64,
// and one size table.
constexpr ChildRule kRules[] = {{box_type::kStsd, ChildCount::kExactlyOne, nullptr},
                                {box_type::kStts, ChildCount::kExactlyOne, nullptr},
                                {box_type::kStsc, ChildCount::kExactlyOne, nullptr},
                                {0, ChildCount::kExactlyOneOf, kOffsetTables},
                                {0, ChildCount::kExactlyOneOf, kSizeTables}};
}  // namespace

StblBox::StblBox(const Callbacks& callbacks, OrvxF4VStream* stream, const TrackSetup& track,
                 const TrackReserve& reserve, std::uint32_t last_duration)
    : Box(callbacks, stream, box_type::kStbl), m_max_samples(reserve.sample_capacity) {
  // Most tables get room for one entry per sample, which covers the case where every sample is its
  // own chunk.
  const std::uint32_t n = reserve.sample_capacity;
  const std::uint32_t handler = track.info.handlerType;
  AddChild(MakeWith<StsdBox>(Allocator(), stream, reserve.entries, handler));
  AddChild(MakeWith<SttsBox>(Allocator(), stream, n, last_duration, handler));
  AddChild(MakeWith<StscBox>(Allocator(), stream, n));
  AddChild(MakeWith<StszBox>(Allocator(), stream, n));
  AddChild(MakeWith<Co64Box>(Allocator(), stream, n));
  AddChild(MakeWith<CttsBox>(Allocator(), stream, n));
  AddChild(MakeWith<StssBox>(Allocator(), stream, n));
  if ((track.info.trackDataFlags & 1) != 0) AddChild(MakeWith<SdtpBox>(Allocator(), stream, n));
}

StblBox::StblBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : Box(callbacks, stream, std::move(header)) {
  StartAsContainer();
}

void StblBox::AddChild(BoxPtr child) {
  if (child) {
    // Taken before the child is moved to the base class, which then holds it.
    Box* c = child.get();
    switch (c->Type()) {
      case box_type::kStsd:
        m_stsd = BoxAs<StsdBox>(c);
        break;
      case box_type::kStts:
        m_stts = BoxAs<SttsBox>(c);
        break;
      case box_type::kCtts:
        m_ctts = BoxAs<CttsBox>(c);
        break;
      case box_type::kStsc:
        m_stsc = BoxAs<StscBox>(c);
        break;
      case box_type::kStsz:
        m_stsz = BoxAs<StszBox>(c);
        break;
      case box_type::kCo64:
        m_co64 = BoxAs<Co64Box>(c);
        break;
      case box_type::kStco:
        m_stco = BoxAs<StcoBox>(c);
        break;
      case box_type::kStss:
        m_stss = BoxAs<StssBox>(c);
        break;
      case box_type::kSdtp:
        m_sdtp = BoxAs<SdtpBox>(c);
        break;
      default:
        break;
    }
  }
  Box::AddChild(std::move(child));
}

std::span<const ChildRule> StblBox::GetChildRules() const {
  return kRules;
}

IChunkOffsetBox* StblBox::ChunkOffsets() const {
  if (m_co64 != nullptr) return m_co64;
  return m_stco;
}

void StblBox::ParseChildren(RootBox* context, bool validate) {
  for (std::size_t i = 0; i < ChildCount(); ++i) {
    Box* child = GetChild(i);
    if (child->Type() != box_type::kSdtp) ParseChild(*child, context, validate);
  }
  if (m_sdtp != nullptr && m_stsz != nullptr) {
    // The count is known only once the stsz has been parsed, wherever the sdtp stands in the file,
    // so the loop above skips the sdtp.
    const std::uint32_t n = m_stsz->SampleCount();
    CheckTableEntries(n, TableLimit::kSampleTable, {Type(), Start()});
    m_sdtp->SetSampleCount(n);
    ParseChild(*m_sdtp, context, validate);
  }
}

void StblBox::OpenChunk(const WriterSample& sample) {
  // Chunk numbers start at 1 and go on rising after a RewriteBody, as the count is not reset.
  ++m_chunk_count;
  m_chunk_samples = 1;
  m_chunk_index = static_cast<std::int32_t>(m_current_index);
  m_chunk_offset = sample.data_offset;
  m_next_offset = sample.data_offset + sample.info.sampleSize;
}

// Uses the members of the open chunk, so it must run before OpenChunk overwrites them.
void StblBox::CloseChunk() {
  m_stsc->AddRun(m_chunk_count, m_chunk_samples, static_cast<std::uint32_t>(m_chunk_index));
  m_co64->AddChunkOffset(m_chunk_offset);
}

void StblBox::AddSample(const WriterSample& sample) {
  // Writing needs all six tables, and always the 64-bit offsets; an stco does not serve here.
  if (m_stts == nullptr || m_ctts == nullptr || m_stsz == nullptr || m_stsc == nullptr ||
      m_co64 == nullptr || m_stss == nullptr) {
    ThrowF4VError(kOrvxF4VErrMissingSampleTable, {Type(), Start()});
  }
  // Checked before any table is touched, so a full table leaves no half-added sample.
  if (m_sample_count + 1 > m_max_samples)
    ThrowF4VError(kOrvxF4VErrSampleTableFull, {Type(), Start()});
  ++m_sample_count;
  m_stts->AddSample(static_cast<std::uint32_t>(sample.info.decodingTime));
  m_ctts->AddSample(sample.info.compositionOffset);
  m_stsz->AddSample(sample.info.sampleSize);
  if (m_chunk_index < 0) {
    OpenChunk(sample);
  } else if (static_cast<std::uint32_t>(m_chunk_index) == m_current_index &&
             sample.data_offset == m_next_offset) {
    ++m_chunk_samples;
    m_next_offset += sample.info.sampleSize;
  } else {
    CloseChunk();
    OpenChunk(sample);
  }
  // The stsz already counts this sample, so SampleCount() is its 1-based number. The low flag byte
  // must be exactly 1 for a sync sample.
  if ((sample.info.flags & 0xFF) == 1) m_stss->AddSample(m_stsz->SampleCount());
  if (m_sdtp != nullptr) {
    // The second flag byte is the dependency byte, stored at a 0-based index: flags 0x2001 store
    // 0x20.
    m_sdtp->SetByte(m_stsz->SampleCount() - 1, static_cast<std::uint8_t>(sample.info.flags >> 8));
  }
}

void StblBox::RewriteBody() {
  if (m_chunk_index >= 0 && m_chunk_samples > 0) {
    CloseChunk();
    // With no chunk open, the next sample starts a new one even if its data follows on directly,
    // and a repeated call adds nothing.
    m_chunk_index = -1;
    m_chunk_samples = 0;
  }
}

}  // namespace orvx::f4v::impl
