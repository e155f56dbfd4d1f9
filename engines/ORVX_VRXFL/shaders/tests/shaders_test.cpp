// Each blend-mode shader, run by an interpreter of the byte code, matches the
// PDF blend formulas on a table of backdrop and source pixels.
#include "meetrix/swf/shaders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "pbj_interpreter.h"
#include "pdf_blend.h"

namespace meetrix::swf {
namespace {

using testing::BlendCase;
using testing::BlendFunction;
using testing::kBlends;
using testing::kModeNames;
using testing::PbjKernel;
using testing::Pixel;
using testing::Rgb;

// An 8-bit premultiplied pixel, as the player hands it over.
using testing::Unpremultiplied;

// A colour not yet multiplied by its alpha; Premultiplied turns it into what a kernel samples.
struct Sample {
  Rgb colour;
  double alpha;
};
Pixel Premultiplied(const Sample& s) {
  Pixel p{};
  // Alpha is rounded first and the colour is multiplied by the rounded value, so no channel can
  // exceed alpha. Alpha 0.5 becomes 128/255, and a channel of 0.5 then becomes 64/255.
  const double a = std::round(s.alpha * 255) / 255;
  for (int i = 0; i < 3; ++i) p[i] = static_cast<float>(std::round(s.colour[i] * a * 255) / 255);
  p[3] = static_cast<float>(a);
  return p;
}

std::vector<Rgb> Colours() {
  return {{0, 0, 0},         {1, 1, 1},       {0.5, 0.5, 0.5},   {1, 0, 0},
          {0, 1, 0},         {0, 0, 1},       {0.2, 0.6, 0.9},   {0.9, 0.3, 0.1},
          {0.25, 0.75, 0.5}, {0.1, 0.1, 0.8}, {0.95, 0.9, 0.05}, {0.4, 0.45, 0.42}};
}
// Backdrop alpha, then source alpha. The zeros exercise the branch of Unpremultiplied that avoids
// dividing by alpha.
const double kAlphas[][2] = {{1, 1}, {1, 0.5}, {0.4, 1}, {0.6, 0.3}, {0, 1}, {1, 0}, {0, 0}};

// One 8-bit step, plus a little for float arithmetic.
constexpr float kTolerance = 1.0f / 255 + 1e-5f;

std::string Describe(const Pixel& p) {
  return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) +
         ", " + std::to_string(p[3]) + ")";
}

TEST(VoskShaderTest, EveryModeButNoneHasAShader) {
  // Runs one past each end of the range, so that out-of-range modes are shown to give empty code
  // too.
  for (int32_t mode = -1; mode <= 10; ++mode) {
    const bool has_shader = mode >= 0 && mode <= 9 && mode != 7;
    EXPECT_EQ(!VoskShader(mode).empty(), has_shader) << mode;
  }
}

TEST(VoskShaderTest, DeclaresTheBlendShaderInterface) {
  for (int32_t mode = 0; mode <= 9; ++mode) {
    if (mode == 7) continue;
    SCOPED_TRACE(kModeNames[mode]);
    const PbjKernel kernel = PbjKernel::Parse(VoskShader(mode));
    EXPECT_EQ(kernel.version, 1u);
    EXPECT_EQ(kernel.name, kModeNames[mode]);
    EXPECT_TRUE(kernel.metadata.contains("namespace"));
    EXPECT_TRUE(kernel.metadata.contains("vendor"));
    // Players hand a blend shader the backdrop and then the group, and read
    // one four-channel result.
    ASSERT_EQ(kernel.textures.size(), 2u);
    for (const auto& texture : kernel.textures) EXPECT_EQ(texture.channels, 4);
    int outputs = 0;
    bool coordinate = false;
    for (const auto& param : kernel.parameters) {
      // Adds the bool as 0 or 1, so the sum is the number of output parameters.
      outputs += param.output;
      if (param.output) {
        EXPECT_EQ(param.type, 4);
      }
      // The coordinate has to be an input of type float2; an output or another type under this
      // name leaves the flag false.
      if (param.name == "_OutCoord") coordinate = !param.output && param.type == 2;
    }
    EXPECT_EQ(outputs, 1);
    EXPECT_TRUE(coordinate);
  }
}

TEST(VoskShaderTest, BlendsMatchThePdfFormulas) {
  for (const BlendCase& blend : kBlends) {
    SCOPED_TRACE(kModeNames[blend.mode]);
    const PbjKernel kernel = PbjKernel::Parse(VoskShader(blend.mode));
    // Proves the loops ran: 7 alpha pairs with 12 backdrops and 12 sources make 1008 pairs a mode,
    // while an empty table would otherwise pass unnoticed.
    int checked = 0;
    for (const auto& alphas : kAlphas) {
      for (const Rgb& backdrop : Colours()) {
        for (const Rgb& source : Colours()) {
          const Pixel images[] = {Premultiplied({backdrop, alphas[0]}),
                                  Premultiplied({source, alphas[1]})};
          // The expected value is computed from the already rounded pixels, so the 8-bit rounding
          // of the inputs is the same on both sides.
          const Pixel expected = testing::Composite(images[0], images[1], blend.blend);
          const Pixel got = kernel.Run(images);
          for (int c = 0; c < 4; ++c) {
            // An ASSERT leaves the whole test at the first mismatch, so the modes after it are not
            // run.
            ASSERT_NEAR(got[c], expected[c], kTolerance)
                << "channel " << c << " backdrop " << Describe(images[0]) << " source "
                << Describe(images[1]) << " got " << Describe(got);
          }
          ++checked;
        }
      }
    }
    EXPECT_GT(checked, 0);
  }
}

TEST(VoskShaderTest, LuminosityMaskKeepsTheMaskedShareOfTheBackdrop) {
  // Mode 6 has no entry in kBlends, because its result is a scaled backdrop instead of a mix of
  // two colours.
  const PbjKernel kernel = PbjKernel::Parse(VoskShader(6));
  // mode: 0 plain, 1 inverted, 2 clipped to the mask's coverage, 3 both.
  struct Case {
    const char* name;
    Sample mask;
    float mode;
    double kept;  // share of the backdrop left
  };
  // The weights are those of Lum, giving 0.06 + 0.354 + 0.099 = 0.513.
  const double grey = 0.3 * 0.2 + 0.59 * 0.6 + 0.11 * 0.9;
  const Case cases[] = {
      {"white mask keeps all", {{1, 1, 1}, 1}, 0, 1},
      {"black mask keeps none", {{0, 0, 0}, 1}, 0, 0},
      {"coloured mask keeps its luminosity", {{0.2, 0.6, 0.9}, 1}, 0, grey},
      {"inverted", {{0.2, 0.6, 0.9}, 1}, 1, 1 - grey},
      {"outside the mask is black", {{1, 1, 1}, 0}, 0, 0},
      {"inverted outside the mask keeps all", {{1, 1, 1}, 0}, 1, 1},
      {"clipped inside", {{0.2, 0.6, 0.9}, 1}, 2, grey},
      {"inverted and clipped inside", {{0.2, 0.6, 0.9}, 1}, 3, 1 - grey},
      {"inverted and clipped outside keeps none", {{1, 1, 1}, 0}, 3, 0},
      {"half-covered white mask", {{1, 1, 1}, 0.5}, 0, 0.5},
  };
  // The translucent backdrop shows that alpha is scaled along with the colour: at a share of 0.5,
  // an alpha of 0.6 has to come out as 0.3.
  const Sample backdrops[] = {{{0.8, 0.4, 0.2}, 1}, {{0.1, 0.9, 0.5}, 0.6}};
  for (const Case& c : cases) {
    for (const Sample& backdrop : backdrops) {
      SCOPED_TRACE(c.name);
      const Pixel images[] = {Premultiplied(backdrop), Premultiplied(c.mask)};
      const Pixel got = kernel.Run(images, {{"mode", c.mode}});
      // The mask's own 8-bit rounding moves the share by up to one step.
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], images[0][i] * c.kept, kTolerance) << i;
    }
  }
}

}  // namespace
}  // namespace meetrix::swf
