/*
 * Packs images into the smaller of two forms: a JPEG, joined by a mask when the image has
 * transparency, or a palette bitmap. Run walks the arguments in order, so an option affects the
 * files named after it, and passes file names to Convert. Convert reads and perhaps halves the
 * image, writes the forms to uncommitted files, lets ChooseForm compare their sizes, then commits
 * the winner and removes the loser's leftovers. The timers add up over the run and drive the
 * progress lines and the summary. An image that can't be read is skipped, while a Failure or
 * QuantizeError ends the run with a nonzero status.
 */
#include "pixfold.h"

#include <sys/stat.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "halve.h"
#include "magick_image.h"
#include "median_cut.h"
#include "meetrix/platform/files.h"
#include "packed_forms.h"

namespace pixfold {
namespace {

using Clock = std::chrono::steady_clock;

// Both the cap given to the quantiser and the size of the table it fills, so the first `colors`
// entries exist whatever count up to the cap comes back.
constexpr int kPaletteColors = 255;
constexpr std::int64_t kProgressEveryMs = 10000;

std::int64_t MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Adds the time from construction to destruction to a timer, however the
// scope is left.
class ScopedTimer {
 public:
  explicit ScopedTimer(std::int64_t& timer) : m_timer(timer), m_start(Clock::now()) {}
  ~ScopedTimer() { m_timer += MillisecondsSince(m_start); }
  ScopedTimer(const ScopedTimer&) = delete;
  ScopedTimer& operator=(const ScopedTimer&) = delete;

 private:
  std::int64_t& m_timer;
  Clock::time_point m_start;
};

// The whole text must be consumed: "75x", " 75", "+75", an empty string and a value beyond int all
// give nullopt, while "-5" parses and is left to the caller's range check.
std::optional<int> ParseInteger(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The file arguments of the run, by name and by identity, so that no output
// lands on a file the run was asked to read.
class InputNames {
 public:
  // The name is kept even when stat fails. The device and inode pair also catches the same file
  // under another name, such as a hard or symbolic link.
  void Add(const std::string& path) {
    m_names.insert(Normal(path));
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) m_files.emplace(info.st_dev, info.st_ino);
  }

  bool Contains(const std::string& path) const {
    if (m_names.count(Normal(path)) != 0) return true;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && m_files.count({info.st_dev, info.st_ino}) != 0;
  }

 private:
  // Works on the text alone, so "./a.jpg" equals "a.jpg" even if no such file exists; links are
  // not followed here.
  static std::string Normal(const std::string& path) {
    return std::filesystem::path(path).lexically_normal().string();
  }

  std::set<std::string> m_names;
  std::set<std::pair<dev_t, ino_t>> m_files;
};

// Files written for the current input; removed again unless the conversion
// finishes, so a failed run never leaves a JPEG without its mask or a
// half-chosen pair behind.
using Written = std::unique_ptr<meetrix::platform::OutputFile>;

// Puts the kept form's files in place; the other form's files of an earlier
// run go, so that no stale file pairs with the new one. A file not put in
// place is dropped with its temporary.
void Commit(std::initializer_list<Written*> kept, std::initializer_list<const std::string*> stale) {
  // The detail goes to standard error here; the Failure thrown instead is what Run catches to end
  // the run with status 1.
  try {
    for (Written* file : kept) {
      if (*file) (*file)->Commit();
    }
  } catch (const meetrix::platform::OutputError& e) {
    std::fprintf(stderr, "pixfold: %s\n", e.what());
    throw Failure("Didn't write all of the file!");
  }
  // Reached only once the kept files are in place, so a failed commit leaves the other form's
  // earlier files alone.
  for (const std::string* path : stale) meetrix::platform::RemoveIfRegularFile(*path);
}

class Packer {
 public:
  // Collects the inputs before the first conversion, so that converting "a.png" can't overwrite an
  // "a.jpg" named later in the arguments.
  explicit Packer(std::span<const std::string> args) {
    for (const std::string& arg : args) {
      if (!arg.starts_with("-")) m_inputs.Add(arg);
    }
  }

  Timers& timers() { return m_timers; }
  void set_quality(int quality) { m_quality = quality; }
  void set_scale(int scale) { m_scale = scale; }

