#pragma once
// Data information: holds exactly one "url " or "dref".

#include "boxes/Box.h"

namespace orvx::f4v::impl {

class DrefBox;

class DinfBox : public Box {
 public:
  DinfBox(const Callbacks& callbacks, OrvxF4VStream* stream);
  DinfBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void AddChild(BoxPtr child) override;
  std::span<const ChildRule> GetChildRules() const override;
  DrefBox* Dref() const { return m_dref; }

 private:
  DrefBox* m_dref = nullptr;
};

}  // namespace orvx::f4v::impl
