/*
 * Walks a box's children by index and asks GetChild again at each step, so a box that reads its
 * children on demand can supply them as the walk advances. Next moves the index and calls the
 * virtual Fetch, which the by-type classes override to move on to the next match. A null current
 * child marks the end.
 */
#include "boxes/BoxIterator.h"

#include "boxes/Box.h"

namespace orvx::f4v::impl {

BoxIterator::BoxIterator(Box* box) : m_box(box) {
  // Calls GetChild directly because a derived Fetch is not yet reachable while the base is being
  // constructed.
  m_current = box != nullptr ? box->GetChild(0) : nullptr;
}

Box* BoxIterator::Fetch() {
  return m_box != nullptr ? m_box->GetChild(m_index) : nullptr;
}

Box* BoxIterator::Next() {
  ++m_index;
  m_current = Fetch();
  return m_current;
}

BoxIteratorByType::BoxIteratorByType() : BoxIterator(nullptr), m_type(-1) {}

BoxIteratorByType::BoxIteratorByType(const BoxIterator& from, std::int64_t type)
    : BoxIterator(from), m_type(type) {
  // Starts at the other iterator's index, so its current child is kept if the type matches.
  m_current = Fetch();
}

BoxIteratorByType::BoxIteratorByType(Box* box, std::size_t index, std::int64_t type)
    : BoxIterator(box), m_type(type) {
  m_index = index;
  m_current = Fetch();
}

Box* BoxIteratorByType::Fetch() {
  if (m_box == nullptr) return nullptr;
  for (;;) {
    Box* child = m_box->GetChild(m_index);
    // A negative type accepts any child. The 64-bit m_type keeps -1 apart from all 32-bit box
    // types.
    if (child == nullptr || m_type < 0 || child->Type() == static_cast<std::uint32_t>(m_type)) {
      return child;
    }
    ++m_index;
  }
}

ReverseBoxIterator::ReverseBoxIterator(Box* box)
    : m_box(box),
      m_index(box != nullptr ? static_cast<std::ptrdiff_t>(box->ChildCount()) - 1 : -1) {
  // ChildCount covers just the children held at this moment; ones added later are not visited.
  m_current = ReverseBoxIterator::Fetch();
}

Box* ReverseBoxIterator::Fetch() {
  if (m_box == nullptr || m_index < 0) return nullptr;
  return m_box->GetChild(static_cast<std::size_t>(m_index));
}

Box* ReverseBoxIterator::Next() {
  // Stops at -1, so further calls keep returning null.
  if (m_index >= 0) --m_index;
  m_current = Fetch();
  return m_current;
}

ReverseBoxIteratorByType::ReverseBoxIteratorByType(const ReverseBoxIterator& from,
                                                   std::uint32_t type)
    : ReverseBoxIterator(from), m_type(type) {
  m_current = Fetch();
}

Box* ReverseBoxIteratorByType::Fetch() {
  if (m_box == nullptr) return nullptr;
  while (m_index >= 0) {
    Box* child = m_box->GetChild(static_cast<std::size_t>(m_index));
    if (child != nullptr && child->Type() == m_type) return child;
    --m_index;
  }
  return nullptr;
}

}  // namespace orvx::f4v::impl
