/*
 * Lets a box that is already laid out gain children by trading space with a reserve box.
 * SetReserve installs the reserve, and each InsertEntry puts the entry at its start and shrinks it
 * by the entry's size.
 */
#include "boxes/VariableSizeBox.h"

#include "boxes/SkipBox.h"
#include "orvx/f4v/exception.h"

namespace orvx::f4v::impl {

void VariableSizeBox::SetReserve(std::unique_ptr<SkipBox> reserve, bool grow) {
  // Taken before the move below, which leaves the unique_ptr empty.
  m_reserve = reserve.get();
  if (grow) {
    AddChild(std::move(reserve));
  } else {
    AppendChildRaw(std::move(reserve));
  }
}

void VariableSizeBox::InsertEntry(BoxPtr entry) {
  if (m_reserve == nullptr || m_reserve->GetTotalSize() < entry->GetTotalSize()) {
    ThrowF4VError(kOrvxF4VErrSampleDescriptionsFull, {Type(), Start()});
  }
  // This local owns the reserve while m_reserve still points to it, so the calls below stay valid.
  BoxPtr reserve = TakeLastChild();
  const std::uint64_t n = entry->GetTotalSize();
  entry->SetPosition(m_reserve->Start());
  AppendChildRaw(std::move(entry));
  m_reserve->Shrink(n);
  // A box needs 8 bytes for its size and type; a 100-byte reserve that gives up 95 leaves 5, too
  // few for one.
  if (m_reserve->GetTotalSize() < 8) {
    m_reserve = nullptr;  // the few bytes left stay zero inside the box
  } else {
    AppendChildRaw(std::move(reserve));
  }
}

}  // namespace orvx::f4v::impl
