// Device paths: outlines in a port's device space, made from a caller's
// points or a path of the path family, combined by the engine's area
// operations and drawn or clipped to by raster ports.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "graphics.h"
#include "meetrix/engine/path_ops.h"
#include "meetrix/vrx/display_list_names.h"
#include "meetrix/vrx/display_list_procs.h"

namespace vrx {
namespace {

namespace engine = meetrix::engine;

// Wraps an engine outline in a container along with five numbers from its factory. Points are
// checked and copied before the outline is built, paths of the path family are converted by
// PathOutline, and Combine builds a new device path from two existing ones. Translate is the one
// procedure that alters a path in place. DevicePathOutline and NewDevicePath, outside the
// anonymous namespace, lend an outline and wrap one.
KLUClass g_device_path_class = nullptr;

// As many entries as a path of the path family may hold.
constexpr int32_t kMaxDevicePathEntries = int32_t{1} << 24;

struct DevicePath {
  engine::SinkPath path;
  int32_t values[5] = {};  // what the factory passed through
};

DevicePath& Checked(KLUContainer container) {
  auto* data = InstanceOf<DevicePath>(container, g_device_path_class);
  if (!data) throw Failure("not a device path");
  return *data;
}

// Without values the five numbers stay zero, as for paths from NewDevicePath.
KLUContainer Make(engine::SinkPath path, const int32_t* values = nullptr) {
  auto data = std::make_unique<DevicePath>();
  data->path = std::move(path);
  if (values) std::copy(values, values + 5, data->values);
  return NewInstance(g_device_path_class, std::move(data), true);
}

KLUError NewPathPoints(KLUContainer* out, int32_t count, const void* ops, const int32_t* points,
                       int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  *OutParam(out) = nullptr;
  if (count < 0) throw Failure("a negative point count");
  // Checked before anything is copied: the count is the caller's word.
  if (count > kMaxDevicePathEntries) throw Failure("too many path points");
  // The count is in floats, not points: 6 means three points and 5 is refused.
  if (count % 2) throw Failure("path points come in x, y pairs");
  // The entries are the path buffers' floats.
  std::vector<float> xy(static_cast<size_t>(count));
  if (count && !points) throw Failure("no path arrays");
  // The parameter is typed int32_t but carries float bits, so they are copied and not converted:
  // 0x3F800000 must arrive as 1.0, not as 1065353216.
  if (count) std::memcpy(xy.data(), points, xy.size() * sizeof(float));
  const int32_t values[5] = {a, b, c, d, e};
  *out = Make(OutlineOfPoints(xy.size(), static_cast<const uint8_t*>(ops), xy.data()), values);
  return nullptr;
}

KLUError NewPathPath(KLUContainer* out, KLUContainer path, int32_t b, int32_t c, int32_t d,
                     int32_t e) {
  *OutParam(out) = nullptr;
  // This factory has no first number; the zero keeps the others at the places NewPathPoints uses.
  const int32_t values[5] = {0, b, c, d, e};
  *out = Make(PathOutline(path), values);
  return nullptr;
}

KLUError GetBoundingBox(KLUContainer container, float* box) {
  OutlineBounds(Checked(container).path, OutParam(box));
  return nullptr;
}

KLUError GetAllocSize(KLUContainer container, uint32_t* size) {
  const DevicePath& data = Checked(container);
  // Counts the elements in use, not the vectors' capacity, and stops at the largest uint32_t
  // instead of wrapping.
  const size_t bytes = sizeof data + data.path.verbs.size() * sizeof data.path.verbs[0] +
                       data.path.points.size() * sizeof data.path.points[0];
  *OutParam(size) = uint32_t(std::min<size_t>(bytes, std::numeric_limits<uint32_t>::max()));
  return nullptr;
}

KLUError Translate(KLUContainer container, float dx, float dy) {
  DevicePath& data = Checked(container);
  // Tested before the loop, as adding a NaN or infinity would ruin the points with no way back.
  if (!std::isfinite(dx) || !std::isfinite(dy)) throw Failure("offset is not finite");
  for (engine::SinkPoint& p : data.path.points) {
    p.x += dx;
    p.y += dy;
  }
  return nullptr;
}

template <engine::PathOp kOp>
KLUError Combine(KLUContainer* out, KLUContainer a, KLUContainer b) {
  *OutParam(out) = nullptr;
  // Neither input changes. The result takes its five numbers from the first path, so the order of
  // the arguments counts even for a union.
  const DevicePath& first = Checked(a);
  const DevicePath& second = Checked(b);
  *out = Make(engine::CombinePaths(first.path, false, second.path, false, kOp), first.values);
  return nullptr;
}

KLUError InPath(KLUContainer container, float x, float y, int32_t* inside) {
  *OutParam(inside) = OutlineContains(Checked(container).path, x, y, false) ? 1 : 0;
  return nullptr;
}

}  // namespace

bool RegisterDevicePaths(meetrix::engines::Registrar& registrar) {
  const KLUClassDesc desc{sizeof(KLUClassDesc), "VRX.DevicePath", nullptr, 0, nullptr};
  if (Base().containers.RegisterInterface(&g_device_path_class, &desc)) return false;
  const VRXDevicePathProcs path{kSafe<GetBoundingBox>,
                                kSafe<GetAllocSize>,
                                kSafe<Translate>,
                                kSafe<Combine<engine::PathOp::kUnion>>,
                                kSafe<Combine<engine::PathOp::kIntersect>>,
                                kSafe<Combine<engine::PathOp::kXor>>,
                                kSafe<InPath>};
  return registrar.Register<vrx_names::kNewDevicePath>(
             VRXNewDevicePathProcs{kSafe<NewPathPoints>, kSafe<NewPathPath>}) &&
         registrar.Register<vrx_names::kDevicePath>(path);
}

const engine::SinkPath& DevicePathOutline(KLUContainer path) {
  // The reference points into the container: it lasts as long as the path and follows a later
  // Translate.
  return Checked(path).path;
}

KLUContainer NewDevicePath(engine::SinkPath outline) {
  return Make(std::move(outline));
}

}  // namespace vrx
