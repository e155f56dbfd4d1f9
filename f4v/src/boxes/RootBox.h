#pragma once
// The top level of a document, read lazily: the next top-level box is read
// only when somebody asks for a child the root does not hold yet. The movie
// box is found ahead of any fragment, since fragments need it to be parsed.

#include <memory>

#include "boxes/Box.h"
#include "boxes/BoxIterator.h"

namespace orvx::f4v::impl {

class MoovBox;
class MvhdBox;
class MvexBox;
class TrafBox;
class XMPDataBox;

class RootBox : public Box {
 public:
  RootBox(const Callbacks& callbacks, OrvxF4VStream& stream);
  ~RootBox() override;

  void AddChild(BoxPtr child) override;
  // Reads on until the root holds the child or the file ends (then null).
  Box* GetChild(std::size_t index) override;

  // Reads, makes, parses and adds the next top-level box; null at the end.
  Box* ReadNextBox();
  MoovBox* GetMoov();
  // The movie box if it is already known; never reads.
  MoovBox* KnownMoov() const { return m_moov; }
  // The movie box must be known.
  MvhdBox* GetMovieHeader();
  MvexBox* GetMovieExtends();
  XMPDataBox* GetXMPBox();
  Box* FindFirstChild(std::uint32_t type);
  // Among the fragments read so far.
  TrafBox* FindTrafFromEnd(std::uint32_t track_id);
  // An iterator at the fragment that covers `time` for the track, reading
  // further as needed; empty when the file ends first.
  BoxIteratorByType FindMoofForTrack(std::uint64_t time, std::uint32_t track_id);

 private:
  MoovBox* m_moov = nullptr;
  std::unique_ptr<Box> m_moov_ahead;  // found ahead, not yet reached in file order
  XMPDataBox* m_xmp = nullptr;
  bool m_no_xmp = false;
  bool m_at_end = false;
  std::size_t m_boxes_read = 0;
};

}  // namespace orvx::f4v::impl
