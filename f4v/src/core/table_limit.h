#pragma once
// The one limit on table sizes: no table holds more than kMaxTableEntries
// entries, whether a file declares them or a writer reserves room for them.

#include <cstdint>

#include "orvx/f4v/OrvxF4V.h"
#include "orvx/f4v/exception.h"

namespace orvx::f4v::impl {

inline constexpr std::uint64_t kMaxTableEntries = 100000000;

// What a table over the limit answers. Callers of the flat interface tell
// them apart: sample sizes, sync samples, chunk offsets and descriptions
// answer 31; edit lists, timing and dependency tables and handler names 9.
enum class TableLimit : std::int32_t {
  kCount = kOrvxF4VErrCountTooLarge,
  kSampleTable = kOrvxF4VErrTableTooLarge,
};

inline void CheckTableEntries(std::uint64_t entries, TableLimit limit, const ErrorSite& site = {}) {
  if (entries > kMaxTableEntries) ThrowF4VError(static_cast<std::int32_t>(limit), site);
}

}  // namespace orvx::f4v::impl
