// The colour pipeline: a manager holding segments, installed in a port. Over
// the engine the segments' work is done by the vector device (Type 3 glyphs
// drawn through it, decode arrays applied by MuPDF, colours converted to
// RGB as the thumbnails convert them); what installing changes is the image
// resampling of the port, from the image-downsample segment's colour group.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "graphics.h"
#include "ink_mapping.h"
#include "meetrix/vrx/pipeline_names.h"
#include "meetrix/vrx/pipeline_procs.h"

namespace vrx {
namespace {

namespace engine = meetrix::engine;

// The four class handles stay null until RegisterPipeline fills them. Every NewInstance and
// InstanceOf call here depends on them, so the classes must be registered before any of these
// procedures runs.
KLUClass g_manager_class = nullptr;
KLUClass g_ink_class = nullptr;
KLUClass g_error_handler_class = nullptr;
KLUClass g_list_class = nullptr;

// The program's error handler; its object is freed with the container.
struct ErrorHandler {
  ErrorHandler() = default;
  // Copying is barred because two copies with `taken` set would each call destroy on the same
  // client.
  ErrorHandler(const ErrorHandler&) = delete;
  ErrorHandler& operator=(const ErrorHandler&) = delete;
  ~ErrorHandler() {
    if (taken) destroy(client);
  }
  void* client = nullptr;
  GPLineErrorHandlerDestroyProc destroy = nullptr;
  GPLineErrorHandlerErrorProc error = nullptr;
  // Set only once a container holds the handler. Until then the client still belongs to the
  // caller, and the destructor leaves it alone.
  bool taken = false;
};

// Without both callbacks nothing is made and null is returned, before the client is touched, so
// the caller keeps it.
KLUContainer NewErrorHandler(void* client, GPLineErrorHandlerDestroyProc destroy,
                             GPLineErrorHandlerErrorProc error) {
  if (!destroy || !error) return nullptr;
  auto handler = std::make_unique<ErrorHandler>();
  handler->client = client;
  handler->destroy = destroy;
  handler->error = error;
  // The raw pointer is kept because the unique_ptr is moved into the container on the next line.
  // The object itself stays where it is, so the pointer remains good for setting `taken`.
  ErrorHandler* raw = handler.get();
  KLUContainer container = NewInstance(g_error_handler_class, std::move(handler), false);
  // This must come after NewInstance. If that call throws, the handler is freed with `taken` still
  // false, and destroy is not run on a client the caller still owns.
  raw->taken = true;
  return container;
}

// A container of another class is passed over silently, since this procedure has no result to
// report through. The last argument is ignored.
void HandlerError(KLUContainer container, KLUStringAtom message, int32_t flag, int32_t) {
  if (auto* handler = InstanceOf<ErrorHandler>(container, g_error_handler_class))
    handler->error(handler->client, message, flag);
}

// A manager and a segment list alike hold segments, each with a reference
// of their own; their classes tell them apart. Only a manager has an entry
// and can be disabled.
struct Segments {
  std::vector<Ref> segments;
  // SetEntrySegment accepts only a segment already in the list, and RemoveSegment clears the entry
  // when that segment goes. InstallInVRXPort relies on this: an entry missing from the list would
  // make its search run off the end and enter nothing.
  Ref entry;  // one of `segments`, or none for the first
  bool enabled = true;
};
using Manager = Segments;

// Tries the manager class first, then the list class, so AddSegment and SegmentCount can serve
// both procedure tables. The result is null when the container is neither.
Segments* HeldBy(KLUContainer holder) {
  if (auto* held = InstanceOf<Segments>(holder, g_manager_class)) return held;
  return InstanceOf<Segments>(holder, g_list_class);
}

Segments& ListOf(KLUContainer container) {
  auto* list = InstanceOf<Segments>(container, g_list_class);
  if (!list) throw Failure("not a segment list");
  return *list;
}

Manager& ManagerOf(KLUContainer container) {
  auto* m = InstanceOf<Manager>(container, g_manager_class);
  if (!m) throw Failure("not a pipeline manager");
  return *m;
}

// A segment is either one of the library's, which carries SegmentData, or an external one, which
// does not. Code that needs the data must therefore still test SegmentOf, even after this returns
// true.
bool IsSegment(KLUContainer segment) {
  return SegmentOf(segment) || IsExternalSegment(segment);
}

// AppendSegment and AddGPLineSegment.
KLUError AddSegment(KLUContainer holder, KLUContainer segment) {
  Segments* held = HeldBy(holder);
  if (!held) throw Failure("not a pipeline manager or segment list");
  if (!IsSegment(segment)) throw Failure("not a pipeline segment");
  // The same segment may be added more than once; nothing here looks for duplicates.
  held->segments.emplace_back(segment);
  return nullptr;
}

// GetSegmentCount and GetNumSegments.
int32_t SegmentCount(KLUContainer holder) {
  // A container that is neither a manager nor a list counts as empty rather than as an error.
  const Segments* held = HeldBy(holder);
  return held ? static_cast<int32_t>(held->segments.size()) : 0;
}

KLUError PrePendSegment(KLUContainer manager, KLUContainer segment) {
  Manager& m = ManagerOf(manager);
  if (!IsSegment(segment)) throw Failure("not a pipeline segment");
  // With no entry set, the new front becomes the effective entry. With one set, the new segment
  // lies ahead of it and is skipped on installing.
  m.segments.emplace(m.segments.begin(), segment);
  return nullptr;
}

KLUError InsertSegment(KLUContainer manager, KLUContainer segment, int32_t index) {
  Manager& m = ManagerOf(manager);
  if (!IsSegment(segment)) throw Failure("not a pipeline segment");
  // An index equal to the size is allowed and appends: with three segments, 0 to 3 are accepted
  // and 4 is refused. The negative test comes first because the cast would turn -1 into a huge
  // size.
  if (index < 0 || size_t(index) > m.segments.size())
    throw Failure("no such place in the pipeline");
  m.segments.emplace(m.segments.begin() + index, segment);
  return nullptr;
}

KLUError RemoveSegment(KLUContainer manager, KLUContainer segment) {
  Manager& m = ManagerOf(manager);
  const auto it = std::find_if(m.segments.begin(), m.segments.end(),
                               [&](const Ref& held) { return held.Get() == segment; });
  // Null is refused explicitly, so it can never match an empty Ref in the list.
  if (!segment || it == m.segments.end()) throw Failure("not in the pipeline");
  // Clearing the entry keeps it from naming a segment no longer held; drawing then enters at the
  // first segment again. Only the first occurrence of the segment is erased.
  if (m.entry.Get() == segment) m.entry = Ref();
  m.segments.erase(it);
  return nullptr;
}

// Unlike the editing procedures this never throws: a wrong container or an index out of range
// gives null. No reference is taken here on the caller's behalf.
KLUContainer NthSegment(KLUContainer manager, int32_t index) noexcept {
  auto* m = InstanceOf<Manager>(manager, g_manager_class);
  if (!m || index < 0 || size_t(index) >= m->segments.size()) return nullptr;
  return m->segments[size_t(index)].Get();
}

KLUContainer EntrySegment(KLUContainer manager) noexcept {
  auto* m = InstanceOf<Manager>(manager, g_manager_class);
  if (!m) return nullptr;
  // An explicit entry wins; otherwise the first segment serves, and an empty manager has none.
  // InstallInVRXPort follows the same rule when it picks where to start.
  if (m->entry.Get()) return m->entry.Get();
  return m->segments.empty() ? nullptr : m->segments.front().Get();
}

KLUError SetEntrySegment(KLUContainer manager, KLUContainer segment) {
  Manager& m = ManagerOf(manager);
  // Null skips the membership test and resets the entry, so the first segment is used again.
  if (segment && std::none_of(m.segments.begin(), m.segments.end(),
                              [&](const Ref& held) { return held.Get() == segment; })) {
    throw Failure("not in the pipeline");
  }
  m.entry = Ref(segment);
  return nullptr;
}

int32_t IsPipelineEnabled(KLUContainer manager) noexcept {
  auto* m = InstanceOf<Manager>(manager, g_manager_class);
  return m && m->enabled ? 1 : 0;
}

KLUError EnablePipeline(KLUContainer manager, int32_t enable) {
  // Only the flag changes. InstallInVRXPort reads it while installing, so a port already set up is
  // not altered by this call.
  ManagerOf(manager).enabled = enable != 0;
  return nullptr;
}

// The result is cleared before the list is made, so a throw from NewInstance leaves null behind.
// On success the caller owns one reference, as the `true` passed to NewInstance asks.
KLUError NewSegmentList(KLUContainer* out) {
  *OutParam(out) = nullptr;
  *out = NewInstance(g_list_class, std::make_unique<Segments>(), true);
  return nullptr;
}

KLUError ReserveList(KLUContainer list, int32_t size) {
  // Sizes from 1 to 4096 reserve room. Others, such as 5000 or -1, are ignored and still succeed,
  // because the vector grows on demand as segments are added.
  Segments& l = ListOf(list);
  // A hint only: a wild size must not cost memory.
  if (size > 0 && size <= 4096) l.segments.reserve(static_cast<size_t>(size));
  return nullptr;
}

// Answers for lists only: a manager passed here gives null, as does an index out of range.
KLUContainer NthInList(KLUContainer list, int32_t index) noexcept {
  auto* l = InstanceOf<Segments>(list, g_list_class);
  if (!l || index < 0 || static_cast<size_t>(index) >= l->segments.size()) return nullptr;
  return l->segments[static_cast<size_t>(index)].Get();
}

// Holds a reference to each container it was made from, for as long as the utilities object lives.
// Only `space` is read back, by InkProcessSpace.
struct InkUtils {
  Ref store;
  Ref space;
  Ref options;
};

// The slots of the manager's Create procedures, which name a segment's kind.
enum Slot : int32_t {
  kProfileSwap = 12,
  kGrayToK = 13,
  kProcessConv = 14,
  kTagUntag = 15,
  kDPOE = 16,
  kInkManage = 17,
  kSimOP = 18,
  kAlphaStrip = 19,
  kStripOverprint = 20,
  kColorConvCacheMUX = 21,
  kMuxTerminator = 22,
  kEPSOnlyProcessing = 23,
  kSpotNormalize = 24,
  kEPSDecoder = 25,
  kPatternDecoder = 27,
  kPatternCollector = 28,
  kImageDownsample = 29,
  kDecodeNormalize = 31,
  kMT = 32,
  kForceOPMToZero = 33,
  kType3FontUnroll = 34,
};

// The shared maker behind the Create procedures. Containers left out become empty Refs, and the
// downsample settings are copied, so the caller's structure need not outlive the call.
KLUContainer Segment(int32_t kind, KLUContainer options = nullptr, KLUContainer space = nullptr,
                     const GPLineDownsampleParams* downsample = nullptr) {
  auto data = std::make_unique<SegmentData>();
  data->kind = kind;
  data->options = Ref(options);
  data->space = Ref(space);
  if (downsample) data->downsample = *downsample;
  return MakeSegment(std::move(data));
}

KLUContainer NewMgr() {
  // Made with `false`, unlike the segment lists, whose `true` leaves a reference that their maker
  // must release.
  return NewInstance(g_manager_class, std::make_unique<Manager>(), false);
}

// Works in two parts: it first derives the image resampling options from the library's segments
// and installs the manager, then links the external segments into a chain ending at the port's own
// drawing.
KLUError InstallInVRXPort(KLUContainer manager, KLUContainer port) {
  const Manager& m = ManagerOf(manager);
  engine::VectorOptions options;
  // Drawing enters at the entry segment; a disabled pipeline is passed by.
  auto first = m.segments.begin();
  while (first != m.segments.end() && m.entry.Get() && first->Get() != m.entry.Get()) ++first;
  // With segments A, B, C and entry B, the search above stops at B, so B and C are entered; with
  // no entry it stops at A at once. A disabled pipeline enters nothing, which leaves the options
  // at their defaults and the chain empty.
  if (!m.enabled) first = m.segments.end();
  // A copy with its own references, so the raw pointers gathered in `chain` stay valid even if
  // initializing a segment changes the manager's list.
  const std::vector<Ref> entered(first, m.segments.end());
  for (const Ref& segment : entered) {
    const SegmentData* data = SegmentOf(segment.Get());
    if (!data || data->kind != kImageDownsample) continue;
    const GPLineDownsampleGroup& colour = data->downsample.colour;
    if (colour.enabled && colour.resolution > 0 && colour.threshold > 0) {
      options.image_target_ppi = colour.resolution;
      // The threshold is never allowed below the target: resolution 150 with threshold 100 gives
      // 150 for both, while threshold 225 is kept. When several downsample segments qualify, the
      // last in order decides.
      options.image_threshold_ppi = std::max(colour.threshold, colour.resolution);
    }
  }
  InstallPipeline(port, manager, options);
  // The program's segments, in the manager's order, each handing its work
  // to the next and the last to the port's own drawing. The library's own
  // segments pass drawing through: their work is the device's.
  std::vector<KLUContainer> chain;
  for (const Ref& segment : entered) {
    if (IsExternalSegment(segment.Get())) chain.push_back(segment.Get());
  }
  // The old entry is dropped before any linking. An empty chain, or a throw further down, then
  // leaves the port with no entry rather than one from an earlier install.
  SetPipelineEntry(port, nullptr);
  if (chain.empty()) return nullptr;
  for (size_t i = 0; i < chain.size(); ++i) {
    // For an external A, a library segment and an external B, the chain is A, B: A is linked to B
    // and B to the port's terminal.
    LinkExternalSegment(chain[i], i + 1 < chain.size() ? chain[i + 1] : PortTerminal(port));
  }
  std::vector<KLUContainer> all;
  // The list given to the segments holds the manager's whole contents, including library segments
  // and those ahead of the entry, not just the chain.
  for (const Ref& segment : m.segments) all.push_back(segment.Get());
  const KLUContainer list = NewSegmentListOf(all);
  Ref held(list);
  // NewSegmentListOf returns a list with a reference for its caller. Once `held` has its own, that
  // one is released, so the list is let go when this function ends or throws, unless a segment has
  // kept it.
  Base().containers.Release(list);
  // Initializing starts only after every link is made, so a segment finds its successor in place.
  // The port is pointed at the chain last, when all its segments have been initialized.
  for (KLUContainer segment : chain) InitializeExternalSegment(segment, list, manager, port);
  SetPipelineEntry(port, chain.front());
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
  // Only ink-manager utilities are accepted. They are checked but not kept; the segment holds just
  // the options. Null here becomes an error in the utilities' form, through Made.
  if (!InstanceOf<InkUtils>(ink, g_ink_class)) return nullptr;
  return Segment(kInkManage, options);
}
template <int32_t Kind>
KLUContainer Plain() {
  return Segment(Kind);
}
// Kinds whose work is the device's as well: made as pass-through segments
// around what they were given.
KLUContainer TagUntag(KLUContainer space, int32_t, int32_t, int32_t, int32_t, int32_t,
                      const void*) {
  return Segment(kTagUntag, nullptr, space);
}
KLUContainer DPOE(KLUContainer space, int32_t, int32_t, int32_t, int32_t) {
  return Segment(kDPOE, nullptr, space);
}
KLUContainer SimOP(KLUContainer first, KLUContainer second, int32_t, int32_t) {
  // SegmentData has no pair of fields for two such containers, so the first goes in `space` and
  // the second in `options`; that keeps both referenced.
  return Segment(kSimOP, second, first);
}
template <int32_t Kind>
KLUContainer WithSpace3(KLUContainer space, int32_t, int32_t, int32_t) {
  return Segment(Kind, nullptr, space);
}
template <int32_t Kind>
KLUContainer Around(KLUContainer segment) {
  // The given segment is kept in the new one's `options`. InstallInVRXPort looks only at the
  // manager's own list, so it does not link a segment held this way.
  if (!IsSegment(segment)) return nullptr;
  return Segment(Kind, segment);
}
KLUContainer SpotNormalize(KLUContainer space, int32_t, int32_t, int32_t, int32_t) {
  return Segment(kSpotNormalize, nullptr, space);
}
KLUContainer EPSDecoder(int32_t, int32_t, int32_t) {
  return Segment(kEPSDecoder);
}
KLUContainer PatternDecoder(int32_t, int32_t) {
  return Segment(kPatternDecoder);
}
KLUContainer ForceOPMToZero(KLUContainer space, int32_t, int32_t) {
  return Segment(kForceOPMToZero, nullptr, space);
}
// Arguments not ours to know: none made.
KLUContainer NoSegment() {
  return nullptr;
}
KLUContainer ImageDownsample(const GPLineDownsampleParams* params, int32_t size) {
  // The size must match exactly before the structure is read, so a caller built with a different
  // layout gets null instead of having its fields misread.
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
  // The out-parameter is checked and written before the failure is raised, so a caller whose
  // segment could not be made finds null there and not an old value.
  if (!out) throw Failure("no out-parameter");
  *out = made;
  if (!made) throw Failure("the segment could not be made");
  return made;
}

// There is no error result to return, so any exception becomes null.
KLUContainer GetPipelineMgr(KLUContainer port) noexcept {
  try {
    return PortPipeline(port);
  } catch (...) {
    return nullptr;
  }
}

// The utilities' form of a manager's Create procedure.
template <auto Make>
struct Utils;
// The argument types are deduced from the Create procedure itself and an out-parameter is put in
// front. ImageDownsample(params, size) thus becomes Call(out, params, size), and a changed
// signature carries over without edits here.
template <typename... A, KLUContainer (*Make)(A...)>
struct Utils<Make> {
  static KLUError Call(KLUContainer* out, A... args) {
    Made(out, Make(args...));
    return nullptr;
  }
};
template <auto Make>
inline constexpr auto kUtils = kSafe<&Utils<Make>::Call>;

// The library's own segments.

const SegmentData& LibrarySegment(KLUContainer segment) {
  const SegmentData* data = SegmentOf(segment);
  if (!data) throw Failure("not a pipeline segment");
  return *data;
}

// A copy of its kind and settings, linked to nothing; unowned.
KLUContainer CloneSegment(KLUContainer segment) {
  const SegmentData& from = LibrarySegment(segment);
  auto data = std::make_unique<SegmentData>();
  data->kind = from.kind;
  data->downsample = from.downsample;
  // The references are copied, not what they refer to: the clone shares its options and space
  // containers with the original.
  data->options = from.options;
  data->space = from.space;
  return MakeSegment(std::move(data));
}

KLUError SetNext(KLUContainer segment, KLUContainer next) {
  const SegmentData& data = LibrarySegment(segment);
  if (next && !IsSegment(next)) throw Failure("not a pipeline segment");
  // It would hold itself and never end.
  if (next == segment) throw Failure("a segment cannot follow itself");
  // Null unlinks the segment. This link is what NextFor reports; InstallInVRXPort does not read it
  // and goes by the manager's order.
  data.next = Ref(next);
  return nullptr;
}

int32_t OverridesNothing(KLUContainer, GPLineValue) noexcept {
  return 0;
}

// One successor serves every method, so the method value is ignored. A container that is not a
// library segment gives null.
KLUContainer NextFor(KLUContainer segment, GPLineValue) noexcept {
  const SegmentData* data = SegmentOf(segment);
  return data ? data->next.Get() : nullptr;
}

KLUError InitializeLibrarySegment(KLUContainer segment, KLUContainer, KLUContainer, KLUContainer) {
  LibrarySegment(segment);
  return nullptr;
}

// Conversion answers: nothing converted by the segment itself.
KLUError NoPaint(KLUContainer segment, KLUContainer* out, KLUContainer, int32_t, int32_t,
                 GPLineValue) {
  LibrarySegment(segment);
  *OutParam(out) = nullptr;
  return nullptr;
}

KLUError NoPattern(KLUContainer segment, KLUContainer* out, KLUContainer, int32_t,
                   int32_t* changed) {
  LibrarySegment(segment);
  *OutParam(out) = nullptr;
  // The flag is optional, unlike the result.
  if (changed) *changed = 0;
  return nullptr;
}

// The answer is fixed at compile time, so one template fills several table slots: 1 for
// UsesVRXColorConversion and 0 for the others.
template <int32_t Answer>
KLUError Answers(KLUContainer segment, int32_t* out) {
  LibrarySegment(segment);
  *OutParam(out) = Answer;
  return nullptr;
}

template <int32_t Answer>
KLUError AnswersFor(KLUContainer segment, int32_t* out, KLUContainer) {
  return Answers<Answer>(segment, out);
}

// count colours of `from` to `to` with the colour family; strides in
// floats, at least each space's component count.
KLUError ConvertWithColourFamily(KLUContainer segment, KLUContainer from, KLUContainer to,
                                 GPLineValue in, GPLineValue out, GPLineValue count,
                                 GPLineValue stride_in, GPLineValue stride_out, GPLineValue) {
  LibrarySegment(segment);
  const VRXColorSpaceProcs spaces = ColorSpaceProcedures();
  // A missing space counts as zero components and fails the test below, so NumComponents is never
  // called with null.
  const int32_t n_in = from ? spaces.NumComponents(from) : 0;
  const int32_t n_out = to ? spaces.NumComponents(to) : 0;
  if (n_in <= 0 || n_out <= 0) throw Failure("not a colour space");
  // Null buffers are allowed when there is nothing to convert, but the spaces and strides must be
  // valid even then.
  if (count > 0 && (!in || !out)) throw Failure("no colours");
  if (stride_in < GPLineValue(n_in) || stride_out < GPLineValue(n_out)) {
    throw Failure("colours overlap");
  }
  const auto* source = reinterpret_cast<const float*>(in);
  auto* target = reinterpret_cast<float*>(out);
  // With strides 4 and 3, colour 2 is read from float 8 and written from float 6. Colours are
  // converted in order, so if Check throws, those before the failing one have already been
  // written.
  for (GPLineValue i = 0; i < count; ++i) {
    Check(spaces.ConvertOneColor(from, source + i * stride_in, to, target + i * stride_out));
  }
  return nullptr;
}

KLUError ConvertOneWithColourFamily(KLUContainer segment, KLUContainer from, KLUContainer to,
                                    GPLineValue in, GPLineValue out, GPLineValue flags) {
  // With a single colour the strides never move a pointer; they only have to pass the test against
  // the component counts. The value 32 lets through spaces of up to 32 components.
  return ConvertWithColourFamily(segment, from, to, in, out, 1, 32, 32, flags);
}

}  // namespace

GPLineSegmentProcs LibrarySegmentProcs() {
  // Value-initialized, so a slot not assigned below is null; the same holds for the other tables
  // built in this file.
  GPLineSegmentProcs procs{};
  procs.Clone = kDirect<CloneSegment>;
  procs.SetNextSegment = kSafe<SetNext>;
  procs.OverridesMethod = &OverridesNothing;
  procs.GetNextSegmentForMethod = &NextFor;
  procs.Initialize = kSafe<InitializeLibrarySegment>;
  return procs;
}

GPColorConvSegmentProcs LibraryConversionProcs() {
  GPColorConvSegmentProcs procs{};
  procs.ConvertPaint = kSafe<NoPaint>;
  procs.WillConvert = kSafe<AnswersFor<0>>;
  procs.WillConvertColorSpace = kSafe<AnswersFor<0>>;
  procs.UsesVRXColorConversion = kSafe<Answers<1>>;
  procs.ConvertColors = kSafe<ConvertWithColourFamily>;
  procs.ConvertOneColor = kSafe<ConvertOneWithColourFamily>;
  procs.CloneToNewCSPossible = kSafe<Answers<0>>;
  procs.WillHandleAlphaChannels = kSafe<Answers<0>>;
  procs.ConvertPattern = kSafe<NoPattern>;
  return procs;
}

bool RegisterPipeline(meetrix::engines::Registrar& registrar) {
  const KLUClassDesc manager_desc{sizeof(KLUClassDesc), "GPLine.Mgr", nullptr, 0, nullptr};
  const KLUClassDesc ink_desc{sizeof(KLUClassDesc), "GPLine.InkMgrUtils", nullptr, 0, nullptr};
  const KLUClassDesc handler_desc{sizeof(KLUClassDesc), "GPLine.ErrorHandler", nullptr, 0, nullptr};
  const KLUClassDesc list_desc{sizeof(KLUClassDesc), "GPLine.SegmentList", nullptr, 0, nullptr};
  // The classes come first because the procedures in the tables below create and recognise
  // containers by them. A non-null error from one stops the rest and reports failure.
  if (Base().containers.RegisterInterface(&g_manager_class, &manager_desc) ||
      Base().containers.RegisterInterface(&g_ink_class, &ink_desc) ||
      Base().containers.RegisterInterface(&g_error_handler_class, &handler_desc) ||
      Base().containers.RegisterInterface(&g_list_class, &list_desc)) {
    return false;
  }
  GPLineMgrProcs manager{};
  manager.NewMgr = kDirect<NewMgr>;
  manager.IsPipelineEnabled = &IsPipelineEnabled;
  manager.EnablePipeline = kSafe<EnablePipeline>;
  manager.AppendSegment = kSafe<AddSegment>;
  manager.PrePendSegment = kSafe<PrePendSegment>;
  manager.InsertSegment = kSafe<InsertSegment>;
  manager.RemoveSegment = kSafe<RemoveSegment>;
  manager.GetNthSegment = &NthSegment;
  manager.GetEntrySegment = &EntrySegment;
  manager.SetEntrySegment = kSafe<SetEntrySegment>;
  manager.GetSegmentCount = &SegmentCount;
  manager.InstallInVRXPort = kSafe<InstallInVRXPort>;
  manager.CreateProfileSwapPipe = kDirect<ProfileSwap>;
  manager.CreateGrayToKSegment = kDirect<GrayToK>;
  manager.CreateProcessConvSegment = kDirect<ProcessConv>;
  manager.CreateInkManageSegment = kDirect<InkManage>;
  manager.CreateTagUntagSegment = kDirect<TagUntag>;
  manager.CreateDPOESegment = kDirect<DPOE>;
  manager.CreateSimOPSegment = kDirect<SimOP>;
  manager.CreateAlphaStripSegment = kDirect<WithSpace3<kAlphaStrip>>;
  manager.CreateColorConvCacheMUXSegment = kDirect<Around<kColorConvCacheMUX>>;
  manager.CreateEPSOnlyProcessingSegment = kDirect<Around<kEPSOnlyProcessing>>;
  manager.CreateSpotNormalizeSegment = kDirect<SpotNormalize>;
  manager.CreateEPSDecoderSegment = kDirect<EPSDecoder>;
  // NoSegment takes no arguments and always gives null, so asking for one of these segments yields
  // none rather than a pass-through.
  manager.CreatePatternDecoderSegment2 = &NoSegment;
  manager.CreatePatternDecoderSegment = kDirect<PatternDecoder>;
  manager.CreateImageCroppingSegment = &NoSegment;
  manager.CreateForceOPMToZeroForCalCMYKSegment = kDirect<ForceOPMToZero>;
  manager.CreateStripOverprintSegment = kDirect<Plain<kStripOverprint>>;
  manager.CreateMUXTerminatorSegment = kDirect<Plain<kMuxTerminator>>;
  manager.CreatePatternCollectorSegment = kDirect<Plain<kPatternCollector>>;
  manager.CreateImageDownsampleSegment = kDirect<ImageDownsample>;
  manager.CreateDecodeNormalizeSegment = kDirect<Plain<kDecodeNormalize>>;
  manager.CreateMTSegment = kDirect<Plain<kMT>>;
  manager.CreateType3FontUnrollSegment = kDirect<Plain<kType3FontUnroll>>;

  GPInkMgrUtilsProcs ink{};
  ink.NewInkMgrUtils = kDirect<NewInkMgrUtils>;
  // Has to run before the table is registered at the end, so that its additions are included.
  AddInkMapping(ink);

  GPLineUtilsProcs utils{};
  utils.GetPipelineMgr = &GetPipelineMgr;
  utils.CreateProfileSwapPipe = kUtils<ProfileSwap>;
  utils.CreateGrayToKSegment = kUtils<GrayToK>;
  utils.CreateProcessConvSegment = kUtils<ProcessConv>;
  utils.CreateTagUntagSegment = kUtils<TagUntag>;
  utils.CreateDPOESegment = kUtils<DPOE>;
  utils.CreateSimOPSegment = kUtils<SimOP>;
  utils.CreateAlphaStripSegment = kUtils<WithSpace3<kAlphaStrip>>;
  utils.CreateStripOverprintSegment = kUtils<Plain<kStripOverprint>>;
  utils.CreateColorConvCacheMUXSegment = kUtils<Around<kColorConvCacheMUX>>;
  utils.CreateMUXTerminatorSegment = kUtils<Plain<kMuxTerminator>>;
  utils.CreateEPSOnlyProcessingSegment = kUtils<Around<kEPSOnlyProcessing>>;
  utils.CreateSpotNormalizeSegment = kUtils<SpotNormalize>;
  utils.CreateEPSDecoderSegment = kUtils<EPSDecoder>;
  utils.CreatePatternDecoderSegment = kUtils<PatternDecoder>;
  utils.CreatePatternCollectorSegment = kUtils<Plain<kPatternCollector>>;
  utils.CreateMTSegment = kUtils<Plain<kMT>>;
  utils.CreateInkManageSegment = kUtils<InkManage>;
  utils.CreateImageDownsampleSegment = kUtils<ImageDownsample>;
  utils.CreateDecodeNormalizeSegment = kUtils<Plain<kDecodeNormalize>>;
  utils.CreateForceOPMToZeroForCalCMYKSegment = kUtils<ForceOPMToZero>;
  utils.CreateType3FontUnrollSegment = kUtils<Plain<kType3FontUnroll>>;

  GPLineErrorHandlerProcs errors{};
  errors.NewGPLineErrorHandler = kSafe<NewErrorHandler>;
  errors.Error = kSafe<HandlerError>;

  // AddSegment and SegmentCount are the same functions the manager's table uses; HeldBy sorts out
  // which kind of holder was passed.
  const GPLineSegmentListProcs lists{kSafe<NewSegmentList>, kSafe<AddSegment>, &SegmentCount,
                                     kSafe<ReserveList>, &NthInList};

  using namespace vrx_names;
  // The chain stops at the first registration that fails, and the external segments are registered
  // only after all the tables here.
  return registrar.Register<kGPLineMgr>(manager) && registrar.Register<kGPInkMgrUtils>(ink) &&
         registrar.Register<kGPLineUtils>(utils) && registrar.Register<kGPLineSegmentList>(lists) &&
         registrar.Register<kGPLineErrorHandler>(errors) && RegisterExternalSegments(registrar);
}

// The result is null when the utilities were made without a space; only a container of another
// class is an error.
KLUContainer InkProcessSpace(KLUContainer ink) {
  const auto* utils = InstanceOf<InkUtils>(ink, g_ink_class);
  if (!utils) throw Failure("not ink-manager utilities");
  return utils->space.Get();
}

// Keeps the given order and takes a reference to each segment. The caller owns one reference to
// the list and must release it, as InstallInVRXPort does. Unlike AddSegment, it does not check
// that the containers are segments.
KLUContainer NewSegmentListOf(const std::vector<KLUContainer>& segments) {
  auto list = std::make_unique<Segments>();
  for (KLUContainer segment : segments) list->segments.emplace_back(segment);
  return NewInstance(g_list_class, std::move(list), true);
}

}  // namespace vrx
