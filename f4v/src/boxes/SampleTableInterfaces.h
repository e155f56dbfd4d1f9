#pragma once
// What the reader sees of the size, sync and chunk-offset tables, whichever
// box holds them.

#include <cstdint>

namespace orvx::f4v::impl {

class ISampleSizeBox {
 public:
  virtual ~ISampleSizeBox() = default;
  virtual std::uint32_t SampleCount() const = 0;
  // n is 1-based and at most SampleCount().
  virtual std::uint32_t SampleSizeAt(std::uint32_t n) const = 0;
};

class ISyncSampleBox {
 public:
  virtual ~ISyncSampleBox() = default;
  virtual std::uint32_t SyncCount() const = 0;
  virtual std::uint32_t SyncSampleAt(std::uint32_t index) const = 0;  // 0-based
};

class IChunkOffsetBox {
 public:
  virtual ~IChunkOffsetBox() = default;
  virtual std::uint32_t ChunkCount() const = 0;
  virtual std::uint64_t ChunkOffsetAt(std::uint32_t n) const = 0;  // 1-based
};

}  // namespace orvx::f4v::impl
