#pragma once
// The blend-mode shaders of the SWF back end, in the shader byte code players
// load for blend shaders. Each takes the backdrop as its first image and the
// blended group as its second, both with premultiplied colour.

#include <cstdint>
#include <span>

namespace meetrix::swf {

// The shader of a VoskBlendMode (meetrix/swf/procs.h). Empty for mode 7,
// which has none, and for any value outside 0 to 9. The bytes live as long
// as the process.
std::span<const uint8_t> VoskShader(int32_t mode);

}  // namespace meetrix::swf
