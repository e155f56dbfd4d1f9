// The shader data GetVosk hands out: the blend-mode shaders built with the
// back end.

#include "internal.h"
#include "meetrix/swf/shaders.h"

namespace orvx {

std::vector<uint8_t> VoskShader(int32_t mode) {
  const std::span<const uint8_t> shader = meetrix::swf::VoskShader(mode);
  return {shader.begin(), shader.end()};
}

}  // namespace orvx
