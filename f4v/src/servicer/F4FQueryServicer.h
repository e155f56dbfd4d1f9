#pragma once
// Answers requests for fragment n of segment s over an F4F fragments stream,
// located through an "afra" index stream or by walking the fragments stream.

#include <cstdint>
#include <memory>
#include <vector>

#include "orvx/f4v/base.h"

namespace orvx::f4v::impl {

class Box;
class F4VDocument;
class OrvxF4VStream;

class F4FQueryServicer : public F4VBase {
 public:
  // Opens both streams and keeps them open until destruction. With an index
  // only the index's frame is checked (1026); without one the fragments
  // stream is walked now and its fragments grouped (1025 when out of order).
  F4FQueryServicer(const OrvxF4VAllocatorCallBacks& callbacks,
                   std::unique_ptr<OrvxF4VStream> fragments, std::unique_ptr<OrvxF4VStream> index);
  ~F4FQueryServicer() override;

  // The bytes of fragment `fragment` (from 1) of segment `segment` (from 1)
  // in a block from the allocator record, which the caller frees; length 0
  // and no block when the index lists no such fragment.
  void GetFragment(std::uint32_t fragment, std::uint32_t segment, std::uint32_t* length,
                   void** buffer);

  std::size_t RecordCount() const { return m_records.size(); }

 private:
  struct Record {
    Box* afra = nullptr;
    Box* abst = nullptr;
    Box* moof = nullptr;
    Box* mdat = nullptr;
  };

  void CheckIndex();
  void WalkFragments();
  void ServeFromIndex(std::uint32_t fragment, std::uint32_t segment, std::uint32_t* length,
                      void** buffer);
  void ServeFromGlobalEntries(std::uint8_t flags, std::uint32_t fragment, std::uint32_t segment,
                              std::uint32_t* length, void** buffer);
  void ServeFromRecords(std::uint32_t fragment, std::uint32_t* length, void** buffer);
  // Reads the fragment that starts at `offset` of the fragments stream.
  void ReadFragmentAt(std::uint64_t offset, std::uint32_t* length, void** buffer);
  // A block of `length` bytes filled from the fragments stream; the caller's.
  void* ReadBlock(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges,
                  std::uint64_t length);
  void ReadIndex(std::uint64_t offset, void* destination, std::uint32_t length);
  void CloseStreams() noexcept;

  std::unique_ptr<OrvxF4VStream> m_fragments;
  std::unique_ptr<OrvxF4VStream> m_index;
  std::unique_ptr<F4VDocument> m_document;
  std::vector<Record> m_records;
};

// Blocks handed to the caller come from the record's Allocate, or from
// malloc when it has none; FreeBlock gives them back the same way.
void* AllocateBlock(const OrvxF4VAllocatorCallBacks& callbacks, std::uint64_t bytes);
void FreeBlock(const OrvxF4VAllocatorCallBacks& callbacks, void* block) noexcept;

}  // namespace orvx::f4v::impl
