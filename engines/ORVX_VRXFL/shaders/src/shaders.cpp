/*
 * Finds a blend mode's shader bytes in a fixed table of ten, where a shader's position is its mode
 * number.
 */
#include "meetrix/swf/shaders.h"

#include <array>

namespace meetrix::swf {
namespace {
#include "shader_kernels.inc"

// Indexed by VoskBlendMode.
const std::array<std::span<const uint8_t>, 10> kShaders = {
    kColor,      kColorBurn,  kColorDodge,     kExclusion,
    kHue,        kLuminosity, kLuminosityMask, std::span<const uint8_t>(),
    kSaturation, kSoftLight};

}  // namespace

std::span<const uint8_t> VoskShader(int32_t mode) {
  // Tested while still signed; cast first, -1 would become a huge index.
  if (mode < 0 || mode >= static_cast<int32_t>(kShaders.size())) return {};
  return kShaders[static_cast<size_t>(mode)];
}

}  // namespace meetrix::swf
