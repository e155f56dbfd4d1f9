#pragma once
// Media data. A written one always has a 64-bit size; it either writes each
// block in place at once or queues the caller's blocks until it is written.

#include <vector>

#include "boxes/Box.h"
#include "boxes/WriterRecords.h"

namespace orvx::f4v::impl {

class MdatBox : public Box {
 public:
  MdatBox(const Callbacks& callbacks, OrvxF4VStream* stream, bool queue);
  MdatBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);
  // Releases the queued blocks, last first.
  ~MdatBox() override;

  void WriteBody() override;
  void RewriteBody() override { WriteBody(); }

  // Takes the block (its release callback is cleared in the caller's record)
  // and sets the sample's data offset.
  void AddData(WriterSample& sample, OrvxF4VDataBuffer& block);

 private:
  struct Queued {
    OrvxF4VDataBuffer block;
    std::uint32_t length;
  };
  bool m_queue = false;
  std::vector<Queued, CallbackAllocator<Queued>> m_blocks;
};

}  // namespace orvx::f4v::impl
