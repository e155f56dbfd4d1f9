#pragma once
// A reader and interpreter of the shader byte code players load for blend
// shaders and shader filters, for the subset of instructions a blend kernel
// needs. Images are sampled as one pixel each, wherever the coordinate is.
// Throws std::runtime_error on anything it does not understand.

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace meetrix::swf::testing {

using Pixel = std::array<float, 4>;

struct PbjParameter {
  std::string name;
  bool output = false;
  uint8_t type = 0;  // 1 float, 2 float2, 4 float4
  uint16_t reg = 0;
  uint8_t mask = 0;  // x = 8, y = 4, z = 2, w = 1
};

struct PbjTexture {
  std::string name;
  uint8_t index = 0;
  uint8_t channels = 0;
};

class PbjKernel {
 public:
  static PbjKernel Parse(std::span<const uint8_t> bytes);

  // Runs the kernel on one pixel: images[i] is what texture i samples.
  Pixel Run(std::span<const Pixel> images, const std::map<std::string, float>& params = {}) const;

  uint32_t version = 0;
  std::string name;
  std::map<std::string, std::string> metadata;
  std::vector<PbjParameter> parameters;
  std::vector<PbjTexture> textures;

 private:
  struct Instruction {
    uint8_t op;
    uint16_t dst;
    uint8_t dst_mask;
    uint16_t src;
    uint8_t src_size;
    uint8_t swizzle;
    uint8_t texture;
    float value;
  };
  std::vector<Instruction> m_code;
  uint16_t m_registers = 0;
};

}  // namespace meetrix::swf::testing
