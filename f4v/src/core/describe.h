#pragma once
// Small helpers that boxes share when they describe themselves.

#include <cstdio>
#include <string>

#include "core/Inspector.h"
#include "orvx/f4v/OrvxF4V.h"

namespace orvx::f4v::impl {

inline void DescribeDate(Inspector& in, std::string_view name, const OrvxF4VDate& d) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned(d.year),
                unsigned(d.month), unsigned(d.day), unsigned(d.hour), unsigned(d.minute),
                unsigned(d.second));
  in.TextField(name, text);
}

// Reports up to the inspector's limit of entries, each made into text by
// `format(index)` only when it is wanted.
template <class Format>
void DescribeEntries(Inspector& in, std::size_t count, Format format) {
  const std::size_t n = count < in.EntryLimit() ? count : in.EntryLimit();
  for (std::size_t i = 0; i < n; ++i) in.Entry(i, format(i));
}

}  // namespace orvx::f4v::impl
