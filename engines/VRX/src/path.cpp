// Paths, compositors and render options. A path of points keeps its
// outline in the engine's path form; render options keep what their setters
// stored. Text paths, Boolean paths, shared Bezier buffers and compositors
// are registered complete but not implemented.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "graphics.h"
#include "meetrix/engine/vector_sink.h"
#include "meetrix/vrx/path_names.h"
#include "meetrix/vrx/path_procs.h"

namespace vrx {
namespace {

namespace engine = meetrix::engine;
using Verb = engine::SinkPath::Verb;

KLUClass g_path_class = nullptr;
KLUClass g_options_class = nullptr;

// Bounds a caller's arrays may declare.
constexpr size_t kMaxPathEntries = size_t{1} << 24;

struct PathData {
  engine::SinkPath path;
};

struct OptionsData {
  Ref dictionary;
  int32_t visibility = 1;
  float greek_size = 0;
  int32_t wire_frame = 0;
  float gamma = 1;
  uint32_t port_options = 0;
  uint32_t port_mask = 0;
};

PathData& CheckedPath(KLUContainer container) {
  auto* data = InstanceOf<PathData>(container, g_path_class);
  if (!data) throw Failure("not a path");
  return *data;
}

OptionsData& CheckedOptions(KLUContainer container) {
  auto* data = InstanceOf<OptionsData>(container, g_options_class);
  if (!data) throw Failure("not render options");
  return *data;
}

KLUContainer MakePath(engine::SinkPath path) {
  auto data = std::make_unique<PathData>();
  data->path = std::move(path);
  return NewInstance(g_path_class, std::move(data), true);
}

// One operator byte per point; every point is finite and a segment never
// runs past the last point.
engine::SinkPath PathOfPoints(size_t count, const uint8_t* ops, const float* points) {
  if (count % 2 != 0) throw Failure("path points come in x, y pairs");
  if (count > kMaxPathEntries) throw Failure("too many path points");
  if (count && (!ops || !points)) throw Failure("no path arrays");
  const size_t n = count / 2;
  engine::SinkPath path;
  bool open = false;
  for (size_t i = 0; i < n;) {
    const uint8_t op = ops[i] & uint8_t(~kVRXPathClose);
    const size_t take = op == kVRXPathCurveTo ? 3 : 1;
    if (op > kVRXPathCurveTo) throw Failure("unknown path operator");
    if (op != kVRXPathMoveTo && !open) throw Failure("path segment before its first point");
    if (n - i < take) throw Failure("path curve needs more points than given");
    for (size_t k = 0; k < take; ++k) {
      const float x = points[2 * (i + k)], y = points[2 * (i + k) + 1];
      if (!std::isfinite(x) || !std::isfinite(y)) throw Failure("path point is not finite");
      path.points.push_back({x, y});
    }
    path.verbs.push_back(op == kVRXPathMoveTo   ? Verb::kMove
                         : op == kVRXPathLineTo ? Verb::kLine
                                                : Verb::kCubic);
    open = true;
    // The close bit of a curve sits on its end point.
    if (ops[i + take - 1] & kVRXPathClose) path.verbs.push_back(Verb::kClose);
    i += take;
  }
  return path;
}

KLUError NewPath(KLUContainer* out, VRXPathValue count, const void* ops, const void* points,
                 VRXPathValue, uint32_t, VRXPathValue, KLUContainer) {
  *OutParam(out) = nullptr;
  *out = MakePath(
      PathOfPoints(count, static_cast<const uint8_t*>(ops), static_cast<const float*>(points)));
  return nullptr;
}

KLUError GetPathType(KLUContainer path, int32_t* type) {
  CheckedPath(path);
  *OutParam(type) = 0;
  return nullptr;
}

KLUError GetBoundingBox(KLUContainer container, float* box) {
  const engine::SinkPath& path = CheckedPath(container).path;
  OutParam(box);
  std::fill(box, box + 4, 0.f);
  if (path.points.empty()) return nullptr;
  double left = std::numeric_limits<double>::max(), top = left;
  double right = std::numeric_limits<double>::lowest(), bottom = right;
  for (const engine::SinkPoint& p : path.points) {
    left = std::min(left, p.x);
    top = std::min(top, p.y);
    right = std::max(right, p.x);
    bottom = std::max(bottom, p.y);
  }
  box[0] = float(left);
  box[1] = float(top);
  box[2] = float(right);
  box[3] = float(bottom);
  return nullptr;
}

KLUError Transform(KLUContainer* out, KLUContainer container, const float* m) {
  *OutParam(out) = nullptr;
  engine::SinkPath path = CheckedPath(container).path;
  if (!m) throw Failure("no matrix");
  for (int i = 0; i < 6; ++i) {
    if (!std::isfinite(m[i])) throw Failure("matrix is not finite");
  }
  for (engine::SinkPoint& p : path.points) {
    const double x = p.x, y = p.y;
    p.x = m[0] * x + m[2] * y + m[4];
    p.y = m[1] * x + m[3] * y + m[5];
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) throw Failure("transformed path overflows");
  }
  *out = MakePath(std::move(path));
  return nullptr;
}

// Crossings of a ray from (x, y) towards +x with one edge, signed by the
// edge's direction.
int Winding(engine::SinkPoint a, engine::SinkPoint b, double x, double y) {
  if ((a.y <= y) == (b.y <= y)) return 0;
  const double t = (y - a.y) / (b.y - a.y);
  if (a.x + t * (b.x - a.x) <= x) return 0;
  return b.y > a.y ? 1 : -1;
}

KLUError InPath(KLUContainer container, float x, float y, int32_t even_odd, int32_t* inside) {
  const engine::SinkPath& path = CheckedPath(container).path;
  OutParam(inside);
  int winding = 0, crossings = 0;
  ForEachChord(path, true, [&](engine::SinkPoint from, engine::SinkPoint to) {
    const int w = Winding(from, to, x, y);
    winding += w;
    crossings += w != 0;
  });
  *inside = even_odd ? (crossings % 2) : (winding != 0);
  return nullptr;
}

KLUError NewRenderOptions(KLUContainer* out, VRXPathValue dictionary) {
  *OutParam(out) = nullptr;
  auto data = std::make_unique<OptionsData>();
  data->dictionary = Ref(reinterpret_cast<KLUContainer>(dictionary));
  *out = NewInstance(g_options_class, std::move(data), true);
  return nullptr;
}

KLUError SetColorConvertOptions(KLUContainer options, KLUContainer dictionary) {
  CheckedOptions(options).dictionary = Ref(dictionary);
  return nullptr;
}
KLUError GetColorConvertOptions(KLUContainer options, KLUContainer* dictionary) {
  *OutParam(dictionary) = CheckedOptions(options).dictionary.Get();
  return nullptr;
}
KLUError SetVisibility(KLUContainer options, int32_t visibility) {
  CheckedOptions(options).visibility = visibility;
  return nullptr;
}
KLUError GetVisibility(KLUContainer options, int32_t* visibility) {
  *OutParam(visibility) = CheckedOptions(options).visibility;
  return nullptr;
}
KLUError SetGreekInfo(KLUContainer options, float size) {
  if (!std::isfinite(size) || size < 0) throw Failure("bad greeking size");
  CheckedOptions(options).greek_size = size;
  return nullptr;
}
KLUError GetGreekSize(KLUContainer options, float* size) {
  *OutParam(size) = CheckedOptions(options).greek_size;
  return nullptr;
}
KLUError SetWireFrameInfo(KLUContainer options, int32_t mode) {
  CheckedOptions(options).wire_frame = mode;
  return nullptr;
}
KLUError GetWireFrameMode(KLUContainer options, int32_t* mode) {
  *OutParam(mode) = CheckedOptions(options).wire_frame;
  return nullptr;
}
KLUError SetLinearizationGamma(KLUContainer options, float gamma) {
  if (!std::isfinite(gamma) || gamma <= 0) throw Failure("bad linearisation gamma");
  CheckedOptions(options).gamma = gamma;
  return nullptr;
}
KLUError GetLinearizationGamma(KLUContainer options, float* gamma) {
  *OutParam(gamma) = CheckedOptions(options).gamma;
  return nullptr;
}
KLUError SetGroupPortOptionsMask(KLUContainer options, uint32_t port_options, uint32_t mask) {
  OptionsData& data = CheckedOptions(options);
  data.port_options = (data.port_options & ~mask) | (port_options & mask);
  data.port_mask |= mask;
  return nullptr;
}
KLUError GetGroupPortOptionsMask(KLUContainer options, uint32_t* port_options, uint32_t* mask) {
  const OptionsData& data = CheckedOptions(options);
  *OutParam(port_options) = data.port_options;
  *OutParam(mask) = data.port_mask;
  return nullptr;
}

}  // namespace

