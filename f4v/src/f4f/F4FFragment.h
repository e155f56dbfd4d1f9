#pragma once
// One fragment of an F4F presentation as boxes: "afra", an optional "abst",
// "moof" and "mdat". Made by the F4F writer or parsed from bytes; either way
// it owns its boxes and depends on nothing it came from.

#include <cstdint>
#include <memory>
#include <vector>

#include "boxes/Box.h"
#include "orvx/f4v/base.h"

namespace orvx::f4v::impl {

class OrvxF4VStream;

// One box of a fragment. A parsed box also keeps its bytes as they were
// read, header included: copies reproduce them exactly, whatever the box
// model would write for the parsed fields.
class FragmentPart {
 public:
  explicit FragmentPart(const OrvxF4VAllocatorCallBacks& callbacks)
      : m_raw(CallbackAllocator<std::uint8_t>(callbacks)) {}

  Box* Get() const { return m_box.get(); }
  bool Present() const { return m_box != nullptr; }
  // A box the writer made; it no longer writes to the writer's stream.
  void Take(std::unique_ptr<Box> box);
  // The box read from `stream`, with its bytes from start to end.
  void TakeParsed(std::unique_ptr<Box> box, OrvxF4VStream& stream);

  // The bytes a copy writes; 0 without a box.
  std::uint64_t Length() const;
  // Writes the box at `destination`, which holds Length() bytes.
  void CopyTo(std::uint8_t* destination);
  std::vector<std::uint8_t, CallbackAllocator<std::uint8_t>>& Raw() { return m_raw; }
  bool IsParsed() const { return m_parsed; }

 private:
  std::unique_ptr<Box> m_box;
  std::vector<std::uint8_t, CallbackAllocator<std::uint8_t>> m_raw;
  bool m_parsed = false;
};

class F4VFragment : public F4VBase {
 public:
  explicit F4VFragment(const OrvxF4VAllocatorCallBacks& callbacks)
      : F4VBase(&callbacks), m_moof(Allocator()), m_mdat(Allocator()) {}

  FragmentPart& Moof() { return m_moof; }
  FragmentPart& Mdat() { return m_mdat; }

 protected:
  FragmentPart m_moof;
  FragmentPart m_mdat;
};

class F4FFragment : public F4VFragment {
 public:
  explicit F4FFragment(const OrvxF4VAllocatorCallBacks& callbacks)
      : F4VFragment(callbacks), m_afra(Allocator()), m_abst(Allocator()) {}

  FragmentPart& Afra() { return m_afra; }
  FragmentPart& Abst() { return m_abst; }

  // Reads one fragment from the stream's position: boxes before the first
  // "afra" are skipped; then "abst" (optional), "moof" and "mdat" must
  // follow in that order (missing: 50, another type: 49).
  void Parse(OrvxF4VStream& stream);

  // Sum of the lengths of the boxes present; above 4 GiB raises 9.
  std::uint32_t GetLength() const;
  // "afra", "abst", "moof", "mdat", those present, one after the other.
  void CopyFragment(void* destination);
  std::uint32_t GetAbstLength() const;
  void CopyAbst(void* destination);
  std::uint32_t GetMdatLength() const;
  void CopyMdat(void* destination);
  // Points every track fragment's base data offset at the "mdat" of this
  // fragment stored at `base`.
  void SetBaseOffset(std::uint64_t base);

 private:
  FragmentPart m_afra;
  FragmentPart m_abst;
};

}  // namespace orvx::f4v::impl
