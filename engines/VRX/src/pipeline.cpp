// The colour pipeline: a manager holding segments, installed in a port. Over
// the engine the segments' work is done by the vector device (Type 3 glyphs
// drawn through it, decode arrays applied by MuPDF, colours converted to
// RGB as the thumbnails convert them); what installing changes is the image
// resampling of the port, from the image-downsample segment's colour group.

#include <cmath>
#include <memory>
#include <vector>

#include "graphics.h"
#include "meetrix/vrx/pipeline_names.h"
#include "meetrix/vrx/pipeline_procs.h"

namespace vrx {
namespace {

namespace engine = meetrix::engine;

KLUClass g_manager_class = nullptr;
KLUClass g_ink_class = nullptr;
KLUClass g_error_handler_class = nullptr;

// The program's error handler; its object is freed with the container.
struct ErrorHandler {
  ErrorHandler() = default;
  ErrorHandler(const ErrorHandler&) = delete;
  ErrorHandler& operator=(const ErrorHandler&) = delete;
  ~ErrorHandler() {
    if (taken) destroy(client);
  }
  void* client = nullptr;
  GPLineErrorHandlerDestroyProc destroy = nullptr;
  GPLineErrorHandlerErrorProc error = nullptr;
  bool taken = false;
};

KLUContainer NewErrorHandler(void* client, GPLineErrorHandlerDestroyProc destroy,
                             GPLineErrorHandlerErrorProc error) {
  if (!destroy || !error) return nullptr;
  auto handler = std::make_unique<ErrorHandler>();
  handler->client = client;
  handler->destroy = destroy;
  handler->error = error;
  ErrorHandler* raw = handler.get();
  KLUContainer container = NewInstance(g_error_handler_class, std::move(handler), false);
  raw->taken = true;
  return container;
}

// Program-implemented and basic segments are not made here yet; they answer
// "none" rather than a stub's error handle, which a caller would take for a
// segment.
KLUContainer NoExternalSegment(void*, KLUContainer, const void*) {
  return nullptr;
}
KLUContainer NoExternalConversionSegment(void*, int32_t, int32_t, int32_t, int32_t, const void*,
                                         const void*) {
  return nullptr;
}
KLUContainer NoBasicSegment() {
  return nullptr;
}

void HandlerError(KLUContainer container, KLUStringAtom message, int32_t flag, int32_t) {
  if (auto* handler = InstanceOf<ErrorHandler>(container, g_error_handler_class))
    handler->error(handler->client, message, flag);
}

struct Manager {
  std::vector<Ref> segments;
};

struct InkUtils {
  Ref store;
  Ref space;
  Ref options;
};

Manager& ManagerOf(KLUContainer container) {
  auto* m = InstanceOf<Manager>(container, g_manager_class);
  if (!m) throw Failure("not a pipeline manager");
  return *m;
}

// The slots of the manager's Create procedures, which name a segment's kind.
enum Slot : int32_t {
  kProfileSwap = 12,
  kGrayToK = 13,
  kProcessConv = 14,
  kInkManage = 17,
  kStripOverprint = 20,
  kMuxTerminator = 22,
  kPatternCollector = 28,
  kImageDownsample = 29,
  kDecodeNormalize = 31,
  kMT = 32,
  kType3FontUnroll = 34,
};

KLUContainer Segment(int32_t kind, KLUContainer options = nullptr, KLUContainer space = nullptr,
                     const GPLineDownsampleParams* downsample = nullptr) {
  auto data = std::make_unique<SegmentData>();
  data->kind = kind;
  data->options = Ref(options);
  data->space = Ref(space);
  if (downsample) data->downsample = *downsample;
  return MakeSegment(std::move(data));
}

// Factories answering the new object directly, or null.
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

KLUContainer NewMgr() {
  return NewInstance(g_manager_class, std::make_unique<Manager>(), false);
}

KLUError AppendSegment(KLUContainer manager, KLUContainer segment) {
  Manager& m = ManagerOf(manager);
  if (!SegmentOf(segment)) throw Failure("not a pipeline segment");
  m.segments.emplace_back(segment);
  return nullptr;
}

int32_t GetSegmentCount(KLUContainer manager) {
  auto* m = InstanceOf<Manager>(manager, g_manager_class);
  return m ? static_cast<int32_t>(m->segments.size()) : 0;
}

KLUError InstallInVRXPort(KLUContainer manager, KLUContainer port) {
  const Manager& m = ManagerOf(manager);
  engine::VectorOptions options;
  for (const Ref& segment : m.segments) {
    const SegmentData* data = SegmentOf(segment.Get());
    if (!data || data->kind != kImageDownsample) continue;
    const GPLineDownsampleGroup& colour = data->downsample.colour;
    if (colour.enabled && colour.resolution > 0 && colour.threshold > 0) {
      options.image_target_ppi = colour.resolution;
      options.image_threshold_ppi = std::max(colour.threshold, colour.resolution);
    }
  }
  InstallPipeline(port, manager, options);
  return nullptr;
}

KLUContainer ProfileSwap(KLUContainer space, int32_t, int32_t) {
  return Segment(kProfileSwap, nullptr, space);
}
KLUContainer GrayToK(int32_t, KLUContainer space, int32_t, int32_t) {
  return Segment(kGrayToK, nullptr, space);
}
KLUContainer ProcessConv(KLUContainer space, KLUContainer options, int32_t, int32_t, int32_t,
                         int32_t, int32_t, int32_t, int32_t) {
  return Segment(kProcessConv, options, space);
}
KLUContainer InkManage(KLUContainer ink, KLUContainer options, int32_t, int32_t) {
  if (!InstanceOf<InkUtils>(ink, g_ink_class)) return nullptr;
  return Segment(kInkManage, options);
}
template <int32_t Kind>
KLUContainer Plain() {
  return Segment(Kind);
}
KLUContainer ImageDownsample(const GPLineDownsampleParams* params, int32_t size) {
  if (!params || size != int32_t(sizeof(GPLineDownsampleParams))) return nullptr;
  return Segment(kImageDownsample, nullptr, nullptr, params);
}

KLUContainer NewInkMgrUtils(KLUContainer store, int32_t, KLUContainer space, KLUContainer options) {
  auto ink = std::make_unique<InkUtils>();
  ink->store = Ref(store);
  ink->space = Ref(space);
  ink->options = Ref(options);
  return NewInstance(g_ink_class, std::move(ink), false);
}

// The utilities' forms: the result first, an error when none.
KLUContainer Made(KLUContainer* out, KLUContainer made) {
  if (!out) throw Failure("no out-parameter");
  *out = made;
  if (!made) throw Failure("the segment could not be made");
  return made;
}

KLUContainer GetPipelineMgr(KLUContainer port) noexcept {
  try {
    return PortPipeline(port);
  } catch (...) {
    return nullptr;
  }
}

KLUError UtilsProfileSwap(KLUContainer* out, KLUContainer space, int32_t a, int32_t b) {
  Made(out, ProfileSwap(space, a, b));
  return nullptr;
}
KLUError UtilsGrayToK(KLUContainer* out, int32_t v, KLUContainer space, int32_t a, int32_t b) {
  Made(out, GrayToK(v, space, a, b));
  return nullptr;
}
KLUError UtilsProcessConv(KLUContainer* out, KLUContainer space, KLUContainer options, int32_t a,
                          int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g) {
  Made(out, ProcessConv(space, options, a, b, c, d, e, f, g));
  return nullptr;
}
template <int32_t Kind>
KLUError UtilsPlain(KLUContainer* out) {
  Made(out, Segment(Kind));
  return nullptr;
}
KLUError UtilsInkManage(KLUContainer* out, KLUContainer ink, KLUContainer options, int32_t a,
                        int32_t b) {
  Made(out, InkManage(ink, options, a, b));
  return nullptr;
}
KLUError UtilsImageDownsample(KLUContainer* out, const GPLineDownsampleParams* params,
                              int32_t size) {
  Made(out, ImageDownsample(params, size));
  return nullptr;
}

}  // namespace

bool RegisterPipeline(meetrix::engines::Registrar& registrar) {
  const KLUClassDesc manager_desc{sizeof(KLUClassDesc), "GPLine.Mgr", nullptr, 0, nullptr};
  const KLUClassDesc ink_desc{sizeof(KLUClassDesc), "GPLine.InkMgrUtils", nullptr, 0, nullptr};
  const KLUClassDesc handler_desc{sizeof(KLUClassDesc), "GPLine.ErrorHandler", nullptr, 0, nullptr};
  if (Base().containers.RegisterInterface(&g_manager_class, &manager_desc) ||
      Base().containers.RegisterInterface(&g_ink_class, &ink_desc) ||
      Base().containers.RegisterInterface(&g_error_handler_class, &handler_desc)) {
    return false;
  }
  GPLineMgrProcs manager{};
  manager.NewMgr = kDirect<NewMgr>;
  manager.AppendSegment = kSafe<AppendSegment>;
  manager.GetSegmentCount = &GetSegmentCount;
  manager.InstallInVRXPort = kSafe<InstallInVRXPort>;
  manager.CreateProfileSwapPipe = kDirect<ProfileSwap>;
  manager.CreateGrayToKSegment = kDirect<GrayToK>;
  manager.CreateProcessConvSegment = kDirect<ProcessConv>;
  manager.CreateInkManageSegment = kDirect<InkManage>;
  manager.CreateStripOverprintSegment = kDirect<Plain<kStripOverprint>>;
  manager.CreateMUXTerminatorSegment = kDirect<Plain<kMuxTerminator>>;
  manager.CreatePatternCollectorSegment = kDirect<Plain<kPatternCollector>>;
  manager.CreateImageDownsampleSegment = kDirect<ImageDownsample>;
  manager.CreateDecodeNormalizeSegment = kDirect<Plain<kDecodeNormalize>>;
  manager.CreateMTSegment = kDirect<Plain<kMT>>;
  manager.CreateType3FontUnrollSegment = kDirect<Plain<kType3FontUnroll>>;

  GPInkMgrUtilsProcs ink{};
  ink.NewInkMgrUtils = kDirect<NewInkMgrUtils>;

  GPLineUtilsProcs utils{};
  utils.GetPipelineMgr = &GetPipelineMgr;
  utils.CreateProfileSwapPipe = kSafe<UtilsProfileSwap>;
  utils.CreateGrayToKSegment = kSafe<UtilsGrayToK>;
  utils.CreateProcessConvSegment = kSafe<UtilsProcessConv>;
  utils.CreateStripOverprintSegment = kSafe<UtilsPlain<kStripOverprint>>;
  utils.CreateMUXTerminatorSegment = kSafe<UtilsPlain<kMuxTerminator>>;
  utils.CreatePatternCollectorSegment = kSafe<UtilsPlain<kPatternCollector>>;
  utils.CreateMTSegment = kSafe<UtilsPlain<kMT>>;
  utils.CreateInkManageSegment = kSafe<UtilsInkManage>;
  utils.CreateImageDownsampleSegment = kSafe<UtilsImageDownsample>;
  utils.CreateDecodeNormalizeSegment = kSafe<UtilsPlain<kDecodeNormalize>>;
  utils.CreateType3FontUnrollSegment = kSafe<UtilsPlain<kType3FontUnroll>>;

  GPLineErrorHandlerProcs errors{};
  errors.NewGPLineErrorHandler = kSafe<NewErrorHandler>;
  errors.Error = kSafe<HandlerError>;

  using namespace vrx_names;
  return registrar.Register<kGPLineMgr>(manager) && registrar.Register<kGPInkMgrUtils>(ink) &&
         registrar.Register<kGPLineUtils>(utils) &&
         registrar.Register<kGPLineSegmentList>(GPLineSegmentListProcs{}) &&
         registrar.Register<kNewGPLineSegment>(NewGPLineSegmentProcs{
             &NoExternalSegment, &NoExternalConversionSegment, &NoBasicSegment, &NoBasicSegment}) &&
         registrar.Register<kGPLineErrorHandler>(errors);
}

}  // namespace vrx
