#pragma once
// Images, paints and ports of the graphics library: their registration and
// what the three families need of one another.

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal.h"
#include "meetrix/engine/canvas.h"
#include "meetrix/engine/display_list.h"
#include "meetrix/engine/pdf.h"
#include "meetrix/engine/vector_device.h"
#include "meetrix/engines/registrar.h"
#include "meetrix/vrx/paint_procs.h"
#include "meetrix/vrx/pipeline_procs.h"
#include "meetrix/vrx/port_procs.h"

namespace vrx {

// Images: bound to the base library's shared buffers at registration.
bool RegisterImages(meetrix::engines::Registrar& registrar, KLULookupProc lookup);
struct ImagePixels {
  uint8_t* base = nullptr;
  int32_t bounds[4] = {};  // left, top, right, bottom
  int32_t bits_per_pixel = 0;
  int32_t byte_width = 0;
  int32_t flags = 0;            // kVRXImage... flags it was made with
  KLUContainer mask = nullptr;  // its soft mask, borrowed, or null
};
// False for anything that is not an image of ours.
bool ImagePixelsOf(KLUContainer image, ImagePixels* out);

// Paints.
bool RegisterPaints(meetrix::engines::Registrar& registrar);
void ReleasePaints();
// The paint's colour as device RGB and its alpha; false for anything that
// is not a paint of ours.
bool PaintColour(KLUContainer paint, float* rgb, float* alpha);
// The same converted with a rendering intent (kVRXIntent...; anything else
// is the relative colorimetric intent every paint is made with).
bool PaintColour(KLUContainer paint, int32_t intent, float* rgb, float* alpha);
// `count` colours of `space` converted to device RGB (three floats each,
// 0 to 1) with a rendering intent as above.
void ConvertToRGB(KLUContainer space, const float* values, uint32_t count, int32_t intent,
                  float* rgb);

// A constant paint's colour space (borrowed) and values; false for
// anything else.
bool PaintValues(KLUContainer paint, KLUContainer* space, std::vector<float>* values);
// A constant paint of device RGB, with the caller's reference.
KLUContainer NewDeviceRGBPaint(const float* rgb);
KLUContainer DeviceRGBSpace();  // borrowed

// Ports; also hands the PDF engine its port lookup.
bool RegisterPorts(meetrix::engines::Registrar& registrar);

void ReleasePorts();

// Every exception stops at a procedure's edge: memory becomes the base
// library's out-of-memory error, anything else an error with its text.
// Procedures that answer a value rather than an error answer its zero.
template <auto Fn>
struct Safe;
template <typename R, typename... A, R (*Fn)(A...)>
struct Safe<Fn> {
  static R Call(A... args) noexcept {
    try {
      return Fn(args...);
    } catch (const std::bad_alloc&) {
      if constexpr (std::is_same_v<R, KLUError>) return OutOfMemory();
    } catch (const std::exception& caught) {
      if constexpr (std::is_same_v<R, KLUError>) return Error(caught.what());
    } catch (...) {
      if constexpr (std::is_same_v<R, KLUError>) return Error("unknown failure");
    }
    if constexpr (!std::is_void_v<R>) return R{};
  }
};
template <auto Fn>
inline constexpr auto kSafe = &Safe<Fn>::Call;

// Factories answering the new object directly, or null on any failure.
template <auto Make>
struct Direct;
template <typename... A, KLUContainer (*Make)(A...)>
struct Direct<Make> {
  static KLUContainer Call(A... args) noexcept {
    try {
      return Make(args...);
    } catch (...) {
      return nullptr;
    }
  }
};
template <auto Make>
inline constexpr auto kDirect = &Direct<Make>::Call;

// A failure with the library's message, raised inside procedures.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An out-parameter a procedure writes through; null is refused.
template <typename T>
T* OutParam(T* out) {
  if (!out) throw Failure("no out-parameter");
  return out;
}

// The error an object keeps for its caller (`Of` finds the object): handed
// back with a reference, replaced by another taking its own.
template <auto Of>
KLUError GetKeptError(KLUContainer container, KLUError* out) {
  const KLUError held = Of(container).error;
  *OutParam(out) = held ? Base().errors.AddRef(held) : nullptr;
  return nullptr;
}
template <auto Of>
KLUError SetKeptError(KLUContainer container, KLUError error) {
  KLUError& slot = Of(container).error;
  if (error) Base().errors.AddRef(error);
  if (slot) Base().errors.Release(slot);
  slot = error;
  return nullptr;
}

// A table of the library's own as the base library publishes it (null
// slots where a procedure is not registered).
template <typename Procs>
Procs Published(const KLUInterfaceNames& names) {
  static_assert(sizeof(Procs) % sizeof(KLUProcAddr) == 0);
  std::array<KLUProcAddr, sizeof(Procs) / sizeof(KLUProcAddr)> slots{};
  for (uint32_t i = 0; i < names.count && i < slots.size(); ++i) {
    slots[i] = Base().lookup(names.interface_name, names.pairs[i].method, names.pairs[i].procedure);
  }
  Procs procs{};
  std::memcpy(&procs, slots.data(), sizeof procs);
  return procs;
}

// Binds an object's methods of a set by their names; false when one is
// missing.
template <typename Procs>
inline bool BindMethods(KLUContainer object, const KLUMethodSetNames& names, Procs& procs) {
  const Bound& base = Base();
  for (uint32_t i = 0; i < names.count; ++i) {
    KLUStringAtom method = base.strings.NewStringAtom(names.pairs[i].method);
    KLUStringAtom procedure = base.strings.NewStringAtom(names.pairs[i].procedure);
    KLUProcAddr proc = nullptr;
    KLUError error = base.containers.GetMethod(&proc, object, method, procedure, 1);
    base.strings.DeleteStringAtom(method);
    base.strings.DeleteStringAtom(procedure);
    if (error) base.errors.Release(error);
    if (error || !proc) return false;
    std::memcpy(reinterpret_cast<char*>(&procs) + i * sizeof proc, &proc, sizeof proc);
  }
  return true;
}

// Raises an error handle a procedure answered: out of memory as
// std::bad_alloc, anything else as a Failure with its text.
inline void Check(KLUError error) {
  if (!error) return;
  const Bound& base = Base();
  const char* component = base.strings.GetCString(base.errors.GetComponent(error));
  const bool memory = component && std::strcmp(component, kKLUOutOfMemoryComponent) == 0 &&
                      base.errors.GetID(error) == kKLUOutOfMemoryID;
  const char* text = base.strings.GetCString(base.errors.GetErrorMessage(error));
  std::string message = text && *text ? text : "failure";
  base.errors.Release(error);
  if (memory) throw std::bad_alloc();
  throw Failure(message);
}

// One reference of a container, released when dropped.
class Ref {
 public:
  Ref() = default;
  // Adds a reference; throws Failure("invalid container") for a dead one.
  explicit Ref(KLUContainer container) : m_container(container) {
    if (m_container && !Base().containers.AddRef(m_container)) {
      m_container = nullptr;
      throw Failure("invalid container");
    }
  }
  Ref(const Ref& other) : Ref(other.m_container) {}
  Ref(Ref&& other) noexcept : m_container(std::exchange(other.m_container, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(m_container, other.m_container);
    return *this;
  }
  ~Ref() {
    if (m_container) Base().containers.Release(m_container);
  }
  KLUContainer Get() const { return m_container; }
  // A new reference for a caller.
  KLUContainer Share() const {
    if (m_container) Base().containers.AddRef(m_container);
    return m_container;
  }

 private:
  KLUContainer m_container = nullptr;
};

// The instance data of one of our classes, or null.
template <typename T>
T* InstanceOf(KLUContainer container, KLUClass cls) {
  void* data = nullptr;
  if (!container || !cls) return nullptr;
  // "Not of this class" comes back as an error, which is ours to drop.
  if (KLUError error = Base().containers.GetInstance(&data, container, cls)) {
    Base().errors.Release(error);
    return nullptr;
  }
  return static_cast<T*>(data);
}

// A container of a class around instance data it then owns. `owned` hands
// the caller one reference; otherwise the container comes out unowned.
template <typename T>
KLUContainer NewInstance(KLUClass cls, std::unique_ptr<T> data, bool owned) {
  KLUContainer container = nullptr;
  auto destroy = [](void* p) { delete static_cast<T*>(p); };
  if (KLUError error = Base().containers.NewFullContainer(&container, cls, data.get(), destroy)) {
    Base().errors.Release(error);
    throw std::bad_alloc();
  }
  data.release();
  if (owned) Base().containers.AddRef(container);
  return container;
}

// A per-object method set answering "not implemented: <procedure>" in the
// slots its class leaves empty.
template <const KLUMethodSetNames& Names, uint32_t I>
KLUError MethodStub() {
  return meetrix::engines::detail::NotImplementedError(Names.pairs[I].procedure);
}

template <const KLUMethodSetNames& Names, typename Procs>
void AppendMethodSet(std::vector<KLUMethodDesc>& methods, const Procs& procs) {
  static_assert(sizeof(Procs) == Names.count * sizeof(KLUProcAddr),
                "method set and name list differ in length");
  std::array<KLUProcAddr, Names.count> slots{};
  std::memcpy(slots.data(), &procs, sizeof(Procs));
  [&]<uint32_t... I>(std::integer_sequence<uint32_t, I...>) {
    ((slots[I] = slots[I] ? slots[I] : reinterpret_cast<KLUProcAddr>(&MethodStub<Names, I>)), ...);
  }
  (std::make_integer_sequence<uint32_t, Names.count>{});
  for (uint32_t i = 0; i < Names.count; ++i) {
    methods.push_back({Names.pairs[i].method, Names.pairs[i].procedure, slots[i]});
  }
}

// What flattening and the colour pipeline need of ports. Flattening ports
// and segments are ports: they answer the port method sets. New containers
// come out unowned, as from every port constructor.
KLUContainer MakeFlatteningPort(KLUContainer space, KLUContainer settings, const float* area,
                                float ppi);
bool IsFlatteningPortContainer(KLUContainer port);
KLUContainer FlatteningPortSpace(KLUContainer port);     // borrowed
KLUContainer FlatteningPortSettings(KLUContainer port);  // borrowed
// The recording of a flattening port (null for other ports), in twips of a
// page `height` points high.
std::shared_ptr<meetrix::engine::DisplayListSink> PortRecording(KLUContainer port, float* height);
// What a display-list port keeps beside its recording; null for ports
// other than flattening ports.
struct ListPortNotes {
  uint32_t options = 0;
  std::vector<std::string> comments;
};
ListPortNotes* PortListNotes(KLUContainer port);
// Draws a recording (twips, `height` points high, y down) into the port
// through its device, at the port's matrix as for a PDF page.
void PlayIntoPort(KLUContainer port, const meetrix::engine::DisplayListSink& list, float height);

struct SegmentData {
  int32_t kind = 0;  // the Create procedure's slot in the manager's table
  GPLineDownsampleParams downsample{};
  Ref options;
  Ref space;
  // The segment it hands its work to, when one was set: a link, not part of
  // what the segment is, so it may change on a segment others only read.
  mutable Ref next;
};
KLUContainer MakeSegment(std::unique_ptr<SegmentData> data);
// The segment and conversion sets of the library's own segments: they pass
// everything on and convert colours with the colour family (the device's
// conversion), converting no paint themselves.
GPLineSegmentProcs LibrarySegmentProcs();
GPColorConvSegmentProcs LibraryConversionProcs();
const SegmentData* SegmentOf(KLUContainer segment);  // null for anything else
// The manager installed in a port (borrowed, null for none); installing
// sets the image resampling of sink ports.
KLUContainer PortPipeline(KLUContainer port);
void InstallPipeline(KLUContainer port, KLUContainer manager,
                     const meetrix::engine::VectorOptions& options);

// Drawing into a port for the display graph and pattern paints, in the
// port's user space; failures raise Failure. Every port that draws
// (raster, GState, sink, flattening, segment, and a graphix-to-GState port
// through its GState port) takes these.
struct PortMarkStyle {
  KLUContainer paint = nullptr;  // borrowed; null draws black
  bool stroke = false;
  bool even_odd = false;
  meetrix::engine::StrokeStyle pen;
  float alpha = 1;
  int32_t blend = 0;
};
void PortSave(KLUContainer port);
void PortRestore(KLUContainer port);
void PortConcat(KLUContainer port, const meetrix::engine::Matrix& m);
meetrix::engine::Matrix PortMatrix(KLUContainer port);
void PortClip(KLUContainer port, const meetrix::engine::SinkPath& path, bool even_odd);
void PortMark(KLUContainer port, const meetrix::engine::SinkPath& path, const PortMarkStyle& style);
void PortBeginGroup(KLUContainer port, const VRXRect& area, float alpha, int32_t blend,
                    bool isolated, bool knockout);
void PortEndGroup(KLUContainer port);
// With a transfer (256 values), each mask value is mapped through it.
void PortBeginMask(KLUContainer port, const VRXRect& area, bool luminosity, const float* backdrop,
                   const uint8_t* transfer = nullptr);
void PortEndMask(KLUContainer port);
void PortPopMask(KLUContainer port);
void PortFillShading(KLUContainer port, const meetrix::engine::Shading& shading, float alpha);
// The device-space bounds of the port's clips (the whole device when none;
// empty when the port has no device).
meetrix::engine::Box PortClipBounds(KLUContainer port);
// The rendering intent in force (kVRXIntent...), and setting it.
int32_t PortRenderIntent(KLUContainer port);
void PortSetRenderIntent(KLUContainer port, int32_t intent);

// A device-space outline (non-zero) filled with the port's current paint,
// or clipped to; the port's current path is left as it was.
void PortFillDevice(KLUContainer port, const meetrix::engine::SinkPath& outline);
void PortClipDevice(KLUContainer port, const meetrix::engine::SinkPath& outline);
// The port's clips, each with the matrix it maps to the device by.
std::vector<meetrix::engine::ClipEntry> PortClipEntries(KLUContainer port);
// The image a raster port draws into (borrowed); raises for other ports.
KLUContainer RasterPortImage(KLUContainer port);
// The raster port set's device-path and pixel-copy procedures.
void AddRasterDeviceProcs(VRXRasterPortProcs& procs);

// Closes what was opened on a port (a saved state, a group, a mask) on
// every way out: Close() closes it now, and raises; unwinding closes it
// quietly, the first failure being the one reported.
class PortBracket {
 public:
  PortBracket(KLUContainer port, void (*close)(KLUContainer)) : m_port(port), m_close(close) {}
  PortBracket(const PortBracket&) = delete;
  PortBracket& operator=(const PortBracket&) = delete;
  ~PortBracket() {
    if (!m_close) return;
    try {
      m_close(m_port);
    } catch (...) {
      // The first failure is the one reported.
    }
  }
  void Close() {
    auto close = std::exchange(m_close, nullptr);
    if (close) close(m_port);
  }
  // Leaves it open for the caller.
  void Release() { m_close = nullptr; }

