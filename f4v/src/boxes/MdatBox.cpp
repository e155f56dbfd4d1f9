#include "boxes/MdatBox.h"

#include "boxes/box_types.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {
namespace {

// The writer's mdat always has the 16-byte header with a 64-bit size.
constexpr std::uint64_t kDataAt = 16;

}  // namespace

MdatBox::MdatBox(const Callbacks& callbacks, OrvxF4VStream* stream, bool queue)
    : Box(callbacks, stream, box_type::kMdat, true),
      m_queue(queue),
      m_blocks(CallbackAllocator<Queued>(Allocator())) {}

MdatBox::MdatBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : Box(callbacks, stream, std::move(header)), m_blocks(CallbackAllocator<Queued>(Allocator())) {}

MdatBox::~MdatBox() {
  while (!m_blocks.empty()) {
    const OrvxF4VDataBuffer& b = m_blocks.back().block;
    if (b.Release != nullptr) b.Release(b.userData, b.data);
    m_blocks.pop_back();
  }
}

void MdatBox::AddData(WriterSample& sample, OrvxF4VDataBuffer& block) {
  const std::uint32_t length = sample.info.sampleSize;
  const std::uint64_t offset = Start() + GetSize();
  if (m_queue) {
    try {
      m_blocks.push_back(Queued{block, length});
    } catch (...) {
      // The block was handed over: release it even though it is not kept.
      if (block.Release != nullptr) block.Release(block.userData, block.data);
      block.Release = nullptr;
      throw;
    }
  } else {
    // The block is the library's from here on, whatever the write does.
    OrvxF4VDataBuffer taken = block;
    block.Release = nullptr;
    struct ReleaseAtEnd {
      OrvxF4VDataBuffer& b;
      ~ReleaseAtEnd() {
        if (b.Release != nullptr) b.Release(b.userData, b.data);
      }
    } release{taken};
    SeekTo(offset);
    if (length > 0) WriteBytes(Out(), taken.data, length);
  }
  block.Release = nullptr;
  sample.data_offset = offset;
  SetSizes(GetSize() + length, GetSize() + length);
}

void MdatBox::WriteBody() {
  if (!m_queue) return;
  SeekToBody(kDataAt);
  for (const Queued& q : m_blocks) {
    if (q.length > 0) WriteBytes(Out(), q.block.data, q.length);
  }
}

}  // namespace orvx::f4v::impl