bool RegisterPaths(meetrix::engines::Registrar& registrar) {
  const KLUClassDesc path_desc{sizeof(KLUClassDesc), "VRX.Path", nullptr, 0, nullptr};
  const KLUClassDesc options_desc{sizeof(KLUClassDesc), "VRX.RenderOptions", nullptr, 0, nullptr};
  if (Base().containers.RegisterInterface(&g_path_class, &path_desc) ||
      Base().containers.RegisterInterface(&g_options_class, &options_desc)) {
    return false;
  }
  VRXNewPathProcs make{};
  make.NewPath = kSafe<NewPath>;
  VRXPathProcs path{};
  path.GetPathType = kSafe<GetPathType>;
  path.GetBoundingBox = kSafe<GetBoundingBox>;
  path.Transform = kSafe<Transform>;
  path.InPath = kSafe<InPath>;
  const VRXRenderOptionsProcs options{
      kSafe<SetColorConvertOptions>, kSafe<GetColorConvertOptions>, nullptr,
      kSafe<SetVisibility>,          kSafe<GetVisibility>,          kSafe<SetGreekInfo>,
      kSafe<GetGreekSize>,           kSafe<SetWireFrameInfo>,       kSafe<GetWireFrameMode>,
      kSafe<SetLinearizationGamma>,  kSafe<GetLinearizationGamma>,  kSafe<SetGroupPortOptionsMask>,
      kSafe<GetGroupPortOptionsMask>};
  return registrar.Register<vrx_names::kNewPath>(make) &&
         registrar.Register<vrx_names::kPath>(path) &&
         registrar.Register<vrx_names::kSharedBezierPath>(VRXSharedBezierPathProcs{}) &&
         registrar.Register<vrx_names::kNewCompositor>(VRXNewCompositorProcs{}) &&
         registrar.Register<vrx_names::kCompositor>(VRXCompositorProcs{}) &&
         registrar.Register<vrx_names::kNewRenderOptions>(
             VRXNewRenderOptionsProcs{kSafe<NewRenderOptions>}) &&
         registrar.Register<vrx_names::kRenderOptions>(options);
}

}  // namespace vrx

namespace vrx {

const engine::SinkPath& PathOutline(KLUContainer path) {
  return CheckedPath(path).path;
}

KLUContainer NewPointsPath(size_t count, const uint8_t* ops, const float* points) {
  return MakePath(PathOfPoints(count, ops, points));
}

bool PathContains(KLUContainer path, float x, float y, bool even_odd) {
  int32_t inside = 0;
  Check(InPath(path, x, y, even_odd ? 1 : 0, &inside));
  return inside != 0;
}

}  // namespace vrx
