#pragma once
// The colour profiles we make rather than ship. Each maker returns a new
// profile the caller closes with cmsCloseProfile, or null when lcms2 fails.

#include <lcms2.h>

#include <cstdint>
#include <vector>

namespace meetrix::icc {

// Gray, device value 0 black, with a 20% dot gain: a 50% tint prints as 70%
// ink.
cmsHPROFILE MakeDotGain20Gray();
// RGB with the 1998 primaries, D65 white and gamma 563/256.
cmsHPROFILE MakeRgb1998();
// A CMYK output profile from a plain ink model through sRGB, with full grey
// replacement on the way back.
cmsHPROFILE MakeCmykStandIn();

// Writes the description, and the copyright when one is given, as English
// text tags.
bool Describe(cmsHPROFILE profile, const char* description, const char* copyright = nullptr);
// The profile as ICC bytes; empty when lcms2 cannot write it.
std::vector<std::uint8_t> ProfileBytes(cmsHPROFILE profile);

}  // namespace meetrix::icc
