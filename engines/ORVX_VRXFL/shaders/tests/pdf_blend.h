/*
 * Works out in double precision the colour that each blend mode should give for one backdrop and
 * one source pixel. Composite takes a premultiplied pair, divides the alpha out, passes the plain
 * colours to a function from kBlends and weighs the answer by both alphas. Per-channel modes go
 * through Separable; the others are built from Lum, Sat, SetSat and SetLum. Throughout, cb is the
 * backdrop and cs the source, and swapping them changes most results.
 */
#pragma once
// The blend functions of the PDF reference, written as it writes them, and
// the compositing of a blended source over its backdrop: the judge the
// shaders are checked against.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>

#include "pbj_interpreter.h"

namespace meetrix::swf::testing {

using Rgb = std::array<double, 3>;
using BlendFunction = std::function<Rgb(const Rgb& cb, const Rgb& cs)>;

// Indexed by the mode number in BlendCase, so the order is fixed. Slot 7 is null and must be
// skipped before the name is used.
inline constexpr const char* kModeNames[] = {
    "Color",      "ColorBurn",      "ColorDodge", "Exclusion",  "Hue",
    "Luminosity", "LuminosityMask", nullptr,      "Saturation", "SoftLight"};

// The blend functions as the PDF reference writes them, branches and all.
inline Rgb Separable(const Rgb& cb, const Rgb& cs, double (*f)(double, double)) {
  return {f(cb[0], cs[0]), f(cb[1], cs[1]), f(cb[2], cs[2])};
}
inline double ColorDodge(double cb, double cs) {
  // Black is tested first, so it stays 0 even under a source of 1. The next test then catches cs =
  // 1 before it can divide by zero.
  if (cb == 0) return 0;
  if (cb >= 1 - cs) return 1;
  return cb / (1 - cs);
}
inline double ColorBurn(double cb, double cs) {
  if (cb == 1) return 1;
  // Also catches cs = 0, since 1 - cb is above zero here, so the division below has a non-zero
  // divisor.
  if (1 - cb >= cs) return 0;
  return 1 - (1 - cb) / cs;
}
inline double Exclusion(double cb, double cs) {
  return cb + cs - 2 * cb * cs;
}
inline double SoftLight(double cb, double cs) {
  if (cs <= 0.5) return cb - (1 - 2 * cs) * cb * (1 - cb);
  const double d = cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
  return cb + (2 * cs - 1) * (d - cb);
}
inline double Lum(const Rgb& c) {
  return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2];
}
inline Rgb ClipColor(Rgb c) {
  const double l = Lum(c);
  const double n = std::min({c[0], c[1], c[2]});
  const double x = std::max({c[0], c[1], c[2]});
  if (n < 0) {
    // Pulls the channels towards the luminosity until the lowest is 0: with l = 0.3 and n = -0.2,
    // the lowest becomes 0.3 - 0.5 * 0.3 / 0.5 = 0.
    for (double& v : c) v = l + (v - l) * l / (l - n);
  }
  if (x > 1) {
    for (double& v : c) v = l + (v - l) * (1 - l) / (x - l);
  }
  return c;
}
inline Rgb SetLum(Rgb c, double l) {
  const double d = l - Lum(c);
  for (double& v : c) v += d;
  return ClipColor(c);
}
inline double Sat(const Rgb& c) {
  return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
}
inline Rgb SetSat(const Rgb& c, double s) {
  const double lo = std::min({c[0], c[1], c[2]});
  const double hi = std::max({c[0], c[1], c[2]});
  Rgb out{};
  // The lowest channel goes to 0 and the highest to s: {0.2, 0.6, 0.9} with s = 0.35 gives {0,
  // 0.2, 0.35}. A grey has no spread to divide by and gives black.
  for (int i = 0; i < 3; ++i) out[i] = hi > lo ? (c[i] - lo) * s / (hi - lo) : 0;
  return out;
}

struct BlendCase {
  int32_t mode;
  BlendFunction blend;
};

inline const BlendCase kBlends[] = {
    {0, [](const Rgb& cb, const Rgb& cs) { return SetLum(cs, Lum(cb)); }},
    {1, [](const Rgb& cb, const Rgb& cs) { return Separable(cb, cs, ColorBurn); }},
    {2, [](const Rgb& cb, const Rgb& cs) { return Separable(cb, cs, ColorDodge); }},
    {3, [](const Rgb& cb, const Rgb& cs) { return Separable(cb, cs, Exclusion); }},
    {4, [](const Rgb& cb, const Rgb& cs) { return SetLum(SetSat(cs, Sat(cb)), Lum(cb)); }},
    {5, [](const Rgb& cb, const Rgb& cs) { return SetLum(cb, Lum(cs)); }},
    {8, [](const Rgb& cb, const Rgb& cs) { return SetLum(SetSat(cb, Sat(cs)), Lum(cb)); }},
    {9, [](const Rgb& cb, const Rgb& cs) { return Separable(cb, cs, SoftLight); }},
};

inline Rgb Unpremultiplied(const Pixel& p) {
  if (p[3] == 0) return {0, 0, 0};
  return {p[0] / p[3], p[1] / p[3], p[2] / p[3]};
}

// The source composited over the backdrop with the blend, premultiplied.
inline Pixel Composite(const Pixel& b, const Pixel& s, const BlendFunction& blend) {
  const Rgb mix = blend(Unpremultiplied(b), Unpremultiplied(s));
  Pixel out{};
  for (int i = 0; i < 3; ++i) {
    // With an opaque backdrop and a half-covering source this is half the backdrop plus half the
    // mix.
    out[i] = static_cast<float>((1 - s[3]) * b[i] + (1 - b[3]) * s[i] + b[3] * s[3] * mix[i]);
  }
  out[3] = b[3] + s[3] - b[3] * s[3];
  return out;
}

}  // namespace meetrix::swf::testing
