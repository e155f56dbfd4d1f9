#pragma once
// Finds the run or entry that covers a sample number, chunk number or time in
// a table sorted ascending by key.

#include <cstddef>

namespace orvx::f4v::impl {

// The index of the last entry whose key is not above v, or 0 when v is below
// every key (and also when the table is empty). Never reads outside the table.
template <class Table, class KeyOf, class Value>
std::size_t FloorSearch(const Table& table, std::size_t n, KeyOf key_of, Value v) {
  if (n == 0) return 0;
  if (!(v < key_of(table[n - 1]))) return n - 1;
  std::size_t base = 0;
  std::size_t k = n - 1;  // candidates after base
  while (k > 0) {
    const std::size_t step = (k + 1) / 2;
    if (v < key_of(table[base + step])) {
      k = step - 1;
    } else {
      base += step;
      k -= step;
    }
  }
  return base;
}

}  // namespace orvx::f4v::impl