  void Convert(const std::string& path) {
    // Spans the whole call, early returns included. The stage timers below run one after another
    // inside it and round down, so their sum can't exceed what is added to the total.
    ScopedTimer total(m_timers.total);
    const std::string stem = OutputStem(path);
    const std::string jpg = stem + ".jpg";
    const std::string msk = stem + ".msk";
    const std::string dbl = stem + ".dbl";
    // Checked before any reading or writing. An input "a.jpg" has the stem "a" and so would be its
    // own output; it is skipped too.
    for (const std::string* output : {&jpg, &msk, &dbl}) {
      if (m_inputs.Contains(*output)) {
        std::fprintf(stderr, "pixfold: skipping \"%s\": its output \"%s\" is an input.\n",
                     path.c_str(), output->c_str());
        return;
      }
    }

    std::optional<Raster> raster;
    {
      ScopedTimer timer(m_timers.read);
      raster = ReadRaster(path);
    }
    if (!raster) return;
    // Any scale above 1 halves the image once. HalveImage answers nothing when no pixel is left to
    // keep, and the file is then skipped.
    if (m_scale > 1) {
      ScopedTimer timer(m_timers.scale);
      raster = HalveImage(*raster);
      if (!raster) return;
    }
    // Must follow the halving, which can trim transparent edges or add a transparent padding row,
    // and so change the answer.
    const bool transparent = raster->IsTransparent();

    Written jpg_file;
    Written msk_file;
    Written dbl_file;
    std::optional<std::size_t> jpeg_size;
    std::size_t mask_size = 0;
    {
      // The JPEG and the mask must be encoded before the quantiser runs, because it may lower the
      // raster's channel values in place.
      ScopedTimer timer(m_timers.jpeg);
      if (std::optional<Bytes> jpeg = EncodeJpeg(*raster, m_quality, path)) {
        jpg_file = WriteWholeFile(jpg, *jpeg, "Couldn't open jpg file for output.\n");
        jpeg_size = jpeg->size();
      }
    }
    if (jpeg_size && transparent) {
      ScopedTimer timer(m_timers.mask);
      const Bytes mask = EncodeMask(*raster);
      msk_file = WriteWholeFile(msk, mask, "Couldn't open msk file for output.\n");
      mask_size = mask.size();
    }

    std::optional<std::size_t> dbl_size;
    if (FitsPaletteBitmap(raster->width, raster->height)) {
      std::vector<std::uint8_t> indexes;
      std::vector<Pixel> table(kPaletteColors);
      int colors = 0;
      {
        // This inner scope stops the quantise timer before the dbl timer starts, so no time is
        // counted twice.
        ScopedTimer timer(m_timers.quantize);
        indexes = AllocateOrFail<std::uint8_t>(raster->pixels.size(), "Couldn't get indexes.\n");
        colors = QuantizeMedianCut(raster->width, raster->height, kPaletteColors, raster->pixels,
                                   indexes, table);
      }
      ScopedTimer timer(m_timers.dbl);
      const Bytes file = EncodePaletteBitmap(raster->width, raster->height,
                                             std::span(table).first(colors), indexes);
      dbl_file = WriteWholeFile(dbl, file, "Couldn't open dbl file for output.\n");
      dbl_size = PaletteBitmapPayload(file);
    } else {
      std::fprintf(stderr, "pixfold: \"%s\" is %zux%zu, too large for a palette bitmap.\n",
                   path.c_str(), raster->width, raster->height);
    }

    // For an opaque image mask_size is still 0, so the JPEG competes on its own size. Without a
    // JPEG its side is nullopt rather than 0, which would win.
    switch (
        ChooseForm(jpeg_size ? std::optional(*jpeg_size + mask_size) : std::nullopt, dbl_size)) {
      case Form::kJpeg:
        // A mask left from an earlier, transparent version of the image would
        // pair with this opaque JPEG.
        if (transparent) {
          Commit({&jpg_file, &msk_file}, {&dbl});
        } else {
          Commit({&jpg_file}, {&dbl, &msk});
        }
        break;
      case Form::kPaletteBitmap:
        Commit({&dbl_file}, {&jpg, &msk});
        break;
      case Form::kNone:
        std::fprintf(stderr, "pixfold: \"%s\" could not be packed in either form; skipped.\n",
                     path.c_str());
        return;
    }
  }