 private:
  KLUContainer m_port;
  void (*m_close)(KLUContainer);
};

// Pattern paints (tiling and shading patterns, soft masks).
bool IsPatternPaint(KLUContainer paint);
bool IsSoftMaskPaint(KLUContainer paint);
// Paints the pattern through the port's clips, at the port's matrix.
void PaintPattern(KLUContainer port, KLUContainer paint, float alpha);
// Opens the soft mask on the port (its content drawn as the mask); the
// caller draws what the mask shows, then PortPopMask.
void BeginSoftMask(KLUContainer port, KLUContainer paint, const VRXRect& area);

// The pattern paints' procedures, registered with the paints.
bool RegisterPatterns(KLUContainer device_rgb);  // borrowed while registered
int32_t PatternPaintType(KLUContainer paint);    // -1 for anything else
KLUError NewPatternServer(KLUContainer* out, KLUContainer content, uintptr_t matrix, uintptr_t cell,
                          uintptr_t steps, KLUContainer space, uintptr_t paint_type,
                          uintptr_t colour, uintptr_t shading);
KLUError NewSoftMaskServer(KLUContainer* out, KLUContainer content, uintptr_t matrix,
                           uintptr_t subtype, uintptr_t backdrop, KLUContainer space, uintptr_t,
                           KLUContainer transfer);
KLUError GetPatternParameters(KLUContainer paint, KLUContainer* content, uintptr_t matrix,
                              uintptr_t cell, uintptr_t steps, KLUContainer* paint_out,
                              uintptr_t kind, uintptr_t shading, KLUContainer* space,
                              uintptr_t subtype, KLUContainer* function, uintptr_t);
KLUError GetPatternParameters2(KLUContainer paint, KLUContainer* list, uintptr_t matrix,
                               uintptr_t cell, uintptr_t steps, KLUContainer* paint_out,
                               uintptr_t kind, uintptr_t shading, KLUContainer* space,
                               uintptr_t subtype, KLUContainer* function, KLUContainer* graphic);
KLUError PatternColorSpace(KLUContainer paint, KLUContainer* out);
KLUContainer ClonePattern(KLUContainer paint);  // the caller's reference
// Image paints.
KLUError NewImageServer(KLUContainer* out, KLUContainer image, uintptr_t matrix, uintptr_t mode,
                        uintptr_t);
KLUError GetImageParameters(KLUContainer paint, KLUContainer* image, VRXMatrix* matrix,
                            int32_t* mode);
// Composite paints.
KLUError NewCompositeServer(KLUContainer* out, KLUContainer list, uintptr_t blend);
KLUError NewCompositeServer2(KLUContainer* out, KLUContainer list);
KLUError NumCompositePaintServers(KLUContainer paint, int32_t* count);
KLUError GetPaintServerFromComposite(KLUContainer paint, int32_t index, KLUContainer* out);
KLUError ConvertCompositeToProcess(KLUContainer* out, KLUContainer paint, KLUContainer space);
// The same of a display-graph group only.
KLUError NewPatternGroupServer(KLUContainer* out, KLUContainer group, uintptr_t matrix,
                               uintptr_t cell, uintptr_t steps, KLUContainer space,
                               uintptr_t paint_type);
KLUError NewSoftMaskGroupServer(KLUContainer* out, KLUContainer group, uintptr_t matrix,
                                uintptr_t subtype, KLUContainer space, uintptr_t backdrop,
                                KLUContainer transfer);

// What a shading server was made from (its getters answer it) and the
// shading it draws.
struct ShadingServer {
  int32_t slot = 0;  // the factory's, kVRX...ShadingPaint
  int32_t kind = 0;  // PDF's shading type, 1 to 7
  Ref space;
  Ref function;
  Ref data;  // a mesh's stream
  float coords[6] = {};
  float domain[4] = {};
  VRXMatrix matrix{1, 0, 0, 1, 0, 0};
  int32_t extend = 0;
  VRXRect bbox{};
  bool bounded = false;
  uint8_t antialias = 0;
  VRXShadingMeshBits bits{};
  std::vector<float> decode;
  int32_t vertices_per_row = 0;
  // Shading space: where it can paint (infinite when it paints everywhere).
  meetrix::engine::Box extent{-INFINITY, -INFINITY, INFINITY, INFINITY};
  meetrix::engine::Shading shading;
};
// A paint drawing the server's shading, with the caller's reference.
KLUContainer NewShadingPaint(std::shared_ptr<const ShadingServer> server);
const ShadingServer* ShadingServerOf(KLUContainer paint);  // null for other paints
// The shading servers' factories and getters, put in their slots.
void ShadingProcedures(VRXNewPaintProcs& make, VRXPaintProcs& paint);
// `function` (one input to one value per component of `space`) sampled 256
// times from t0 to t1, converted to device RGB.
// `kept`, when given, keeps the function's own values (n a sample) for
// converting again under another intent.
void SampleAlong(KLUContainer space, KLUContainer function, float t0, float t1, float (*rgb)[3],
                 std::vector<float>* kept = nullptr);
// A paint's flags, bounds (user space) and number, for every paint.
uint32_t PatternFlags(KLUContainer paint);
meetrix::engine::Box PatternBounds(KLUContainer paint);
uint32_t PatternID(KLUContainer paint);
uint32_t NextPaintID();
// What is left of a stream of the base library, read through its own Read
// method; "<what> too large" past `limit` bytes.
std::vector<uint8_t> ReadWholeStream(KLUContainer stream, size_t limit, const std::string& what);

// The display graph drawn into a port; display lists drawn likewise.
bool IsGraphicContainer(KLUContainer container);
bool IsDisplayListContainer(KLUContainer container);
void PlayGraphic(KLUContainer port, KLUContainer graphic);
void PlayDisplayListInto(KLUContainer port, KLUContainer list);

// The outline of a path of the path family (throws for anything else) and
// whether it holds a point.
const meetrix::engine::SinkPath& PathOutline(KLUContainer path);
bool PathContains(KLUContainer path, float x, float y, bool even_odd);
// Whether the path's own fill rule is even-odd (a points path's flag).
bool PathFillsEvenOdd(KLUContainer path);
// Calls edge(from, to) for every line of the path, curves cut into 16
// chords (plenty for hit tests). A close draws the line back to the
// subpath's start; `fill` closes open subpaths too, as a fill does.
template <typename Edge>
void ForEachChord(const meetrix::engine::SinkPath& path, bool fill, Edge&& edge) {
  using meetrix::engine::SinkPoint;
  using Verb = meetrix::engine::SinkPath::Verb;
  SinkPoint start{}, current{};
  size_t at = 0;
  auto line = [&](SinkPoint to) {
    edge(current, to);
    current = to;
  };
  for (Verb verb : path.verbs) {
    switch (verb) {
      case Verb::kMove:
        if (fill) line(start);
        start = current = path.points[at++];
        break;
      case Verb::kLine:
        line(path.points[at++]);
        break;
      case Verb::kQuad: {
        const SinkPoint p0 = current, c = path.points[at], e = path.points[at + 1];
        for (int i = 1; i <= 16; ++i) {
          const double t = i / 16.0, u = 1 - t;
          line({u * u * p0.x + 2 * u * t * c.x + t * t * e.x,
                u * u * p0.y + 2 * u * t * c.y + t * t * e.y});
        }
        at += 2;
        break;
      }
      case Verb::kCubic: {
        const SinkPoint p0 = current, p1 = path.points[at], p2 = path.points[at + 1],
                        p3 = path.points[at + 2];
        for (int i = 1; i <= 16; ++i) {
          const double t = i / 16.0, u = 1 - t;
          line({u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
                u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y});
        }
        at += 3;
        break;
      }
      case Verb::kClose:
        line(start);
        break;
    }
  }
  if (fill) line(start);
}

// The inverse of `m`; false when it maps everything onto a line.
inline bool InvertMatrix(const meetrix::engine::Matrix& m, meetrix::engine::Matrix* inverse) {
  const double det = double(m.a) * m.d - double(m.b) * m.c;
  if (det == 0 || !std::isfinite(det)) return false;
  *inverse = {float(m.d / det),
              float(-m.b / det),
              float(-m.c / det),
              float(m.a / det),
              float((double(m.c) * m.f - double(m.d) * m.e) / det),
              float((double(m.b) * m.e - double(m.a) * m.f) / det)};
  return true;
}

// A new points path (the caller's reference), as the path family makes one.
KLUContainer NewPointsPath(size_t count, const uint8_t* ops, const float* points);
// The outline such a path holds; raises Failure for bad arrays.
meetrix::engine::SinkPath OutlineOfPoints(size_t count, const uint8_t* ops, const float* points);
// left, top, right, bottom of the points, controls included (all 0 for
// none), and whether the outline holds a point.
void OutlineBounds(const meetrix::engine::SinkPath& path, float* box);
bool OutlineContains(const meetrix::engine::SinkPath& path, float x, float y, bool even_odd);
// The colour space of a paint (borrowed); null for none.
KLUContainer PaintSpace(KLUContainer paint);

bool RegisterFlattening(meetrix::engines::Registrar& registrar);
// Functions and halftones; paths, compositors and render options; the
// display graph.
bool RegisterFunctions(meetrix::engines::Registrar& registrar);
bool RegisterPaths(meetrix::engines::Registrar& registrar);
// Called by RegisterPaths: compositors share the paths' family.
bool RegisterCompositors(meetrix::engines::Registrar& registrar);
bool RegisterDisplayGraph(meetrix::engines::Registrar& registrar);
bool RegisterPipeline(meetrix::engines::Registrar& registrar);

// Segments the program implements. Ports with a pipeline holding some pass
// their drawing to the first; the last hands it on to the port's terminal,
// which draws as the port does without a pipeline.
bool RegisterExternalSegments(meetrix::engines::Registrar& registrar);
bool IsExternalSegment(KLUContainer segment);
// The port procedures of a program's segment, which call its entries.
const VRXPortProcs& ExternalSegmentPortProcs();
// Through the segment's entries; failures are the program's to report.
void LinkExternalSegment(KLUContainer segment, KLUContainer next);
void InitializeExternalSegment(KLUContainer segment, KLUContainer list, KLUContainer manager,
                               KLUContainer port);
// The port's terminal segment (borrowed, made on first use); it outlives
// the port only as an empty shell that answers "not a port".
KLUContainer PortTerminal(KLUContainer port);
// The first segment of the program's that the port's drawing passes, or
// none.
void SetPipelineEntry(KLUContainer port, KLUContainer segment);
// A segment list holding `segments`, with the caller's reference.
KLUContainer NewSegmentListOf(const std::vector<KLUContainer>& segments);

// An image's pixels as colour values, row by row: `components` floats a
// pixel in `space` (none: device gray or RGB by the depth), from 0 to 1 or,
// for an indexed space, the index. Raises Failure for what ports cannot
// draw.
class ImageRows {
 public:
  explicit ImageRows(KLUContainer image);
  void Read(int32_t y, float* values) const;  // width x components floats
  // What the lowest and highest samples of a colour component stand for.
  std::pair<float, float> DecodeRange() const { return {m_low, m_high}; }

