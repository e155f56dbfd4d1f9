#pragma once
// Edit container; forwards to its edit list.

#include "boxes/Box.h"

namespace orvx::f4v::impl {

class ElstBox;

class EdtsBox : public Box {
 public:
  // Holds an edit list with room for 2n + 1 entries.
  EdtsBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t n);
  EdtsBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void AddChild(BoxPtr child) override;
  ElstBox* Elst() const { return m_elst; }

 private:
  ElstBox* m_elst = nullptr;
};

}  // namespace orvx::f4v::impl
