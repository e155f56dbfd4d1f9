// Heckbert's median cut over blue, green, red and opacity, with a chained
// colour hash for the histogram and for the nearest-colour cache.
#include "median_cut.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

namespace pixfold {
namespace {

// `BuildColorHash` returns null when a colour beyond the histogram limit turns up, which makes
// `QuantizeMedianCut` lower the channel range and try again.
constexpr std::size_t kHashBuckets = 20023;
// The histogram gives up beyond this many distinct colours; the channel
// maximum is then halved and the histogram rebuilt.
constexpr std::size_t kMaxHistogramColors = 32767;
constexpr int kFirstMaxval = 255;

int Channel(const Pixel& p, int channel) {
  switch (channel) {
    case 0:
      return p.blue;
    case 1:
      return p.green;
    case 2:
      return p.red;
    default:
      return p.opacity;
  }
}

// The largest possible sum is 255 * 114054 = 29083770, so 32 bits hold it without wrapping. Opaque
// pure red gives 255 * 27011 = 6887805, which lands in bucket 19916. The weights also fix the
// order in which `ForEach` lists colours, and so how ties fall in the stable sorts of `MedianCut`;
// changing them can change the palette.
std::size_t Bucket(const Pixel& p) {
  const std::uint32_t sum =
      p.opacity * 24007u + p.blue * 33023u + p.green * 30013u + p.red * 27011u;
  return sum % kHashBuckets;
}

// Buckets of singly linked chains, new records at the front. Records live in
// one growing vector and link by position, so freeing the table is one step.
class ColorHash {
 public:
  static constexpr std::int32_t kEnd = -1;

  // `value` is a pixel count when the table serves as histogram and a palette index when it serves
  // as the cache of `MapPixels`.
  struct Record {
    Pixel color;
    std::uint64_t value;
    std::int32_t next;
  };

  ColorHash() : m_heads(kHashBuckets, kEnd) {}

  Record* Find(const Pixel& color, std::size_t bucket) {
    for (std::int32_t at = m_heads[bucket]; at != kEnd; at = m_records[at].next) {
      if (m_records[at].color == color) return &m_records[at];
    }
    return nullptr;
  }

  // Throws std::bad_alloc, leaving the table as it was. The record stays
  // valid until the next addition.
  Record* AddToFront(const Pixel& color, std::size_t bucket, std::uint64_t value) {
    // The new record takes the old head as its successor, and the head moves only after
    // `push_back` has succeeded. A failed allocation therefore leaves every chain intact.
    m_records.push_back({color, value, m_heads[bucket]});
    m_heads[bucket] = static_cast<std::int32_t>(m_records.size() - 1);
    return &m_records.back();
  }

  std::size_t size() const { return m_records.size(); }

  // Bucket 0 upward, each chain front to back.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (std::int32_t head : m_heads) {
      for (std::int32_t at = head; at != kEnd; at = m_records[at].next) visit(m_records[at]);
    }
  }

 private:
  std::vector<std::int32_t> m_heads;
  std::vector<Record> m_records;
};

std::unique_ptr<ColorHash> NewColorHash() {
  try {
    return std::make_unique<ColorHash>();
  } catch (const std::bad_alloc&) {
    throw QuantizeError(QuantizeStage::kHashTableAllocation);
  }
}

// Counts each distinct colour; answers nothing once there are too many.
std::unique_ptr<ColorHash> BuildColorHash(std::span<const Pixel> pixels) {
  auto hash = NewColorHash();
  try {
    ColorHash::Record* last = nullptr;
    for (const Pixel& p : pixels) {
      // Neighbouring pixels often repeat; skip the chain walk for them.
      if (last != nullptr && last->color == p) {
        ++last->value;
        continue;
      }
      const std::size_t bucket = Bucket(p);
      last = hash->Find(p, bucket);
      if (last != nullptr) {
        ++last->value;
        continue;
      }
      // Tested only after the lookup has missed, so an image with exactly 32767 distinct colours
      // still fits and the 32768th ends the count.
      if (hash->size() == kMaxHistogramColors) return nullptr;
      // Adding may move all records, so the previous `last` is dead here and has to be replaced by
      // the returned pointer.
      last = hash->AddToFront(p, bucket, 1);
    }
  } catch (const std::bad_alloc&) {
    throw QuantizeError(QuantizeStage::kHashTableFill);
  }
  return hash;
}

struct ColorCount {
  Pixel color;
  std::uint64_t count;
};

// A box is the slice of the colour list starting at `first` with `colors` entries; `pixels` is the
// sum of their counts. The boxes together cover the list without overlapping.
struct Box {
  std::size_t first;
  std::size_t colors;
  std::uint64_t pixels;
};

