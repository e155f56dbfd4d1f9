#pragma once
// The shape of a constant name list: the pairs a procedure table or a
// per-object method set is bound from, in slot order.

#include <cstdint>
#include <iterator>

struct KLUNamePair {
  const char* method;
  const char* procedure;
};

struct KLUInterfaceNames {
  const char* interface_name;
  const KLUNamePair* pairs;
  uint32_t count;
};

// A per-object method set: the pairs GetMethod is asked for, in slot order.
struct KLUMethodSetNames {
  const KLUNamePair* pairs;
  uint32_t count;
};

#define KLU_INTERFACE_NAMES(name, pairs)                 \
  KLUInterfaceNames {                                    \
    name, pairs, static_cast<uint32_t>(std::size(pairs)) \
  }
#define KLU_METHOD_SET_NAMES(pairs)                \
  KLUMethodSetNames {                              \
    pairs, static_cast<uint32_t>(std::size(pairs)) \
  }