  int32_t width = 0;
  int32_t height = 0;
  int32_t components = 0;
  Ref space;

 private:
  ImagePixels m_pixels;
  int32_t m_bits = 8;       // a component
  int32_t m_skip_bits = 0;  // before a pixel's first component
  int32_t m_colours = 0;    // components the decode applies to; alpha follows
  float m_low = 0, m_high = 1;
};
// The image in device RGB, as the canvas draws it, converted with a
// rendering intent (kVRXIntent...).
std::shared_ptr<const meetrix::engine::SinkImage> ImageAsRGBA(KLUContainer image,
                                                              int32_t intent = kVRXIntentRelative);
// A 24-bit device-RGB image (the caller's reference) and its rows, three
// floats a pixel.
KLUContainer NewRGBImage(int32_t width, int32_t height);
void WriteRGBRow(KLUContainer image, int32_t y, const float* rgb);
// Draws the image's pixel space (x right, y down, one unit a pixel) through
// `to_user` into the port, with its alpha and clips.
void PortDrawImage(KLUContainer port, const meetrix::engine::SinkImage& image,
                   const meetrix::engine::Matrix& to_user);
// A shading pattern paint (not a tiling one, not a soft mask).
bool IsShadingPaint(KLUContainer paint);
// A shading pattern's colours, sampled along its parameter and converted by
// `convert` (`count` colours: n_in floats each in, n_out out; false when it
// converts none), as a new shading pattern over `target`; empty when
// nothing was converted.
// A shading pattern's matrix, shading, colour space and function (the
// paint's own references).
struct ShadingParameters {
  VRXMatrix matrix{};
  VRXPatternShading shading{};
  KLUContainer space = nullptr;
  KLUContainer function = nullptr;
};
ShadingParameters ShadingParametersOf(KLUContainer paint);
bool AlongOneParameter(const VRXPatternShading& shading);  // axial or radial
using ShadingColourConversion =
    std::function<bool(const float* in, int32_t n_in, float* out, int32_t n_out, uint32_t count)>;
Ref ShadingInSpace(KLUContainer paint, KLUContainer target, const ShadingColourConversion& convert);

// Utilities: monitors, gradients, the transform cache and the settings.
bool RegisterUtilities(meetrix::engines::Registrar& registrar);
// Print production: EPS and resource-information objects of the program.
bool RegisterPrinting(meetrix::engines::Registrar& registrar);
void ReleaseUtilities();

// Device paths: outlines in device space (a raster port's pixels).
bool RegisterDevicePaths(meetrix::engines::Registrar& registrar);
const meetrix::engine::SinkPath& DevicePathOutline(KLUContainer path);  // raises for others
KLUContainer NewDevicePath(meetrix::engine::SinkPath outline);          // the caller's reference
// Data sources of sampled functions and meshes.
bool RegisterDataSources(meetrix::engines::Registrar& registrar);

}  // namespace vrx
