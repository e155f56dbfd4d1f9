#pragma once
// Track references; the library uses only its "hint" list.

#include "boxes/Box.h"

namespace orvx::f4v::impl {

class HintBox;

class TrefBox : public Box {
 public:
  TrefBox(const Callbacks& callbacks, OrvxF4VStream* stream, const std::uint32_t* ids,
          std::uint32_t count);
  TrefBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void AddChild(BoxPtr child) override;
  HintBox* Hint() const { return m_hint; }

 private:
  HintBox* m_hint = nullptr;
};

}  // namespace orvx::f4v::impl
