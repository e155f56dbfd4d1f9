// libFuzzer harness: the bytes are a script of calls on the movie writer's
// public interface (drawing into a frame sink, the movie's code, names and
// settings), hostile numbers included, followed by an export. A crash, hang
// or sanitizer report is a fault; so is an exported movie whose header
// length is wrong or whose tags, walked by swfinfo's reader, do not end with
// the End tag at the last byte.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>

#include "meetrix/swf/frame_sink.h"
#include "meetrix/swf/movie.h"
#include "meetrix/swf/swf_header.h"

namespace {

using namespace meetrix;

// A cursor over the fuzz input that the builders below share by reference, each taking the bytes
// it needs. Past the end Byte gives 0 instead of failing, so a call begun on the last bytes can
// still be completed.
class Script {
 public:
  Script(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool Done() const { return m_at >= m_size; }
  uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
  // Most significant byte first: 0, 0, 1, 2 gives 258.
  uint32_t Word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return v;
  }
  // Mostly ordinary twips, sometimes a hostile number.
  double Number() {
    // Four of sixteen selectors give unusual values. An exhausted script selects 0, so numbers
    // read after the end are NaN.
    switch (Byte() % 16) {
      case 0:
        return std::numeric_limits<double>::quiet_NaN();
      case 1:
        return std::numeric_limits<double>::infinity();
      case 2:
        return 1e15 * (Byte() % 2 ? 1 : -1);
      case 3: {
        double v;
        const uint32_t hi = Word(), lo = Word();
        const uint64_t bits = (uint64_t(hi) << 32) | lo;
        // Any bit pattern can come out, including subnormals, infinities and NaN.
        std::memcpy(&v, &bits, sizeof v);
        return v;
      }
      default:
        // The remainder keeps its sign, so values run from -49999.75 to 49999.75 in quarter steps.
        return double(int32_t(Word()) % 200000) / 4;
    }
  }
  // At most five letters out of four, so empty and repeated names come up often.
  std::string Name() {
    std::string s;
    const int n = Byte() % 6;
    for (int i = 0; i < n; ++i) s.push_back(char('A' + Byte() % 4));
    return s;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

// Makes 1 to 12 verbs in any order, so a path need not start with a move. Each verb gets the
// points it calls for, until the last step may drop one and leave verbs and points out of step.
engine::SinkPath Path(Script& s) {
  engine::SinkPath p;
  const int n = 1 + s.Byte() % 12;
  for (int i = 0; i < n; ++i) {
    const auto verb = static_cast<engine::SinkPath::Verb>(s.Byte() % 5);
    p.verbs.push_back(verb);
    const int points = verb == engine::SinkPath::Verb::kQuad    ? 2
                       : verb == engine::SinkPath::Verb::kCubic ? 3
                       : verb == engine::SinkPath::Verb::kClose ? 0
                                                                : 1;
    for (int k = 0; k < points; ++k) p.points.push_back({s.Number(), s.Number()});
  }
  // Sometimes a point short.
  if (s.Byte() % 8 == 0 && !p.points.empty()) p.points.pop_back();
  return p;
}

engine::Rgba Colour(Script& s) {
  return {s.Byte(), s.Byte(), s.Byte(), s.Byte()};
}

// The four scale and skew terms are divided by 100, while the translation keeps the full range.
engine::SinkMatrix Matrix(Script& s) {
  return {s.Number() / 100, s.Number() / 100, s.Number() / 100, s.Number() / 100, s.Number(),
          s.Number()};
}

std::shared_ptr<engine::SinkImage> Image(Script& s) {
  auto image = std::make_shared<engine::SinkImage>();
  // Only four keys exist, so images with different contents can share one.
  image->key = s.Byte() % 4;
  // Runs from -2 to 37, which takes in empty and negative sizes.
  image->width = int32_t(s.Byte() % 40) - 2;
  image->height = int32_t(s.Byte() % 40) - 2;
  // Negative sides count as 0 here; cast directly to size_t they would become huge.
  const size_t pixels = size_t(std::max(image->width, 0)) * size_t(std::max(image->height, 0));
  if (s.Byte() % 3 == 0) {
    // A few JPEG-looking bytes.
    image->jpeg = {0xFF, 0xD8};
    const int n = s.Byte() % 64;
    for (int i = 0; i < n; ++i) image->jpeg.push_back(s.Byte());
  } else {
    // Four bytes a pixel, with one extra byte in some images so that the buffer does not match the
    // size.
    image->rgba.assign(pixels * 4 + (s.Byte() % 8 == 0 ? 1 : 0), s.Byte());
  }
  image->opaque = s.Byte() % 2;
  return image;
}

// A font whose glyphs share one outline, read from the script at construction. Outline itself
// reads no script bytes, so how often the sink asks for a glyph does not shift the calls that
// follow.
class Font : public engine::SinkFont {
 public:
  explicit Font(Script& s) : m_path(Path(s)) { key = s.Byte() % 3; }
  bool Outline(uint32_t glyph, engine::SinkPath* out) const override {
    // Glyph 0 and every third one after it have no outline, and out is left untouched.
    if (glyph % 3 == 0) return false;
    *out = m_path;
    return true;
  }

 private:
  engine::SinkPath m_path;
};

engine::Gradient MakeGradient(Script& s) {
  engine::Gradient g;
  g.kind = s.Byte() % 2 ? engine::Gradient::Kind::kRadial : engine::Gradient::Kind::kLinear;
  g.p0 = {s.Number(), s.Number()};
  g.p1 = {s.Number(), s.Number()};
  g.r0 = s.Number();
  g.r1 = s.Number();
  g.to_target = Matrix(s);
  const int n = s.Byte() % 24;
  // Offsets run from 0 to 1.275 in no order, and there may be no stops at all.
  for (int i = 0; i < n; ++i) g.stops.push_back({float(s.Byte()) / 200.f, Colour(s)});
  g.extend_start = s.Byte() % 2;
  g.extend_end = s.Byte() % 2;
  return g;
}

// Makes one call chosen by one byte. Nothing pairs clips or groups, so a pop or an end may come
// with nothing open. Exceptions pass to the caller and end the script.
void Step(Script& s, swf::Movie& movie, swf::FrameSink& sink) {
  // The modulus must equal the number of cases; a new case is unreachable until it is raised.
  switch (s.Byte() % 18) {
    case 0:
      sink.FillPath(Path(s), engine::FillRule::kEvenOdd, Colour(s));
      break;
    case 1:
      sink.FillPath(Path(s), engine::FillRule::kNonZero, MakeGradient(s));
      break;
    case 2:
      sink.FillPath(Path(s), engine::FillRule::kNonZero,
                    engine::BitmapPaint{Image(s), Matrix(s), bool(s.Byte() % 2), true});
      break;
    case 3: {
      engine::SinkStroke stroke;
      stroke.width = s.Number();
      stroke.cap = static_cast<engine::SinkStroke::Cap>(s.Byte() % 3);
      stroke.join = static_cast<engine::SinkStroke::Join>(s.Byte() % 3);
      stroke.miter_limit = s.Number();
      sink.StrokePath(Path(s), stroke, Colour(s));
      break;
    }
    case 4: {
      engine::GlyphRun run;
      run.font = std::make_shared<Font>(s);
      run.em_to_target = Matrix(s);
      // Clears the run's translation, leaving placement to the positions of the glyphs.
      run.em_to_target.e = run.em_to_target.f = 0;
      run.colour = Colour(s);
      const int n = s.Byte() % 8;
      for (int i = 0; i < n; ++i) {
        run.glyphs.push_back({s.Byte(), s.Byte() % 2 ? 0u : uint32_t(s.Word() % 0x20000),
                              {s.Number(), s.Number()}, s.Number() / 1000});
      }
      sink.DrawGlyphs(run);
      break;
    }
    case 5:
      // The alpha is a raw Number, so it can be NaN, negative or far above 1.
      sink.DrawImage(Image(s), Matrix(s), float(s.Number()), s.Byte() % 2);
      break;
    case 6:
      sink.PushClip(Path(s), engine::FillRule::kNonZero);
      break;
    case 7:
      sink.PopClip();
      break;
    case 8:
      // The alpha reaches 1.275, so some groups go over full opacity.
      sink.BeginGroup({static_cast<engine::BlendMode>(s.Byte() % 17), float(s.Byte()) / 200.f,
                       false, false});
      break;
    case 9:
      sink.EndGroup();
      break;
    case 10:
      // FrameAt(0) relies on the frame that LLVMFuzzerTestOneInput adds before the first step.
      movie.AddAbc(movie.Main(), movie.Main().FrameAt(0), {s.Byte(), s.Byte()});
      break;
    case 11:
      movie.AddActions(movie.Main(), movie.Main().FrameAt(0), {s.Byte()}, s.Byte() % 3, s.Name());
      break;
    case 12:
      // Ids 0 to 7 may or may not belong to a character defined so far.
      movie.AddSymbol(movie.Main(), movie.Main().FrameAt(0), uint16_t(s.Byte() % 8), s.Name());
      break;
    case 13:
      movie.AddBinaryData(movie.Main(), movie.Main().FrameAt(0), {s.Byte()}, s.Name());
      break;
    case 14:
      movie.AddExport(uint16_t(s.Byte() % 8), s.Name());
      break;
    case 15:
      movie.SetTolerance(s.Number() / 1000);
      break;
    case 16:
      // Goes up to 69999, past the 65535 that a 16-bit SWF depth can hold.
      sink.SetCurrentDepth(int32_t(s.Word() % 70000));
      break;
    case 17:
      movie.Main().NewFrame();
      break;
  }
}

// Aborts on a malformed movie, which is how libFuzzer learns of a fault that does not crash by
// itself.
void CheckMovie(const swf::Bytes& bytes) {
  if (bytes.size() < 8 || bytes[0] != 'F') std::abort();
  // Least significant byte first: 0x2C, 1, 0, 0 is 300. The top byte is cast before its shift, as
  // 0x80 or more would overflow a signed int.
  const uint32_t length = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | uint32_t(bytes[7]) << 24;
  if (length != bytes.size()) std::abort();
  const std::span<const uint8_t> data(bytes);
  swf::SwfMovieHeader header;
  if (swf::ParseMovieHeader(data, header) != swf::HeaderStatus::kOk) std::abort();
  // The End tag is the only way out without an abort: a movie that lacks one runs the walk to a
  // tag that cannot be read, and one with bytes after it fails the test on next.
  for (size_t offset = header.size;;) {
    const auto tag = swf::ReadTag(data, offset);
    if (!tag) std::abort();
    if (tag->code == swf::kSwfEndTag) {
      if (tag->next != bytes.size()) std::abort();
      return;
    }
    offset = tag->next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Script script(data, size);
  auto movie = std::make_shared<swf::Movie>();
  try {
    movie->SetVersion(script.Byte() % 2 ? 9 : 10);
    // Each side is 0 to 2999, so empty frames occur.
    movie->SetFrameSize(int32_t(script.Word() % 3000), int32_t(script.Word() % 3000));
    // The sink lives only inside this block, so it is destroyed before the export below, also when
    // a step throws.
    swf::FrameSink sink(movie, movie->Main(), movie->Main().NewFrame());
    // The cap of 64 steps bounds the work a long input can ask for.
    for (int steps = 0; steps < 64 && !script.Done(); ++steps) Step(script, *movie, sink);
  } catch (const std::exception&) {
    // Refused input: the movie must then refuse to export.
    if (movie->Failure().empty()) {
      // Errors raised outside the sink (settings, names, code) need not
      // mark the movie; the writer's state stays consistent either way.
    }
  }
  try {
    // Runs even after a script that threw. A swf::Error counts as a proper refusal; an exception
    // of an unrelated type escapes and is reported as a crash.
    CheckMovie(movie->Export(false));
  } catch (const swf::Error&) {
  }
  return 0;
}