 private:
  InputNames m_inputs;
  Timers m_timers;
  int m_quality = 75;
  int m_scale = 1;
};

}  // namespace

Form ChooseForm(std::optional<std::size_t> jpeg_with_mask,
                std::optional<std::size_t> palette_bitmap) {
  if (jpeg_with_mask && (!palette_bitmap || *jpeg_with_mask < *palette_bitmap)) return Form::kJpeg;
  if (palette_bitmap) return Form::kPaletteBitmap;
  return Form::kNone;
}

std::string FormatProgress(int done, int expected, std::int64_t total_ms) {
  char line[64];
  std::snprintf(line, sizeof line, "%5d/%d %4ds\n", done, expected,
                static_cast<int>(total_ms / 1000));
  return line;
}

std::string FormatSummary(const Timers& timers) {
  // Besides hiding meaningless shares of a very short run, this keeps the divisor in `share` from
  // being zero.
  if (timers.total < 100) return {};
  // Shares of the whole total: dividing by a truncated hundredth of it can
  // add up to far more than 100%.
  const auto share = [&timers](std::int64_t timer) {
    return static_cast<int>(timer * 100 / timers.total);
  };
  char line[160];
  std::snprintf(line, sizeof line,
                "\n%d%% read, %d%% scale, %d%% quantize, %d%% jpg, %d%% dbl, %d%% msk.\n",
                share(timers.read), share(timers.scale), share(timers.quantize), share(timers.jpeg),
                share(timers.dbl), share(timers.mask));
  return line;
}

namespace {
int QuantizeExitCode(QuantizeStage stage) {
  switch (stage) {
    case QuantizeStage::kBoxVector:
      return 6;
    case QuantizeStage::kHashTableFill:
      return 7;
    case QuantizeStage::kHashTableAllocation:
      return 8;
    case QuantizeStage::kHistogram:
      return 9;
  }
  return 1;
}
}  // namespace

int Run(const char* program_path, std::span<const std::string> args) {
  MagickSession session(program_path);
  Packer packer(args);
  int done = 0;
  std::int64_t total_at_last_progress = 0;
  try {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
      if (arg.starts_with("--quality=")) {
        // 10 is the length of "--quality=", as 14 is that of "--image_scale=" below; change the
        // prefix and the number together.
        const std::optional<int> quality = ParseInteger(std::string_view(arg).substr(10));
        if (!quality || *quality < 1 || *quality > 100) {
          std::fputs(kUsage, stdout);
          return 1;
        }
        packer.set_quality(*quality);
      } else if (arg.starts_with("--image_scale=")) {
        const std::optional<int> scale = ParseInteger(std::string_view(arg).substr(14));
        if (!scale) {
          std::fputs(kUsage, stdout);
          return 1;
        }
        packer.set_scale(*scale);
      } else if (arg.starts_with("-")) {
        std::fputs(kUsage, stdout);
        return 1;
      } else {
        packer.Convert(arg);
        ++done;
        const std::int64_t total = packer.timers().total;
        const bool last = i + 1 == args.size();
        // The interval is measured in conversion time summed by the total timer, not in wall-clock
        // time since the last line.
        if (last || total - total_at_last_progress > kProgressEveryMs) {
          const int still_to_come = static_cast<int>(args.size() - i - 1);
          std::fputs(FormatProgress(done, done + still_to_come, total).c_str(), stdout);
          std::fflush(stdout);
          total_at_last_progress = total;
        }
      }
    }
  } catch (const QuantizeError& error) {
    // Flushing first keeps earlier progress lines ahead of the error when both streams go to the
    // same place.
    std::fflush(stdout);
    std::fputs(error.what(), stderr);
    std::fflush(stderr);
    return QuantizeExitCode(error.stage());
  } catch (const Failure& error) {
    std::fputs(error.what(), stdout);
    std::fflush(stdout);
    return 1;
  }
  std::fputs(FormatSummary(packer.timers()).c_str(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace pixfold
