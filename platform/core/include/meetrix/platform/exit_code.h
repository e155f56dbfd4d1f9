#pragma once
// A process exit status holds only the low 8 bits of a code. A failure whose
// low byte is 0 would read as success, so it becomes 1.

#include <cstdint>

namespace meetrix::platform {

int ToExitStatus(std::int64_t code);

}  // namespace meetrix::platform
