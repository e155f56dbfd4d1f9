#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace pixfold {

// Milliseconds summed over all files of a run.
struct Timers {
  std::int64_t total = 0;
  std::int64_t read = 0;
  std::int64_t scale = 0;
  std::int64_t quantize = 0;
  std::int64_t jpeg = 0;
  std::int64_t dbl = 0;
  std::int64_t mask = 0;
};

inline constexpr const char* kUsage =
    "Usage: pixfold [--quality=75] [--image_scale=2] file [file...]\n";

enum class Form { kJpeg, kPaletteBitmap, kNone };

// The form to keep, from the sizes of those that could be made: the JPEG
// with its mask when strictly smaller, else the palette bitmap.
Form ChooseForm(std::optional<std::size_t> jpeg_with_mask,
                std::optional<std::size_t> palette_bitmap);

// "    3/10   12s\n": files done, files done plus arguments still to come.
std::string FormatProgress(int done, int expected, std::int64_t total_ms);

// The share of each timer in the total; empty for a run under 100 ms.
std::string FormatSummary(const Timers& timers);

// The whole program over its arguments (without the program name); answers
// the exit status. Progress goes to standard output, ImageMagick's and the
// quantiser's complaints to standard error.
int Run(const char* program_path, std::span<const std::string> args);

}  // namespace pixfold
