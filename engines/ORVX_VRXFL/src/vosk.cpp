// The shader data GetVosk hands out. The back end holds none yet: every mode
// answers "no data", and pages keep to the blend modes players have.

#include "internal.h"

namespace orvx {

std::vector<uint8_t> VoskShader(int32_t /*mode*/) {
  return {};
}

}  // namespace orvx