// Picks the channel with the widest spread. Ties go to opacity, then blue, then green: spreads of
// blue 40, green 40, red 10 and opacity 0 answer 0, blue.
int SplitChannel(std::span<const ColorCount> colors) {
  std::array<int, 4> low{255, 255, 255, 255};
  std::array<int, 4> high{0, 0, 0, 0};
  for (const ColorCount& c : colors) {
    for (int ch = 0; ch < 4; ++ch) {
      low[ch] = std::min(low[ch], Channel(c.color, ch));
      high[ch] = std::max(high[ch], Channel(c.color, ch));
    }
  }
  const int blue = high[0] - low[0];
  const int green = high[1] - low[1];
  const int red = high[2] - low[2];
  const int opacity = high[3] - low[3];
  if (opacity >= blue && opacity >= green && opacity >= red) return 3;
  if (blue >= green && blue >= red) return 0;
  if (green >= red) return 1;
  return 2;
}

// Starts with one box over the whole list and splits until there are `wanted` boxes. Sorting
// reorders colours only inside the slice being split, so the positions held by the other boxes
// stay right. `wanted` must be at least 1 and the list must not be empty.
std::vector<Box> MedianCut(std::vector<ColorCount>& list, std::uint64_t total_pixels,
                           std::size_t wanted) {
  std::vector<Box> boxes;
  try {
    boxes.reserve(wanted);
  } catch (const std::bad_alloc&) {
    throw QuantizeError(QuantizeStage::kBoxVector);
  }
  boxes.push_back({0, list.size(), total_pixels});
  while (boxes.size() < wanted) {
    // Boxes are kept in descending order of pixels, so the first one with two colours or more is
    // the most populous that can still be split.
    auto box = std::find_if(boxes.begin(), boxes.end(), [](const Box& b) { return b.colors >= 2; });
    if (box == boxes.end()) break;
    const auto colors = std::span(list).subspan(box->first, box->colors);
    const int channel = SplitChannel(colors);
    std::stable_sort(colors.begin(), colors.end(),
                     [channel](const ColorCount& a, const ColorCount& b) {
                       return Channel(a.color, channel) < Channel(b.color, channel);
                     });

    const std::uint64_t half = box->pixels / 2;
    std::uint64_t lower_pixels = colors[0].count;
    // Takes colours from the low end until half the pixels are covered, but leaves at least one
    // for the upper box. With counts 1, 1, 1, 10 half is 6; the loop stops at three colours and 3
    // pixels, and the upper box gets the single colour with 10.
    std::size_t taken = 1;
    while (taken < colors.size() - 1 && lower_pixels < half) lower_pixels += colors[taken++].count;

    // Built before `box` is shrunk, because it needs the old totals.
    const Box upper{box->first + taken, box->colors - taken, box->pixels - lower_pixels};
    box->colors = taken;
    box->pixels = lower_pixels;
    boxes.push_back(upper);
    std::stable_sort(boxes.begin(), boxes.end(),
                     [](const Box& a, const Box& b) { return a.pixels > b.pixels; });
  }
  return boxes;
}

// Mean of the box weighted by pixel count, rounded down: blue 10 three times and 20 once gives 50
// / 4 = 12. `pixels` must equal the sum of the counts; it is at least 1, since no box is empty and
// each colour was counted at least once.
Pixel BoxColor(std::span<const ColorCount> colors, std::uint64_t pixels, int maxval) {
  std::array<std::uint64_t, 4> sums{};
  for (const ColorCount& c : colors) {
    for (int ch = 0; ch < 4; ++ch) sums[ch] += Channel(c.color, ch) * c.count;
  }
  std::array<std::uint8_t, 4> mean{};
  for (int ch = 0; ch < 4; ++ch) {
    mean[ch] = static_cast<std::uint8_t>(std::min<std::uint64_t>(sums[ch] / pixels, maxval));
  }
  return {mean[0], mean[1], mean[2], mean[3]};
}

int Distance(const Pixel& a, const Pixel& b) {
  const int db = a.blue - b.blue;
  const int dg = a.green - b.green;
  const int dr = a.red - b.red;
  const int dopacity = a.opacity - b.opacity;
  return db * db + dg * dg + dr * dr + dopacity * dopacity;
}

// The greatest distance is 4 * 255 * 255 = 260100, far below the starting value, so the first
// colour always replaces it. Only a strictly smaller distance wins, so equal distances go to the
// lower index. With at most 256 colours the index fits a byte.
std::uint8_t Nearest(std::span<const Pixel> colors, const Pixel& p) {
  int best = 2000000000;
  std::size_t best_index = 0;
  for (std::size_t i = 0; i < colors.size(); ++i) {
    const int d = Distance(colors[i], p);
    if (d < best) {
      best = d;
      best_index = i;
    }
  }
  return static_cast<std::uint8_t>(best_index);
}

// Resolves each pixel by the cheapest means first: the previous pixel's index, then the cache,
// then a search of all colours. `pixels` and `colors` must be on the same channel scale.
void MapPixels(std::span<const Pixel> pixels, std::span<const Pixel> colors,
               std::span<std::uint8_t> indexes) {
  auto cache = NewColorHash();
  bool caching = true;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const Pixel& p = pixels[i];
    if (i > 0 && pixels[i - 1] == p) {
      indexes[i] = indexes[i - 1];
      continue;
    }
    const std::size_t bucket = Bucket(p);
    if (const ColorHash::Record* hit = cache->Find(p, bucket)) {
      indexes[i] = static_cast<std::uint8_t>(hit->value);
      continue;
    }
    indexes[i] = Nearest(colors, p);
    if (!caching) continue;
    try {
      cache->AddToFront(p, bucket, indexes[i]);
    } catch (const std::bad_alloc&) {
      std::fputs("\nOut of memory expanding hash table, proceeding without it.\n", stderr);
      std::fflush(stderr);
      // Only additions stop. Colours cached so far are still found and the rest are searched each
      // time, so the indexes come out the same, just more slowly.
      caching = false;
    }
  }
}

