// Shading servers: PDF's shadings of types 1 to 7 made from the values of
// their dictionaries. Colours are converted to device RGB once, when the
// server is made; meshes are decoded then and handed to the engine in one
// fixed layout, so drawing never reads the caller's bits again.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "graphics.h"
#include "meetrix/klu/names.h"
#include "meetrix/vrx/function_names.h"
#include "meetrix/vrx/function_procs.h"
#include "meetrix/vrx/paint_procs.h"

namespace vrx {

// Looks up the stream's read method by name and calls it block by block until it reports zero
// bytes. The limit covers the whole result, and exactly that many bytes are still accepted. The
// last argument only names the data in failure messages.
std::vector<uint8_t> ReadWholeStream(KLUContainer stream, size_t limit, const std::string& what) {
  if (!stream) throw Failure("no " + what);
  const KLUStringAtom method =
      Base().strings.NewStringAtom(klu_names::kSimpleStreamPairs[0].method);
  const KLUStringAtom procedure =
      Base().strings.NewStringAtom(klu_names::kSimpleStreamPairs[0].procedure);
  KLUProcAddr address = nullptr;
  KLUError error = Base().containers.GetMethod(&address, stream, method, procedure, 0);
  // The atoms are deleted before the error is checked, because Check leaves by throwing and they
  // would then never be released.
  Base().strings.DeleteStringAtom(method);
  Base().strings.DeleteStringAtom(procedure);
  Check(error);
  if (!address) throw Failure("the " + what + " is not a stream");
  auto read = reinterpret_cast<decltype(KLUSimpleStreamProcs::Read)>(address);
  std::vector<uint8_t> bytes;
  uint8_t block[1 << 16];
  for (;;) {
    uint32_t count = 0;
    Check(read(stream, &count, block, sizeof block));
    if (count == 0) break;
    // A count larger than the block would make the insert below read past the block's end.
    if (count > sizeof block) throw Failure("the " + what + " stream misreports its reads");
    // The total is tested before the append, so the vector never grows beyond the limit.
    if (bytes.size() + count > limit) throw Failure(what + " too large");
    bytes.insert(bytes.end(), block, block + count);
  }
  return bytes;
}

// Fills a table of 256 device RGB colours by running the function at even steps from t0 to t1 and
// converting each result. The caller supplies room for 256 rows. Axial and radial shadings pass
// their domain, parametric meshes the decode range of their parameter.
void SampleAlong(KLUContainer space, KLUContainer function, float t0, float t1, float (*rgb)[3],
                 std::vector<float>* kept) {
  const VRXColorSpaceProcs spaces = ColorSpaceProcedures();
  const int32_t n = spaces.NumComponents(space);
  if (n <= 0 || n > 32) throw Failure("unsupported colour space for a shading");
  const auto functions = Published<VRXFunctionProcs>(vrx_names::kFunction);
  if (!functions.ApplyFunction || !functions.GetDimIn || !functions.GetDimOut) {
    throw Failure("no function procedures");
  }
  int32_t inputs = 0, outputs = 0;
  Check(functions.GetDimIn(function, &inputs));
  Check(functions.GetDimOut(function, &outputs));
  // The function writes into a buffer of n values that is then read as one colour of the space, so
  // its output count must equal n exactly.
  if (inputs != 1 || outputs != n) {
    throw Failure("the shading's function does not fit its colour space");
  }
  std::vector<float> values(static_cast<size_t>(n));
  // When asked for, the unconverted colours are kept too, one after another: colour i starts at
  // index i * n.
  if (kept) kept->assign(256 * static_cast<size_t>(n), 0.f);
  for (int i = 0; i < 256; ++i) {
    // Dividing by 255, not 256, makes the last entry fall on t1 itself. With a range of 0 to 2,
    // entry 51 is taken at 0.4 and entry 255 at 2.
    const float t = t0 + (t1 - t0) * float(i) / 255.f;
    Check(functions.ApplyFunction(function, &t, values.data()));
    if (kept) std::copy(values.begin(), values.end(), kept->begin() + i * n);
    Check(spaces.ConvertOneColor(space, values.data(), DeviceRGBSpace(), rgb[i]));
    for (int c = 0; c < 3; ++c) {
      // A value that is not a number would pass through the clamp unchanged, so it is replaced by
      // 0 first. The function grid and the mesh colours are treated the same way.
      rgb[i][c] = std::isfinite(rgb[i][c]) ? std::clamp(rgb[i][c], 0.f, 1.f) : 0;
    }
  }
}

namespace {

namespace engine = meetrix::engine;
using Server = ShadingServer;

// Decoded points a mesh may hold: enough for any drawing, and a bound on
// the memory a small stream of tiny samples could ask for.
constexpr size_t kMaxMeshPoints = size_t{1} << 21;

// A function-based shading is sampled on this grid, and drawn as its
// cells' two triangles each, colours blended across them.
constexpr int kFunctionDivisions = 64;

// True for an empty span. The constructors run it on numbers from the caller before any box or
// scale is worked out from them.
bool AllFinite(std::span<const float> values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// Paint values carry pointers as plain integers. A zero becomes a null pointer, which callers test
// where the array is required.
const float* Floats(VRXPaintValue value) {
  return reinterpret_cast<const float*>(value);
}

// Boxes that do not meet give a result whose left exceeds its right, or whose bottom exceeds its
// top: 0 to 10 against 20 to 30 gives left 20 and right 10.
engine::Box Intersect(const engine::Box& a, const engine::Box& b) {
  return {std::max(a.left, b.left), std::max(a.bottom, b.bottom), std::min(a.right, b.right),
          std::min(a.top, b.top)};
}

// What every server takes: the colour space, the box and the flag.
std::shared_ptr<Server> Common(int32_t slot, int32_t kind, KLUContainer space, VRXPaintValue bbox,
                               uint8_t antialias) {
  // A negative family marks a container that is not a colour space, so this is settled before its
  // components are counted.
  if (!space || ColorSpaceProcedures().GetFamily(space) < 0) throw Failure("not a colour space");
  const int32_t n = ColorSpaceProcedures().NumComponents(space);
  // The later steps size their buffers and decode arrays from this count, so it is bounded here,
  // before anything is stored.
  if (n <= 0 || n > 32) throw Failure("unsupported colour space for a shading");
  auto s = std::make_shared<Server>();
  s->slot = slot;
  s->kind = kind;
  s->space = Ref(space);
  s->antialias = antialias;
  // The box is optional. Without one the server stays unbounded, Finish does no clipping, and the
  // getters report an infinite box.
  if (const auto* box = reinterpret_cast<const VRXRect*>(bbox)) {
    if (!AllFinite(std::array{box->left, box->top, box->right, box->bottom}))
      throw Failure("shading box is not finite");
    // The caller's box is kept as given, for the getters to hand back. Only the engine's copy
    // below is sorted.
    s->bbox = *box;
    s->bounded = true;
    s->shading.bounded = true;
    // The sides may come in either order. A box with top 700 and bottom 0 becomes bottom 0 and top
    // 700, as Intersect expects.
    s->shading.bbox = {std::min(box->left, box->right), std::min(box->top, box->bottom),
                       std::max(box->left, box->right), std::max(box->top, box->bottom)};
    // This is a first extent. Constructors that know their geometry replace it, and Finish then
    // clips that to the box again.
    s->extent = s->shading.bbox;
  }
  return s;
}

// Last step of every constructor. It must run after the extent has been set from the geometry,
// since that assignment overwrites the one made from the box. The server is moved into the new
// paint.
KLUContainer Finish(std::shared_ptr<Server> s) {
  if (s->bounded) s->extent = Intersect(s->extent, s->shading.bbox);
  return NewShadingPaint(std::move(s));
}

// One body serves both kinds, with the slot choosing at compile time between four coordinates for
// axial and six for radial. The output is cleared first, so a failure part way leaves null there
// and not a stale handle.
template <int32_t Slot>
KLUError NewAxialOrRadial(KLUContainer* out, KLUContainer space, VRXPaintValue coords,
                          KLUContainer function, VRXPaintValue domain, VRXPaintValue extend,
                          VRXPaintValue bbox, uint8_t antialias) {
  constexpr bool kAxial = Slot == kVRXAxialShadingPaint;
  constexpr int kCoords = kAxial ? 4 : 6;
  *OutParam(out) = nullptr;
  auto s = Common(Slot, kAxial ? 2 : 3, space, bbox, antialias);
  if (!Floats(coords)) throw Failure("a shading needs its coordinates");
  std::copy_n(Floats(coords), kCoords, s->coords);
  // The upper end is set before the optional domain is copied over it, so a missing domain leaves
  // it at 1.
  s->domain[1] = 1;
  if (domain) std::copy_n(Floats(domain), 2, s->domain);
  if (!AllFinite(s->coords) || !AllFinite(s->domain)) {
    throw Failure("shading geometry is not finite");
  }
  // Radii sit at indexes 2 and 5, each after its circle's centre. In an axial shading index 2 is
  // an ordinary coordinate and may be negative, hence the test on the kind.
  if (!kAxial && (s->coords[2] < 0 || s->coords[5] < 0)) throw Failure("negative shading radius");
  // Only the two low bits have a meaning: 1 extends past the start and 2 past the end, so 3 is the
  // largest value accepted.
  if (extend > 3) throw Failure("unknown extend bits");
  s->extend = int32_t(extend);
  s->function = Ref(function);
  engine::Shading& shading = s->shading;
  shading.kind = kAxial ? engine::Shading::Kind::kAxial : engine::Shading::Kind::kRadial;
  std::copy(s->coords, s->coords + 6, shading.coords);
  // The bits are split into one switch for each end: a value of 2 gives false for the start and
  // true for the end.
  shading.extend[0] = (extend & 1) != 0;
  shading.extend[1] = (extend & 2) != 0;
  // The table covers the domain after its finiteness check, so entry 0 is the colour at the start
  // of the shading and entry 255 the colour at its end.
  SampleAlong(space, function, s->domain[0], s->domain[1], shading.rgb);
  // Without extension a radial shading stays within its two circles' hull.
  if (!kAxial && extend == 0) {
    // The box encloses both circles and therefore all circles between them. Centres (0, 0) and
    // (50, 0) with radii 10 and 20 give left -10, bottom -20, right 70 and top 20.
    const float* c = s->coords;
    s->extent = {std::min(c[0] - c[2], c[3] - c[5]), std::min(c[1] - c[2], c[4] - c[5]),
                 std::max(c[0] + c[2], c[3] + c[5]), std::max(c[1] + c[2], c[4] + c[5])};
  }
  *out = Finish(std::move(s));
  return nullptr;
}

// Samples a function of two inputs over its domain into a grid of RGB colours, which the engine
// draws through the matrix. The unnamed argument is ignored. Unlike the meshes, this kind cannot
// do without a function.
KLUError NewFunctionShading(KLUContainer* out, KLUContainer space, VRXPaintValue domain,
                            KLUContainer function, VRXPaintValue matrix, VRXPaintValue,
                            VRXPaintValue bbox, uint8_t antialias) {
  *OutParam(out) = nullptr;
  auto s = Common(kVRXFunctionShadingPaint, 1, space, bbox, antialias);
  // The domain is ordered as low and high of the first input, then low and high of the second.
  // This is the one used when the caller gives none.
  const float unit[4] = {0, 1, 0, 1};
  std::copy_n(domain ? Floats(domain) : unit, 4, s->domain);
  if (const auto* m = reinterpret_cast<const VRXMatrix*>(matrix)) s->matrix = *m;
  const VRXMatrix& m = s->matrix;
  if (!AllFinite(s->domain) || !AllFinite(std::array{m.a, m.b, m.c, m.d, m.tx, m.ty})) {
    throw Failure("shading geometry is not finite");
  }
  if (!function) throw Failure("a function shading needs its function");
  s->function = Ref(function);
  const auto functions = Published<VRXFunctionProcs>(vrx_names::kFunction);
  if (!functions.ApplyFunction || !functions.GetDimIn || !functions.GetDimOut) {
    throw Failure("no function procedures");
  }
  const VRXColorSpaceProcs spaces = ColorSpaceProcedures();
  const int32_t n = spaces.NumComponents(space);
  int32_t inputs = 0, outputs = 0;
  Check(functions.GetDimIn(function, &inputs));
  Check(functions.GetDimOut(function, &outputs));
  // Two inputs are required here, against the single one of SampleAlong. The outputs must again
  // fill one colour of the space.
  if (inputs != 2 || outputs != n) {
    throw Failure("the shading's function does not fit its colour space");
  }
  engine::Shading& shading = s->shading;
  shading.kind = engine::Shading::Kind::kFunction;
  std::copy(s->domain, s->domain + 4, shading.domain);
  shading.matrix = {m.a, m.b, m.c, m.d, m.tx, m.ty};
  shading.divisions = kFunctionDivisions;
  // Cells need one more grid point than there are cells in each direction, so 64 divisions store
  // 65 by 65 colours of three floats, 12675 in all.
  shading.grid.reserve(size_t(kFunctionDivisions + 1) * (kFunctionDivisions + 1) * 3);
  std::vector<float> values(size_t(n), 0.f);
  // Rows follow the second input and the first input runs fastest, so colour (x, y) starts at
  // index (y * 65 + x) * 3. Both loops include the last division, which places the outer samples
  // on the domain's upper ends.
  for (int y = 0; y <= kFunctionDivisions; ++y) {
    for (int x = 0; x <= kFunctionDivisions; ++x) {
      const float in[2] = {s->domain[0] + (s->domain[1] - s->domain[0]) * x / kFunctionDivisions,
                           s->domain[2] + (s->domain[3] - s->domain[2]) * y / kFunctionDivisions};
      Check(functions.ApplyFunction(function, in, values.data()));
      float rgb[3];
      Check(spaces.ConvertOneColor(space, values.data(), DeviceRGBSpace(), rgb));
      for (float c : rgb) shading.grid.push_back(std::isfinite(c) ? std::clamp(c, 0.f, 1.f) : 0);
    }
  }
  // The domain's corners through the matrix bound what it paints.
  engine::Box box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  // An affine map turns the rectangle into a parallelogram, whose extremes lie at its corners, so
  // four points suffice. The unit domain with a = 100, d = 50, tx = 10, ty = 20 and no skew gives
  // 10 to 110 across and 20 to 70 up.
  for (const auto& [u, v] : {std::pair{s->domain[0], s->domain[2]},
                             {s->domain[1], s->domain[2]},
                             {s->domain[0], s->domain[3]},
                             {s->domain[1], s->domain[3]}}) {
    const float x = m.a * u + m.c * v + m.tx, y = m.b * u + m.d * v + m.ty;
    box = {std::min(box.left, x), std::min(box.bottom, y), std::max(box.right, x),
           std::max(box.top, y)};
  }
  s->extent = box;
  *out = Finish(std::move(s));
  return nullptr;
}

// Reads PDF's packed samples, most significant bit first.
class BitReader {
 public:
  // Only a reference is held, so the bytes must outlive the reader.
  explicit BitReader(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
  // Read does no bounds check of its own, so callers must ask here first, for one field or for a
  // whole group of them.
  bool Has(uint64_t bits) const { return m_bit + bits <= uint64_t(m_bytes.size()) * 8; }
  // Takes up to 32 bits and may cross byte boundaries. From the byte 0xB4, two reads of 4 bits
  // give 11 and then 4.
  uint32_t Read(int bits) {
    uint64_t value = 0;
    for (int i = 0; i < bits; ++i, ++m_bit) {
      value = (value << 1) | ((m_bytes[m_bit >> 3] >> (7 - (m_bit & 7))) & 1);
    }
    return uint32_t(value);
  }
  // A sample scaled into its decode range.
  float Sample(int bits, float low, float high) {
    // The divisor is the largest sample, so all ones give the high end exactly: 8 bits holding 255
    // over 0 to 10 give 10, and 51 gives 2. Doubles are used because a float cannot hold every
    // 32-bit sample.
    return float(low + double(Read(bits)) * (double(high) - low) / (std::ldexp(1.0, bits) - 1));
  }

 private:
  const std::vector<uint8_t>& m_bytes;
  uint64_t m_bit = 0;
};

// Appends the lowest bytes of the value, highest first: 0x1234 in two bytes is written as 12 34.
void PutBigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

// A decoded mesh: one flag per vertex (free-form) or patch, points and
// colour values in stream order.
struct Mesh {
  std::vector<uint8_t> flags;
  std::vector<float> points;
  std::vector<float> values;
};

// Used for field widths, which must be among the listed ones and not merely within a range.
bool ValidBits(int32_t bits, std::initializer_list<int32_t> allowed) {
  return std::find(allowed.begin(), allowed.end(), bits) != allowed.end();
}

// The records of the caller's bytes, as many as are whole.
Mesh Decode(const Server& s, const std::vector<uint8_t>& bytes, int32_t per_vertex) {
  // The widths and decode ranges must already be stored in the server, which ReadMesh does before
  // calling. The decode array holds x low, x high, y low, y high, then a pair for each colour
  // value.
  const VRXShadingMeshBits& b = s.bits;
  const float* d = s.decode.data();
  Mesh mesh;
  BitReader reader(bytes);
  const bool patches = s.kind == 6 || s.kind == 7;
  for (;;) {
    uint32_t flag = 0;
    const uint64_t vertex_bits = 2 * uint64_t(b.coordinate) + uint64_t(per_vertex) * b.component;
    // Lattice vertices carry no flag. Their place in the grid follows from their order and the row
    // length.
    if (s.kind != 5) {
      if (!reader.Has(uint64_t(b.flag))) break;
      flag = reader.Read(b.flag);
      if (patches && flag > 3) throw Failure("unknown patch flag");
    }
    int points = 1, colours = 1;
    if (patches) {
      // A patch with a nonzero flag shares an edge with the one before, so four points and two
      // colours are not in the stream. Kind 6 then has 8 points in place of 12, and kind 7 has 12
      // in place of 16.
      points = (s.kind == 6 ? 12 : 16) - (flag ? 4 : 0);
      colours = flag ? 2 : 4;
    }
    // The rest of the record is checked at once, so a truncated one adds nothing. With an 8-bit
    // flag, 16-bit coordinates and three 8-bit components a free-form vertex takes 64 bits, and 20
    // bytes yield two vertices with 4 bytes left over.
    if (!reader.Has(uint64_t(points) * 2 * b.coordinate +
                    uint64_t(colours) * per_vertex * b.component) ||
        !reader.Has(vertex_bits)) {
      break;
    }
    // The vector holds two floats for each point, hence the halving. The test precedes the appends
    // so that the bound is not passed.
    if (mesh.points.size() / 2 + size_t(points) > kMaxMeshPoints) {
      throw Failure("the mesh has too many vertices");
    }
    // Recorded only once the record is known to be whole, which keeps the flags in step with the
    // points.
    if (s.kind != 5) mesh.flags.push_back(uint8_t(flag));
    if (!patches) {
      mesh.points.push_back(reader.Sample(b.coordinate, d[0], d[1]));
      mesh.points.push_back(reader.Sample(b.coordinate, d[2], d[3]));
      for (int c = 0; c < per_vertex; ++c) {
        mesh.values.push_back(reader.Sample(b.component, d[4 + 2 * c], d[5 + 2 * c]));
      }
      continue;
    }
    for (int p = 0; p < points; ++p) {
      mesh.points.push_back(reader.Sample(b.coordinate, d[0], d[1]));
      mesh.points.push_back(reader.Sample(b.coordinate, d[2], d[3]));
    }
    for (int k = 0; k < colours * per_vertex; ++k) {
      // Colours follow one another, so the remainder picks the component and its decode pair. With
      // three values a colour, k = 4 is component 1, scaled by entries 6 and 7.
      const int c = k % per_vertex;
      mesh.values.push_back(reader.Sample(b.component, d[4 + 2 * c], d[5 + 2 * c]));
    }
  }
  return mesh;
}

// The decoded mesh in the engine's layout: 8-bit flags, 32-bit coordinates
// over the mesh's extent, 16-bit colour values (device RGB, or the
// parameter over its decode range).
void Encode(Server& s, const Mesh& mesh, int32_t per_vertex) {
  // Rescales the decoded floats to the mesh's own bounds, so the 32-bit coordinates spend their
  // precision on the area in use and not on the caller's wider decode range.
  engine::Shading& shading = s.shading;
  float x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
  for (size_t i = 0; i + 1 < mesh.points.size(); i += 2) {
    x0 = std::min(x0, mesh.points[i]);
    x1 = std::max(x1, mesh.points[i]);
    y0 = std::min(y0, mesh.points[i + 1]);
    y1 = std::max(y1, mesh.points[i + 1]);
  }
  if (mesh.points.empty()) x0 = x1 = y0 = y1 = 0;
  // The extent is taken before the ranges are widened below, so a flat mesh keeps its true bounds.
  s.extent = {x0, y0, x1, y1};
  // Scaling divides by the width, so a mesh with no width gets a range one unit wide. If every x
  // is 7 the range is 7 to 8 and each x is written as 0.
  if (!(x1 > x0)) x1 = x0 + 1;
  if (!(y1 > y0)) y1 = y0 + 1;
  const float ranges[4] = {x0, x1, y0, y1};
  std::copy(ranges, ranges + 4, shading.decode);
  // With a function the vertices carry its parameter and the engine gets the colour table. Without
  // one they carry finished RGB. ReadMesh must therefore set the function before this runs.
  const bool parametric = s.function.Get() != nullptr;
  shading.parametric = parametric;
  const float t0 = parametric ? s.decode[4] : 0, t1 = parametric ? s.decode[5] : 1;
  for (int c = 0; c < 3; ++c) {
    // All three colour pairs get the same range, although a parametric mesh writes just one value
    // for each vertex.
    shading.decode[4 + 2 * c] = t0;
    shading.decode[5 + 2 * c] = t1;
  }
  // One converted colour at a time: a colour is per_vertex values in.
  std::vector<float> colours;
  if (parametric) {
    colours = mesh.values;
  } else {
    const VRXColorSpaceProcs spaces = ColorSpaceProcedures();
    colours.reserve(mesh.values.size() / size_t(per_vertex) * 3);
    for (size_t i = 0; i + size_t(per_vertex) <= mesh.values.size(); i += size_t(per_vertex)) {
      float rgb[3];
      Check(spaces.ConvertOneColor(s.space.Get(), &mesh.values[i], DeviceRGBSpace(), rgb));
      for (float c : rgb) colours.push_back(std::isfinite(c) ? std::clamp(c, 0.f, 1.f) : 0);
    }
  }
  const int32_t out_values = parametric ? 1 : 3;
  // Doubles keep all 32 bits. A value of 5 over 0 to 10 scales to 2147483647.5, rounds to
  // 2147483648 and is written as 80 00 00 00. The clamp comes before the narrowing, so rounding
  // cannot wrap round.
  auto put_coordinate = [&](float v, float low, float high) {
    const double scaled = (double(v) - low) / (double(high) - low) * 4294967295.0;
    PutBigEndian(shading.mesh, uint32_t(std::clamp(std::llround(scaled), 0LL, 4294967295LL)), 4);
  };
  auto put_value = [&](float v) {
    // An empty range writes 0 and so avoids a division by zero. Otherwise 0.5 over 0 to 1 scales
    // to 32767.5 and is written as 80 00.
    const double scaled = t1 > t0 ? (double(v) - t0) / (double(t1) - t0) * 65535.0 : 0;
    PutBigEndian(shading.mesh, uint32_t(std::clamp(std::llround(scaled), 0LL, 65535LL)), 2);
  };
  const bool patches = s.kind == 6 || s.kind == 7;
  size_t point = 0, colour = 0;
  // A lattice has no flags to count, so its records are counted from its points.
  const size_t records = s.kind == 5 ? mesh.points.size() / 2 : mesh.flags.size();
  for (size_t r = 0; r < records; ++r) {
    const uint8_t flag = s.kind == 5 ? 0 : mesh.flags[r];
    if (s.kind != 5) shading.mesh.push_back(flag);
    // These counts must match the ones Decode used, because the two running indexes walk the flat
    // arrays by them alone.
    const int points = patches ? (s.kind == 6 ? 12 : 16) - (flag ? 4 : 0) : 1;
    const int count = patches ? (flag ? 2 : 4) : 1;
    for (int p = 0; p < points; ++p, point += 2) {
      put_coordinate(mesh.points[point], x0, x1);
      put_coordinate(mesh.points[point + 1], y0, y1);
    }
    for (int k = 0; k < count * out_values; ++k) put_value(colours[colour++]);
  }
}

// Shared by the two mesh constructors, which must have set the kind and colour space. It checks
// the widths, stores the ranges, builds the table if there is a function, then decodes and
// encodes. Any failure throws before a paint is made.
void ReadMesh(Server& s, KLUContainer data, VRXPaintValue bits, KLUContainer function,
              VRXPaintValue decode) {
  const auto* b = reinterpret_cast<const VRXShadingMeshBits*>(bits);
  if (!b) throw Failure("a mesh needs its bits per value");
  if (!ValidBits(b->coordinate, {1, 2, 4, 8, 12, 16, 24, 32})) {
    throw Failure("unsupported bits per coordinate");
  }
  if (!ValidBits(b->component, {1, 2, 4, 8, 12, 16})) {
    throw Failure("unsupported bits per component");
  }
  if (s.kind != 5 && !ValidBits(b->flag, {2, 4, 8})) throw Failure("unsupported bits per flag");
  s.bits = *b;
  const int32_t n = ColorSpaceProcedures().NumComponents(s.space.Get());
  // A function takes one parameter at each vertex in place of a full colour, which shortens both
  // the records and the decode array.
  const int32_t per_vertex = function ? 1 : n;
  if (!Floats(decode)) throw Failure("a mesh needs its decode ranges");
  // The caller's array must hold this many floats: 10 for three components without a function, 6
  // with a function.
  s.decode.assign(Floats(decode), Floats(decode) + 4 + 2 * per_vertex);
  if (!AllFinite(s.decode)) throw Failure("shading geometry is not finite");
  if (function) {
    s.function = Ref(function);
    // The table spans the same range over which Encode scales the parameter, so a written 0
    // matches its first colour and 65535 its last.
    SampleAlong(s.space.Get(), function, s.decode[4], s.decode[5], s.shading.rgb);
  }
  // The stream is kept for the getters; drawing uses the encoded copy.
  s.data = Ref(data);
  const Mesh mesh = Decode(s, ReadWholeStream(data, kVRXMaxMeshBytes, "mesh data"), per_vertex);
  Encode(s, mesh, per_vertex);
  const bool patches = s.kind == 6 || s.kind == 7;
  s.shading.kind = s.kind == 4   ? engine::Shading::Kind::kFreeForm
                   : s.kind == 5 ? engine::Shading::Kind::kLattice
                   : s.kind == 6 ? engine::Shading::Kind::kCoons
                                 : engine::Shading::Kind::kTensor;
  // A nonzero flag borrows an edge from the patch before, and the first patch has none to borrow
  // from.
  if (patches && !mesh.flags.empty() && mesh.flags[0] != 0) {
    throw Failure("a patch mesh starts with a patch of its own");
  }
}

KLUError NewMeshShading(KLUContainer* out, KLUContainer space, VRXPaintValue kind,
                        KLUContainer data, VRXPaintValue bits, KLUContainer function,
                        VRXPaintValue decode, VRXPaintValue bbox, uint8_t antialias, uint8_t) {
  *OutParam(out) = nullptr;
  // Kind 5 is refused because a lattice also needs its row length and has a constructor of its
  // own.
  if (kind != 4 && kind != 6 && kind != 7) throw Failure("unknown mesh kind");
  auto s = Common(kVRXMeshShadingPaint, int32_t(kind), space, bbox, antialias);
  ReadMesh(*s, data, bits, function, decode);
  *out = Finish(std::move(s));
  return nullptr;
}

KLUError NewLatticeShading(KLUContainer* out, KLUContainer space, KLUContainer data,
                           VRXPaintValue vertices_per_row, VRXPaintValue bits,
                           KLUContainer function, VRXPaintValue decode, VRXPaintValue bbox,
                           uint8_t antialias, uint8_t) {
  *OutParam(out) = nullptr;
  // One vertex a row forms no cells. The upper bound also keeps the value within the signed type
  // it is stored in.
  if (vertices_per_row < 2 || vertices_per_row > (1u << 24)) {
    throw Failure("a lattice needs two vertices a row");
  }
  auto s = Common(kVRXLatticeShadingPaint, 5, space, bbox, antialias);
  s->vertices_per_row = int32_t(vertices_per_row);
  s->shading.vertices_per_row = s->vertices_per_row;
  ReadMesh(*s, data, bits, function, decode);
  *out = Finish(std::move(s));
  return nullptr;
}

// The server behind a paint made by `slot`, or the getter's refusal.
const Server& ServerOf(KLUContainer paint, int32_t slot, const char* refusal) {
  // The slot is compared as well as the type, so the getter for axial shadings refuses a radial
  // one even though both are shading servers.
  const Server* s = ShadingServerOf(paint);
  if (!s || s->slot != slot) throw Failure(refusal);
  return *s;
}

// Lets a caller pass null for an output it does not want. Arrays are tested separately, since
// their lengths vary.
template <typename T>
void Put(T* out, const T& value) {
  if (out) *out = value;
}

// A shading without a box reports one infinite on all sides. Otherwise the caller gets back the
// sides in the order first given.
void PutBox(const Server& s, VRXRect* bbox) {
  Put(bbox, s.bounded ? s.bbox : VRXRect{-INFINITY, -INFINITY, INFINITY, INFINITY});
}

template <int32_t Slot>
KLUError GetAxialOrRadial(KLUContainer paint, KLUContainer* space, float* coords,
                          KLUContainer* function, float* domain, int32_t* extend, VRXRect* bbox,
                          uint8_t* antialias) {
  const Server& s = ServerOf(
      paint, Slot, Slot == kVRXAxialShadingPaint ? "not an axial shading" : "not a radial shading");
  Put(space, s.space.Get());
  // The caller's array needs room for four floats for an axial shading and six for a radial one.
  if (coords) std::copy_n(s.coords, Slot == kVRXAxialShadingPaint ? 4 : 6, coords);
  Put(function, s.function.Get());
  if (domain) std::copy_n(s.domain, 2, domain);
  Put(extend, s.extend);
  PutBox(s, bbox);
  Put(antialias, s.antialias);
  return nullptr;
}

KLUError GetFunctionShading(KLUContainer paint, KLUContainer* space, float* domain,
                            KLUContainer* function, VRXMatrix* matrix, VRXRect* bbox,
                            uint8_t* antialias) {
  const Server& s = ServerOf(paint, kVRXFunctionShadingPaint, "not a function shading");
  Put(space, s.space.Get());
  if (domain) std::copy_n(s.domain, 4, domain);
  Put(function, s.function.Get());
  Put(matrix, s.matrix);
  PutBox(s, bbox);
  Put(antialias, s.antialias);
  return nullptr;
}

// The outputs both mesh getters share.
void PutMesh(const Server& s, KLUContainer* space, KLUContainer* data, VRXShadingMeshBits* bits,
             KLUContainer* function, float* decode, VRXRect* bbox, uint8_t* antialias) {
  Put(space, s.space.Get());
  Put(data, s.data.Get());
  Put(bits, s.bits);
  Put(function, s.function.Get());
  // Writes four floats plus two for each value at a vertex, so the caller's array must be as long
  // as the one the shading was made with.
  if (decode) std::copy(s.decode.begin(), s.decode.end(), decode);
  PutBox(s, bbox);
  Put(antialias, s.antialias);
}

KLUError GetTriangleShading(KLUContainer paint, KLUContainer* space, int32_t* kind,
                            KLUContainer* data, VRXShadingMeshBits* bits, KLUContainer* function,
                            float* decode, VRXRect* bbox, uint8_t* antialias) {
  const Server& s = ServerOf(paint, kVRXMeshShadingPaint, "not a mesh shading");
  Put(kind, s.kind);
  PutMesh(s, space, data, bits, function, decode, bbox, antialias);
  return nullptr;
}

KLUError GetLatticeShading(KLUContainer paint, KLUContainer* space, KLUContainer* data,
                           int32_t* vertices_per_row, VRXShadingMeshBits* bits,
                           KLUContainer* function, float* decode, VRXRect* bbox,
                           uint8_t* antialias) {
  const Server& s = ServerOf(paint, kVRXLatticeShadingPaint, "not a lattice shading");
  Put(vertices_per_row, s.vertices_per_row);
  PutMesh(s, space, data, bits, function, decode, bbox, antialias);
  return nullptr;
}

}  // namespace

// Fills ten entries, a constructor and a getter for each of five slots, and leaves the other
// entries of both tables as they were. The axial and radial pairs come from the same templates, so
// a change there affects both.
void ShadingProcedures(VRXNewPaintProcs& make, VRXPaintProcs& paint) {
  make.NewAxialShadingServer = kSafe<NewAxialOrRadial<kVRXAxialShadingPaint>>;
  make.NewRadialShadingServer = kSafe<NewAxialOrRadial<kVRXRadialShadingPaint>>;
  make.NewFunctionShadingServer = kSafe<NewFunctionShading>;
  make.NewMeshShadingServer = kSafe<NewMeshShading>;
  make.NewLatticeShadingServer = kSafe<NewLatticeShading>;
  paint.GetAxialShadingParameters = kSafe<GetAxialOrRadial<kVRXAxialShadingPaint>>;
  paint.GetRadialShadingParameters = kSafe<GetAxialOrRadial<kVRXRadialShadingPaint>>;
  paint.GetFunctionShadingParameters = kSafe<GetFunctionShading>;
  paint.GetTriangleShadingParameters = kSafe<GetTriangleShading>;
  paint.GetLatticeShadingParameters = kSafe<GetLatticeShading>;
}

}  // namespace vrx
