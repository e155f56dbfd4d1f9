#pragma once
// Typed access to children: a box's class follows its type, but a hostile
// file can put any type anywhere, so every downcast is checked.

#include "boxes/Box.h"

namespace orvx::f4v::impl {

template <class T>
T* BoxAs(Box* box) {
  return dynamic_cast<T*>(box);
}
template <class T>
const T* BoxAs(const Box* box) {
  return dynamic_cast<const T*>(box);
}

}  // namespace orvx::f4v::impl
