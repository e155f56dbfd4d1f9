#pragma once
// PDF functions (sampled, exponential, stitching, PostScript calculator)
// built from their dictionary entries and evaluated by the PDF reader's own
// function code, so a function answers here what it answers on a page.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "meetrix/engine/pdf.h"

namespace meetrix::engine {

inline constexpr int32_t kMaxFunctionInputs = 32;
inline constexpr int32_t kMaxFunctionOutputs = 32;
inline constexpr size_t kMaxFunctionSamples = size_t{1} << 24;
inline constexpr int32_t kMaxFunctionDepth = 16;
inline constexpr size_t kMaxFunctionProgram = size_t{1} << 20;

// The entries of one function dictionary. Empty vectors are absent entries.
struct FunctionDesc {
  int32_t type = 0;  // 0, 2, 3 or 4
  int32_t inputs = 0;
  int32_t outputs = 0;
  std::vector<float> domain;  // 2 * inputs
  std::vector<float> range;   // 2 * outputs; required for types 0 and 4
  // Type 0.
  std::vector<int32_t> size;
  int32_t bits_per_sample = 8;
  std::vector<float> encode;  // also type 3's
  std::vector<float> decode;
  std::vector<uint8_t> samples;
  // Type 2.
  std::vector<float> c0, c1;
  float exponent = 1;
  // Type 3.
  std::vector<std::shared_ptr<const FunctionDesc>> functions;
  std::vector<float> bounds;
  // Type 4, braces included.
  std::string program;
};

// Raises kBadParameter for entries the reader refuses or that pass the
// bounds above, kNoMemory when out of memory. Evaluation is thread-safe.
class MEETRIX_ENGINE_API Function {
 public:
  explicit Function(std::shared_ptr<const FunctionDesc> desc);
  Function(const Function&) = delete;
  Function& operator=(const Function&) = delete;
  ~Function();

  const FunctionDesc& Desc() const { return *m_desc; }
  // Inputs() values in, Outputs() values out (clipped to the range).
  void Evaluate(const float* in, float* out) const;

 private:
  struct Impl;
  std::shared_ptr<const FunctionDesc> m_desc;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace meetrix::engine
