#pragma once
// Movie fragment random access; gains its closing mfro when first written.

#include "boxes/Box.h"

namespace orvx::f4v::impl {

class MfroBox;

class MfraBox : public Box {
 public:
  MfraBox(const Callbacks& callbacks, OrvxF4VStream* stream);

  void AddChild(BoxPtr child) override;
  std::span<const ChildRule> GetChildRules() const override;
  void WriteBody() override;

 private:
  MfroBox* m_mfro = nullptr;
};

}  // namespace orvx::f4v::impl
