/*
 * Hands out whole fragments, each copied from the fragments stream into one allocated block. The
 * constructor settles how they are found: with an index stream, each request reads its entry from
 * the index and then follows box headers in the fragments stream; without one, the stream is
 * walked once and later requests pick from the grouped records. Both ways end in ReadBlock, whose
 * block passes to the caller. Requests move the position of the shared streams, so two must not
 * run at once on one object.
 */
#include "servicer/F4FQueryServicer.h"

#include <cstdlib>
#include <new>
#include <utility>

#include "boxes/Box.h"
#include "boxes/MoovBox.h"
#include "boxes/RootBox.h"
#include "boxes/box_types.h"
#include "core/byte_cursor.h"
#include "orvx/f4v/exception.h"
#include "reader/Reader.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {
namespace {

// Flags byte of an "afra" box.
constexpr std::uint8_t kLongIds = 0x80;
// Widens each offset field from 4 to 8 bytes.
constexpr std::uint8_t kLongOffsets = 0x40;
// Looked at only when the index has no local entries.
constexpr std::uint8_t kGlobalEntries = 0x20;

// Fields of the index, from the start of its "afra" box.
constexpr std::uint64_t kFlagsAt = 12;
// The 9 bytes from kFlagsAt come first: the flags byte, 4 bytes not used here and the 4-byte local
// count, so 12 + 9 = 21.
constexpr std::uint64_t kLocalEntriesAt = 21;

// A fragment is handed out in one block; larger ones are refused (9).
constexpr std::uint64_t kMaxFragment = 2147483648u;

using Range = std::pair<std::uint64_t, std::uint64_t>;  // offset, length

// Big-endian, at most 8 bytes: 00 00 01 2C gives 300.
std::uint64_t Big(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// The offset value that marks an entry as having no usable position, 0xFFFFFFFF for 4 bytes. Eight
// bytes are handled apart because shifting a 64-bit value by 64 is undefined.
std::uint64_t AllOnes(int bytes) {
  return bytes == 8 ? UINT64_MAX : (std::uint64_t(1) << (8 * bytes)) - 1;
}

// Adds a box's length to a fragment's, refusing what one block cannot hold.
std::uint64_t AddLength(std::uint64_t total, std::uint64_t box) {
  // `box` is tested alone first: it may be close to 2^64, and the sum could then wrap to a small
  // number. The limit also keeps every total within the 32-bit length given to the caller.
  if (box > kMaxFragment || total + box > kMaxFragment) ThrowF4VError(kOrvxF4VErrCountTooLarge);
  return total + box;
}

}  // namespace

// The callback takes a 32-bit size, hence the limit. malloc(0) may return null, which would look
// like a failure, so at least one byte is requested.
void* AllocateBlock(const OrvxF4VAllocatorCallBacks& callbacks, std::uint64_t bytes) {
  if (bytes > UINT32_MAX) throw std::bad_alloc();
  void* block = callbacks.Allocate != nullptr
                    ? callbacks.Allocate(callbacks.userData, static_cast<std::uint32_t>(bytes))
                    : std::malloc(bytes == 0 ? 1 : static_cast<std::size_t>(bytes));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void FreeBlock(const OrvxF4VAllocatorCallBacks& callbacks, void* block) noexcept {
  if (block == nullptr) return;
  // A block from a custom Allocate must not reach std::free, so without a matching Free it is left
  // alone.
  if (callbacks.Allocate != nullptr && callbacks.Free != nullptr) {
    callbacks.Free(callbacks.userData, block);
  } else if (callbacks.Allocate == nullptr) {
    std::free(block);
  }
}

F4FQueryServicer::F4FQueryServicer(const OrvxF4VAllocatorCallBacks& callbacks,
                                   std::unique_ptr<OrvxF4VStream> fragments,
                                   std::unique_ptr<OrvxF4VStream> index)
    : F4VBase(&callbacks) {
  // Each stream becomes a member only after Open succeeds, so CloseStreams deals with opened
  // streams only.
  fragments->Open();
  m_fragments = std::move(fragments);
  try {
    if (index) {
      index->Open();
      m_index = std::move(index);
      CheckIndex();
    } else {
      WalkFragments();
    }
  } catch (...) {
    // The destructor does not run when the constructor throws, so the cleanup is done here.
    // Records point to boxes of the document, and the document was built over m_fragments, which
    // sets this order.
    m_records.clear();
    m_document.reset();
    CloseStreams();
    throw;
  }
}

F4FQueryServicer::~F4FQueryServicer() {
  m_document.reset();
  CloseStreams();
}

void F4FQueryServicer::CloseStreams() noexcept {
  if (m_fragments) m_fragments->CloseNoThrow();
  m_fragments.reset();
  if (m_index) m_index->CloseNoThrow();
  m_index.reset();
}

void F4FQueryServicer::CheckIndex() {
  const std::uint64_t size = m_index->GetSize();
  if (size == 0 || size > UINT32_MAX || size < 8) ThrowF4VError(kOrvxF4VErrBadFragmentIndex);
  std::uint8_t head[8];
  ReadIndex(0, head, sizeof head);
  // The index has to be a single afra box that fills its stream exactly: a 200-byte index starts
  // with 00 00 00 C8.
  if (Big(head, 4) != size || Big(head + 4, 4) != box_type::kAfra) {
    ThrowF4VError(kOrvxF4VErrBadFragmentIndex);
  }
}

// Groups the top-level boxes into records: afra first, then an optional abst, then moof and mdat
// in either order. A group still incomplete at the end of the stream adds no record.
void F4FQueryServicer::WalkFragments() {
  m_document = MakeWith<F4VDocument>(Allocator(), *m_fragments);
  RootBox& root = m_document->Root();
  MoovBox* moov = nullptr;
  try {
    moov = root.GetMoov();
  } catch (const exception_t& e) {
    // Fragments without any movie box: nothing to serve.
    if (e.code() != kOrvxF4VErrNoMovie) throw;
  }
  // Returning here leaves m_records empty, so each later request is refused as out of range.
  if (moov == nullptr || moov->FindChild(box_type::kMvex) == nullptr) return;

  Record group;
  auto empty = [&] { return !group.afra && !group.abst && !group.moof && !group.mdat; };
  auto out_of_order = [](Box* box) {
    ThrowF4VError(kOrvxF4VErrFragmentOrder, {box->Type(), box->Start()});
  };
  for (std::size_t i = 0; Box* box = root.GetChild(i); ++i) {
    switch (box->Type()) {
      case box_type::kAfra:
        if (!empty()) out_of_order(box);
        group.afra = box;
        break;
      case box_type::kAbst:
        if (group.abst || group.moof || group.mdat) out_of_order(box);
        group.abst = box;
        break;
      case box_type::kMoof:
        if (!group.afra || group.moof) out_of_order(box);
        group.moof = box;
        break;
      case box_type::kMdat:
        if (!group.afra || group.mdat) out_of_order(box);
        group.mdat = box;
        break;
      // Other boxes, such as the moov, may stand only between groups, not inside one.
      default:
        if (!empty()) out_of_order(box);
        continue;
    }
    if (group.moof && group.mdat) {
      m_records.push_back(group);
      group = Record();
    }
  }
}

// The outputs are cleared before any check, so a request that raises leaves no block behind.
// `segment` selects nothing unless the global entries are used.
void F4FQueryServicer::GetFragment(std::uint32_t fragment, std::uint32_t segment,
                                   std::uint32_t* length, void** buffer) {
  *length = 0;
  *buffer = nullptr;
  if (fragment == 0) ThrowF4VError(kOrvxF4VErrBadFragmentRequest);
  if (segment == 0) ThrowF4VError(kOrvxF4VErrZeroSegment);
  if (m_index) {
    ServeFromIndex(fragment, segment, length, buffer);
  } else {
    ServeFromRecords(fragment, length, buffer);
  }
}

void F4FQueryServicer::ReadIndex(std::uint64_t offset, void* destination, std::uint32_t length) {
  m_index->Seek(static_cast<std::int64_t>(offset), OrvxF4VStream::kFromBeginning);
  m_index->ReadExact(destination, length);
}

// Local entries are found by position: fragment n is the n-th. With 4-byte offsets an entry has 12
// bytes and its offset follows the first 8, so fragment 3 has its offset at 21 + 2 * 12 + 8 = 53.
void F4FQueryServicer::ServeFromIndex(std::uint32_t fragment, std::uint32_t segment,
                                      std::uint32_t* length, void** buffer) {
  std::uint8_t head[9];
  ReadIndex(kFlagsAt, head, sizeof head);
  const std::uint8_t flags = head[0];
  const std::uint64_t local_count = Big(head + 5, 4);
  if (local_count == 0) {
    if ((flags & kGlobalEntries) == 0) return;
    try {
      ServeFromGlobalEntries(flags, fragment, segment, length, buffer);
    } catch (const exception_t& e) {
      // Any other error, even a short read in the fragments stream, reaches the caller as a bad
      // request. The local path below passes its errors on unchanged.
      if (e.code() == kOrvxF4VErrBadFragmentOffset) throw;
      ThrowF4VError(kOrvxF4VErrBadFragmentRequest);
    }
    return;
  }
  if (fragment > local_count) ThrowF4VError(kOrvxF4VErrBadFragmentRequest);
  const int offset_bytes = (flags & kLongOffsets) ? 8 : 4;
  const std::uint64_t entry = 8 + std::uint64_t(offset_bytes);
  std::uint8_t field[8];
  ReadIndex(kLocalEntriesAt + (fragment - 1) * entry + 8, field,
            static_cast<std::uint32_t>(offset_bytes));
  const std::uint64_t offset = Big(field, offset_bytes);
  if (offset == AllOnes(offset_bytes)) ThrowF4VError(kOrvxF4VErrBadFragmentOffset);
  ReadFragmentAt(offset, length, buffer);
}

void F4FQueryServicer::ServeFromGlobalEntries(std::uint8_t flags, std::uint32_t fragment,
                                              std::uint32_t segment, std::uint32_t* length,
                                              void** buffer) {
  const int id_bytes = (flags & kLongIds) ? 4 : 2;
  const int offset_bytes = (flags & kLongOffsets) ? 8 : 4;
  // 8 bytes, two ids and two offsets: 20 bytes in the short form, 32 with both long flags. Only
  // the first offset is used.
  const std::uint64_t entry = 8 + 2 * std::uint64_t(id_bytes) + 2 * std::uint64_t(offset_bytes);
  // No local entries: the global count follows the local count directly.
  std::uint8_t count_field[4];
  ReadIndex(kLocalEntriesAt, count_field, 4);
  const std::uint64_t count = Big(count_field, 4);
  const std::uint64_t first_at = kLocalEntriesAt + 4;

  std::uint8_t ids[8];
  ReadIndex(first_at + 8, ids, static_cast<std::uint32_t>(2 * id_bytes));
  const std::uint64_t first_fragment = Big(ids + id_bytes, id_bytes);
  if (fragment < first_fragment) ThrowF4VError(kOrvxF4VErrBadFragmentRequest);
  // One entry per fragment, in order, from the first.
  const std::uint64_t index = fragment - first_fragment;
  if (index >= count) ThrowF4VError(kOrvxF4VErrBadFragmentRequest);
  std::uint8_t fields[16];
  ReadIndex(first_at + index * entry + 8, fields,
            static_cast<std::uint32_t>(2 * id_bytes + offset_bytes));
  const std::uint64_t entry_segment = Big(fields, id_bytes);
  const std::uint64_t entry_fragment = Big(fields + id_bytes, id_bytes);
  const std::uint64_t afra_offset = Big(fields + 2 * id_bytes, offset_bytes);
  // The position was computed, so the entry's own ids have to confirm it. A mismatch returns no
  // block instead of raising.
  if (entry_fragment != fragment || entry_segment != segment) return;
  if (afra_offset == AllOnes(offset_bytes)) ThrowF4VError(kOrvxF4VErrBadFragmentOffset);
  ReadFragmentAt(afra_offset, length, buffer);
}

// Follows box headers to measure the fragment, then reads it in one piece. Unlike WalkFragments it
// wants moof before mdat. Boxes of 100, 400 and 1500 bytes from offset 1000 give one read of 2000
// bytes.
void F4FQueryServicer::ReadFragmentAt(std::uint64_t offset, std::uint32_t* length, void** buffer) {
  const std::uint64_t stream_size = m_fragments->GetSize();
  std::uint64_t at = offset;
  std::uint64_t total = 0;
  int step = 0;  // 0: afra next; 1: abst or moof; 2: moof; 3: mdat; 4: done
  while (step < 4) {
    // Comparing the bytes left avoids a sum that could wrap, and testing `at` first keeps the
    // subtraction from going below zero.
    if (at > stream_size || stream_size - at < 8) ThrowF4VError(kOrvxF4VErrShortRead);
    std::uint8_t head[16];
    m_fragments->Seek(static_cast<std::int64_t>(at), OrvxF4VStream::kFromBeginning);
    m_fragments->ReadExact(head, 8);
    std::uint64_t size = Big(head, 4);
    const auto type = static_cast<std::uint32_t>(Big(head + 4, 4));
    std::uint64_t header = 8;
    // A size of 1 means the real one follows as 8 bytes; 0 means the box runs to the end of the
    // stream.
    if (size == 1) {
      m_fragments->ReadExact(head + 8, 8);
      size = Big(head + 8, 8);
      header = 16;
    } else if (size == 0) {
      size = stream_size - at;
    }
    // Also ensures that each pass moves `at` forward.
    if (size < header) ThrowF4VError(kOrvxF4VErrBoxTooShort, {type, at});
    switch (step) {
      case 0:
        if (type != box_type::kAfra) ThrowF4VError(kOrvxF4VErrFragmentOrder, {type, at});
        step = 1;
        break;
      case 1:
        if (type == box_type::kAbst) {
          step = 2;
        } else if (type == box_type::kMoof) {
          step = 3;
        } else {
          ThrowF4VError(kOrvxF4VErrFragmentOrder, {type, at});
        }
        break;
      case 2:
        if (type != box_type::kMoof) ThrowF4VError(kOrvxF4VErrFragmentOrder, {type, at});
        step = 3;
        break;
      default:
        if (type != box_type::kMdat) ThrowF4VError(kOrvxF4VErrFragmentOrder, {type, at});
        step = 4;
        break;
    }
    total = AddLength(total, size);
    at += size;
  }
  // The check in the loop precedes each header, so the end of the last box, the mdat, is tested
  // here.
  if (at > stream_size) ThrowF4VError(kOrvxF4VErrShortRead);
  *buffer = ReadBlock({{offset, total}}, total);
  *length = static_cast<std::uint32_t>(total);
}

// Fragment n is simply record n - 1. The block is put together as afra, abst, moof, mdat, even
// where the mdat came before the moof in the stream.
void F4FQueryServicer::ServeFromRecords(std::uint32_t fragment, std::uint32_t* length,
                                        void** buffer) {
  if (fragment > m_records.size()) ThrowF4VError(kOrvxF4VErrBadFragmentRequest);
  const Record& r = m_records[fragment - 1];
  const std::uint64_t stream_size = m_fragments->GetSize();
  std::vector<Range> ranges;
  std::uint64_t total = 0;
  for (Box* box : {r.afra, r.abst, r.moof, r.mdat}) {
    if (box == nullptr) continue;
    if (box->End() > stream_size) ThrowF4VError(kOrvxF4VErrShortRead, {box->Type(), box->Start()});
    const std::uint64_t size = box->End() - box->Start();
    total = AddLength(total, size);
    ranges.emplace_back(box->Start(), size);
  }
  *buffer = ReadBlock(ranges, total);
  *length = static_cast<std::uint32_t>(total);
}

// The range sizes must add up to `length`, as both callers ensure, because the copy does not check
// the room left.
void* F4FQueryServicer::ReadBlock(const std::vector<Range>& ranges, std::uint64_t length) {
  void* block = AllocateBlock(Allocator(), length);
  try {
    auto* out = static_cast<std::uint8_t*>(block);
    for (const auto& [offset, size] : ranges) {
      m_fragments->Seek(static_cast<std::int64_t>(offset), OrvxF4VStream::kFromBeginning);
      // The cast loses nothing: AddLength has capped each size at 2^31.
      m_fragments->ReadExact(out, static_cast<std::uint32_t>(size));
      out += size;
    }
  } catch (...) {
    FreeBlock(Allocator(), block);
    throw;
  }
  return block;
}

}  // namespace orvx::f4v::impl
