/*
 * Parses a shader's byte code and runs it for a single pixel, so tests can check what it computes.
 * Parse reads one opcode after another through a bounds-checked cursor, throws on anything it does
 * not support, and records parameters, images, instructions and the number of registers. Run fills
 * zeroed registers from the named parameters, executes the instructions in order and returns the
 * output parameter's register, clamped to 0 to 1. Parse has already checked register and image
 * numbers, so Run indexes with them directly.
 */
#include "pbj_interpreter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace meetrix::swf::testing {
namespace {

// The top bit of a register number marks an integer register, which Parse refuses.
constexpr uint16_t kIntRegister = 0x8000;
// Bounds the register file that Run allocates for each pixel.
constexpr uint16_t kMaxRegisters = 256;

// Every read goes through U8, the one place that checks the end, so a cut shader throws in
// whichever field it stops.
class Cursor {
 public:
  explicit Cursor(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
  bool AtEnd() const { return m_pos == m_bytes.size(); }
  uint8_t U8() {
    if (m_pos >= m_bytes.size()) throw std::runtime_error("shader ends inside an instruction");
    return m_bytes[m_pos++];
  }
  uint16_t U16() {
    // Read in a statement of its own because the operands of | have no fixed order. The bytes 34
    // 12 give 0x1234.
    const uint16_t low = U8();
    return static_cast<uint16_t>(low | (U8() << 8));
  }
  uint32_t U32() {
    const uint32_t low = U16();
    return low | (static_cast<uint32_t>(U16()) << 16);
  }
  // Unlike the integers, floats are stored highest byte first: 3F 80 00 00 is 1.0.
  float BigEndianFloat() {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = (bits << 8) | U8();
    return std::bit_cast<float>(bits);
  }
  std::string CString() {
    std::string out;
    for (uint8_t c = U8(); c != 0; c = U8()) out.push_back(static_cast<char>(c));
    return out;
  }
  std::string Text(size_t length) {
    std::string out;
    for (size_t i = 0; i < length; ++i) out.push_back(static_cast<char>(U8()));
    return out;
  }

 private:
  std::span<const uint8_t> m_bytes;
  size_t m_pos = 0;
};

// Counts the selected components: 0xF gives 4, 0x8 gives 1.
int Components(uint8_t mask) {
  return std::popcount(static_cast<unsigned>(mask & 0xF));
}

}  // namespace

PbjKernel PbjKernel::Parse(std::span<const uint8_t> bytes) {
  PbjKernel kernel;
  Cursor in(bytes);
  auto note_register = [&](uint16_t reg) {
    if (reg & kIntRegister) throw std::runtime_error("integer registers are not supported");
    if (reg >= kMaxRegisters) throw std::runtime_error("register beyond the interpreter's file");
    // Keeps the highest number seen plus one, so using register 5 makes room for six.
    kernel.m_registers = std::max<uint16_t>(kernel.m_registers, static_cast<uint16_t>(reg + 1));
  };
  while (!in.AtEnd()) {
    const uint8_t op = in.U8();
    switch (op) {
      case 0xA5:
        kernel.version = in.U32();
        break;
      case 0xA4:
        kernel.name = in.Text(in.U16());
        break;
      case 0xA0: {
        if (in.U8() != 0x0C) throw std::runtime_error("kernel metadata other than text");
        // The key needs its own statement: in a single assignment the right side is evaluated
        // first, and the value would be read as the key.
        std::string key = in.CString();
        kernel.metadata[key] = in.CString();
        break;
      }
      case 0xA1: {
        PbjParameter param;
        const uint8_t qualifier = in.U8();
        if (qualifier != 1 && qualifier != 2) throw std::runtime_error("bad parameter qualifier");
        param.output = qualifier == 2;
        param.type = in.U8();
        param.reg = in.U16();
        param.mask = in.U8();
        param.name = in.CString();
        note_register(param.reg);
        // Types 1, 2 and 4 have that many components, and the mask must select as many: type 2
        // fits mask 0xC, but not 0x8.
        const int wanted = param.type == 1 ? 1 : param.type == 2 ? 2 : param.type == 4 ? 4 : -1;
        if (wanted < 0 || param.mask > 0xF || Components(param.mask) != wanted) {
          throw std::runtime_error("parameter " + param.name + ": type and mask disagree");
        }
        kernel.parameters.push_back(param);
        break;
      }
      case 0xA3: {
        PbjTexture texture;
        texture.index = in.U8();
        texture.channels = in.U8();
        texture.name = in.CString();
        // Indexes must run 0, 1, 2 in order of declaration, so that an index also finds the
        // matching image in Run.
        if (texture.index != kernel.textures.size())
          throw std::runtime_error("texture out of order");
        kernel.textures.push_back(texture);
        break;
      }
      case 0x32: {
        // Braces evaluate their values from left to right, so the register is read at its place in
        // the byte stream.
        Instruction ins{op, in.U16(), 0, 0, 0, 0, 0, 0};
        const uint8_t mask = in.U8();
        ins.dst_mask = mask >> 4;
        if ((mask & 0xF) != 0 || Components(ins.dst_mask) != 1) {
          throw std::runtime_error("a constant load writes one component");
        }
        ins.value = in.BigEndianFloat();
        note_register(ins.dst);
        kernel.m_code.push_back(ins);
        break;
      }
      case 0x01:
      case 0x02:
      case 0x03:
      case 0x04:
      case 0x05:
      case 0x09:
      case 0x0A:
      case 0x16:
      case 0x18:
      case 0x1A:
      case 0x1D:
      case 0x30: {
        Instruction ins{op, in.U16(), 0, 0, 0, 0, 0, 0};
        const uint8_t mask = in.U8();
        // The high four bits select the destination components, the low two hold the source size
        // minus one: 0xF3 writes four components from four.
        ins.dst_mask = mask >> 4;
        ins.src_size = static_cast<uint8_t>((mask & 3) + 1);
        if (mask & 0x0C) throw std::runtime_error("matrix operands are not supported");
        ins.src = in.U16();
        ins.swizzle = in.U8();
        ins.texture = in.U8();
        note_register(ins.dst);
        note_register(ins.src);
        if (op == 0x30) {
          // Counts only the images declared so far, so a declaration has to come before its first
          // use.
          if (ins.src_size != 2 || ins.texture >= kernel.textures.size()) {
            throw std::runtime_error("sample needs a float2 coordinate and a declared image");
          }
        } else {
          if (ins.texture != 0) throw std::runtime_error("non-zero padding byte");
          if (Components(ins.dst_mask) != ins.src_size) {
            throw std::runtime_error("source and destination sizes differ");
          }
        }
        kernel.m_code.push_back(ins);
        break;
      }
      default:
        throw std::runtime_error("unsupported opcode " + std::to_string(op));
    }
  }
  return kernel;
}

Pixel PbjKernel::Run(std::span<const Pixel> images,
                     const std::map<std::string, float>& params) const {
  if (images.size() != textures.size()) throw std::runtime_error("one image per texture");
  // A parameter that the caller leaves out therefore reads as 0.
  std::vector<Pixel> regs(m_registers, Pixel{0, 0, 0, 0});
  const PbjParameter* output = nullptr;
  for (const PbjParameter& param : parameters) {
    if (param.output) {
      output = &param;
    } else if (auto it = params.find(param.name); it != params.end()) {
      for (int c = 0; c < 4; ++c) {
        // Bit 8 stands for the first component and bit 1 for the fourth. A parameter with several
        // components gets the same value in each.
        if (param.mask & (8 >> c)) regs[param.reg][c] = it->second;
      }
    }
  }
  if (output == nullptr) throw std::runtime_error("kernel without a result");

  for (const Instruction& ins : m_code) {
    // A copy, so an instruction that reads and writes the same register still sees the old values
    // in each component.
    Pixel src{};
    if (ins.op == 0x32) {
      src.fill(ins.value);
    } else if (ins.op == 0x30) {
      // Each image is a single pixel here, so the coordinate has no influence.
      src = images[ins.texture];
    } else {
      // The swizzle holds two bits per component, first component highest: 0x1B picks 0, 1, 2, 3.
      for (int i = 0; i < ins.src_size; ++i)
        src[i] = regs[ins.src][(ins.swizzle >> (6 - 2 * i)) & 3];
    }
    Pixel& dst = regs[ins.dst];
    int next = 0;  // operands pair in order: the k-th written component takes src[k]
    for (int c = 0; c < 4; ++c) {
      if (!(ins.dst_mask & (8 >> c))) continue;
      // With destination mask 0x5, components 1 and 3 take src[0] and src[1]. A sample instead
      // keeps the component's own position, and a constant uses its one value.
      const float s =
          (ins.op == 0x30 || ins.op == 0x32) ? src[ins.op == 0x30 ? c : 0] : src[next++];
      float& d = dst[c];
      switch (ins.op) {
        case 0x01:
          d = d + s;
          break;
        case 0x02:
          d = d - s;
          break;
        case 0x03:
          d = d * s;
          break;
        case 0x04:
          d = 1.0f / s;
          break;
        case 0x05:
          d = d / s;
          break;
        case 0x09:
          d = std::min(d, s);
          break;
        case 0x0A:
          d = std::max(d, s);
          break;
        case 0x16:
          d = std::sqrt(s);
          break;
        case 0x18:
          d = std::fabs(s);
          break;
        case 0x1A:
          d = std::floor(s);
          break;
        default:
          d = s;  // mov, constant load, sample
      }
    }
  }
  Pixel out = regs[output->reg];
  for (float& v : out) v = std::clamp(v, 0.0f, 1.0f);  // players store the result as 8-bit values
  return out;
}

}  // namespace meetrix::swf::testing
