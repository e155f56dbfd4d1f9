/*
 * Reduces a 64-bit code to its low byte, giving 1 for nonzero multiples of 256.
 */
#include "meetrix/platform/exit_code.h"

namespace meetrix::platform {

int ToExitStatus(std::int64_t code) {
  const int status = static_cast<int>(static_cast<std::uint64_t>(code) & 0xFF);
  return (status == 0 && code != 0) ? 1 : status;
}

}  // namespace meetrix::platform
