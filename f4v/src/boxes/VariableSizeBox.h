#pragma once
// A full box written early that can still take entries: a reserved skip box,
// always its last child, gives up its room to each inserted entry, so nothing
// behind the box has to move.

#include "boxes/FullBox.h"

namespace orvx::f4v::impl {

class SkipBox;

class VariableSizeBox : public FullBox {
 public:
  using FullBox::FullBox;

  // Places the entry where the reserve starts; the box's total size stays.
  // The owner makes sure the reserve can hold the entry.
  virtual void InsertEntry(BoxPtr entry);

 protected:
  // Takes over the skip box as the reserve and appends it as the last child.
  void SetReserve(std::unique_ptr<SkipBox> reserve, bool grow);
  SkipBox* Reserve() const { return m_reserve; }

 private:
  SkipBox* m_reserve = nullptr;  // owned through the children
};

}  // namespace orvx::f4v::impl