// Rescales with rounding to nearest: from 255 to 127, the value 200 becomes (25400 + 127) / 255 =
// 100.
std::uint8_t ScaleChannel(std::uint8_t value, int new_maxval, int old_maxval) {
  return static_cast<std::uint8_t>((value * new_maxval + old_maxval / 2) / old_maxval);
}

}  // namespace

namespace {
const char* QuantizeMessage(QuantizeStage stage) {
  switch (stage) {
    case QuantizeStage::kBoxVector:
      return "  out of memory allocating box vector\n";
    case QuantizeStage::kHashTableFill:
      return "  out of memory computing hash table\n";
    case QuantizeStage::kHashTableAllocation:
      return "  out of memory allocating hash table\n";
    case QuantizeStage::kHistogram:
      return "  out of memory generating histogram\n";
  }
  return "  out of memory\n";
}
}  // namespace

QuantizeError::QuantizeError(QuantizeStage stage)
    : std::runtime_error(QuantizeMessage(stage)), m_stage(stage) {}

int QuantizeMedianCut(std::size_t width, std::size_t height, int wanted_colors,
                      std::span<Pixel> pixels, std::span<std::uint8_t> indexes,
                      std::span<Pixel> table) {
  const std::size_t count = width * height;
  // The lower bound on `wanted_colors` is tested before the cast, which would turn a negative
  // number into a huge size.
  if (pixels.size() < count || indexes.size() < count || wanted_colors < 1 || wanted_colors > 256 ||
      table.size() < static_cast<std::size_t>(wanted_colors)) {
    throw std::invalid_argument("QuantizeMedianCut: buffers do not fit the image");
  }
  if (count == 0) return 0;
  pixels = pixels.first(count);
  indexes = indexes.first(count);

  int maxval = kFirstMaxval;
  std::unique_ptr<ColorHash> hash = BuildColorHash(pixels);
  // Each pass works on the already reduced pixels, with maxima 127, 63, 31, 15 and 7. It ends at 7
  // at the latest, where only 8 * 8 * 8 * 8 = 4096 colours are possible.
  while (!hash) {
    const int new_maxval = maxval / 2;
    std::fprintf(stderr, "\nScaling colors from maxval=%d to maxval=%d to improve clustering...\n",
                 maxval, new_maxval);
    for (Pixel& p : pixels) {
      p.blue = ScaleChannel(p.blue, new_maxval, maxval);
      p.green = ScaleChannel(p.green, new_maxval, maxval);
      p.red = ScaleChannel(p.red, new_maxval, maxval);
      p.opacity = ScaleChannel(p.opacity, new_maxval, maxval);
    }
    maxval = new_maxval;
    hash = BuildColorHash(pixels);
  }

  std::vector<ColorCount> list;
  try {
    // Room for the fullest histogram, so the additions below never reallocate and running out of
    // memory is reported here, as its own stage.
    list.reserve(kMaxHistogramColors);
  } catch (const std::bad_alloc&) {
    throw QuantizeError(QuantizeStage::kHistogram);
  }
  hash->ForEach([&list](const ColorHash::Record& r) { list.push_back({r.color, r.value}); });
  hash.reset();

  // An image with 3 distinct colours gets 3 table entries even when 256 are wanted.
  const std::size_t wanted = std::min<std::size_t>(wanted_colors, list.size());
  const std::vector<Box> boxes = MedianCut(list, count, wanted);

  std::vector<Pixel> colors;
  try {
    colors.reserve(boxes.size());
  } catch (const std::bad_alloc&) {
    throw QuantizeError(QuantizeStage::kBoxVector);
  }
  for (const Box& box : boxes) {
    colors.push_back(BoxColor(std::span(list).subspan(box.first, box.colors), box.pixels, maxval));
  }

  // Must run before the widening below: pixels and colours are both still in the range 0 to
  // `maxval`, so their distances are comparable.
  MapPixels(pixels, colors, indexes);

  for (std::size_t i = 0; i < colors.size(); ++i) {
    // Back to the full 0-255 range. Doubling per lowering would stop short of
    // 255: a fully transparent colour would turn faintly visible and white grey.
    const auto widen = [maxval](std::uint8_t v) {
      // With a maximum of 127, 100 becomes (25500 + 63) / 127 = 201 and 127 becomes 255. With 255
      // each value stays as it is.
      return static_cast<std::uint8_t>((v * 255 + maxval / 2) / maxval);
    };
    table[i] = {widen(colors[i].blue), widen(colors[i].green), widen(colors[i].red),
                widen(colors[i].opacity)};
  }
  return static_cast<int>(colors.size());
}

}  // namespace pixfold
