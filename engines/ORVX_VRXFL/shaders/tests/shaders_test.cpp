// Each blend-mode shader, run by an interpreter of the byte code, matches the
// PDF blend formulas on a table of backdrop and source pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "meetrix/swf/shaders.h"
#include "pbj_interpreter.h"

namespace meetrix::swf {
namespace {

using testing::PbjKernel;
using testing::Pixel;

using Rgb = std::array<double, 3>;
using BlendFunction = std::function<Rgb(const Rgb& cb, const Rgb& cs)>;

const char* const kModeNames[] = {"Color",      "ColorBurn",  "ColorDodge",     "Exclusion",
                                  "Hue",        "Luminosity", "LuminosityMask", nullptr,
                                  "Saturation", "SoftLight"};

// The blend functions as the PDF reference writes them, branches and all.
Rgb Separable(const Rgb& cb, const Rgb& cs, double (*f)(double, double)) {
  return {f(cb[0], cs[0]), f(cb[1], cs[1]), f(cb[2], cs[2])};
}
double ColorDodge(double cb, double cs) {
  if (cb == 0) return 0;
  if (cb >= 1 - cs) return 1;
  return cb / (1 - cs);
}
double ColorBurn(double cb, double cs) {
  if (cb == 1) return 1;
  if (1 - cb >= cs) return 0;
  return 1 - (1 - cb) / cs;
}
double Exclusion(double cb, double cs) { return cb + cs - 2 * cb * cs; }
double SoftLight(double cb, double cs) {
  if (cs <= 0.5) return cb - (1 - 2 * cs) * cb * (1 - cb);
  const double d = cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
  return cb + (2 * cs - 1) * (d - cb);
}
double Lum(const Rgb& c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }
Rgb ClipColor(Rgb c) {
  const double l = Lum(c);
  const double n = std::min({c[0], c[1], c[2]});
  const double x = std::max({c[0], c[1], c[2]});
  if (n < 0) {
    for (double& v : c) v = l + (v - l) * l / (l - n);
  }
  if (x > 1) {
    for (double& v : c) v = l + (v - l) * (1 - l) / (x - l);
  }
  return c;
}
Rgb SetLum(Rgb c, double l) {
  const double d = l - Lum(c);
  for (double& v : c) v += d;
  return ClipColor(c);
}
double Sat(const Rgb& c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }
Rgb SetSat(const Rgb& c, double s) {
  const double lo = std::min({c[0], c[1], c[2]});
  const double hi = std::max({c[0], c[1], c[2]});
  Rgb out{};
  for (int i = 0; i < 3; ++i) out[i] = hi > lo ? (c[i] - lo) * s / (hi - lo) : 0;
  return out;
}

struct BlendCase {
  int32_t mode;
  BlendFunction blend;
};

const BlendCase kBlends[] = {
    {0, [](const Rgb& cb, const Rgb& cs) { return SetLum(cs, Lum(cb)); }},
    {1, [](const Rgb& cb, const Rgb& cs) { return Separable(cb, cs, ColorBurn); }},
    {2, [](const Rgb& cb, const Rgb& cs) { return Separable(cb, cs, ColorDodge); }},
    {3, [](const Rgb& cb, const Rgb& cs) { return Separable(cb, cs, Exclusion); }},
    {4, [](const Rgb& cb, const Rgb& cs) { return SetLum(SetSat(cs, Sat(cb)), Lum(cb)); }},
    {5, [](const Rgb& cb, const Rgb& cs) { return SetLum(cb, Lum(cs)); }},
    {8, [](const Rgb& cb, const Rgb& cs) { return SetLum(SetSat(cb, Sat(cs)), Lum(cb)); }},
    {9, [](const Rgb& cb, const Rgb& cs) { return Separable(cb, cs, SoftLight); }},
};

// An 8-bit premultiplied pixel, as the player hands it over.
struct Sample {
  Rgb colour;
  double alpha;
};
Pixel Premultiplied(const Sample& s) {
  Pixel p{};
  const double a = std::round(s.alpha * 255) / 255;
  for (int i = 0; i < 3; ++i) p[i] = static_cast<float>(std::round(s.colour[i] * a * 255) / 255);
  p[3] = static_cast<float>(a);
  return p;
}
Rgb Unpremultiplied(const Pixel& p) {
  if (p[3] == 0) return {0, 0, 0};
  return {p[0] / p[3], p[1] / p[3], p[2] / p[3]};
}

// The source composited over the backdrop with the blend, premultiplied.
Pixel Composite(const Pixel& b, const Pixel& s, const BlendFunction& blend) {
  const Rgb mix = blend(Unpremultiplied(b), Unpremultiplied(s));
  Pixel out{};
  for (int i = 0; i < 3; ++i) {
    out[i] = static_cast<float>((1 - s[3]) * b[i] + (1 - b[3]) * s[i] + b[3] * s[3] * mix[i]);
  }
  out[3] = b[3] + s[3] - b[3] * s[3];
  return out;
}

std::vector<Rgb> Colours() {
  return {{0, 0, 0},       {1, 1, 1},        {0.5, 0.5, 0.5},  {1, 0, 0},
          {0, 1, 0},       {0, 0, 1},        {0.2, 0.6, 0.9},  {0.9, 0.3, 0.1},
          {0.25, 0.75, 0.5}, {0.1, 0.1, 0.8}, {0.95, 0.9, 0.05}, {0.4, 0.45, 0.42}};
}
const double kAlphas[][2] = {{1, 1}, {1, 0.5}, {0.4, 1}, {0.6, 0.3}, {0, 1}, {1, 0}, {0, 0}};

constexpr float kTolerance = 1.0f / 255 + 1e-5f;

std::string Describe(const Pixel& p) {
  return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) +
         ", " + std::to_string(p[3]) + ")";
}

TEST(VoskShaderTest, EveryModeButNoneHasAShader) {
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
      outputs += param.output;
      if (param.output) {
        EXPECT_EQ(param.type, 4);
      }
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
    int checked = 0;
    for (const auto& alphas : kAlphas) {
      for (const Rgb& backdrop : Colours()) {
        for (const Rgb& source : Colours()) {
          const Pixel images[] = {Premultiplied({backdrop, alphas[0]}),
                                  Premultiplied({source, alphas[1]})};
          const Pixel expected = Composite(images[0], images[1], blend.blend);
          const Pixel got = kernel.Run(images);
          for (int c = 0; c < 4; ++c) {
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
  const PbjKernel kernel = PbjKernel::Parse(VoskShader(6));
  // mode: 0 plain, 1 inverted, 2 clipped to the mask's coverage, 3 both.
  struct Case {
    const char* name;
    Sample mask;
    float mode;
    double kept;  // share of the backdrop left
  };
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
