/*
 * Wraps pipeline managers, segments, segment lists and ink utilities as reference-counted
 * containers with procedure tables. Segments come from a manager's Create methods or from the
 * static ones in CGPLineUtils; a manager appends them and can be installed in a port. A segment's
 * table is looked up for its own container through two singletons, while the other tables come
 * from global objects. Most calls pass the library's status to Check, and a null segment is
 * refused with an exception.
 */
#include "meetrix/client/pipeline.h"

#include <atomic>
#include <utility>

#include "meetrix/client/container_holder.h"
#include "meetrix/client/errors.h"
#include "wrap_support.h"

namespace KLU_T_MT {

using graphics_detail::Check;
using graphics_detail::ReferencedRequired;
using graphics_detail::Release;

GPLineMgrTable g_GPLineMgrTable;
GPInkMgrUtilsTable g_GPInkMgrUtilsTable;
GPLineUtilsTable g_GPLineUtilsTable;
GPLineSegmentListTable g_GPLineSegmentListTable;
NewGPLineSegmentTable g_NewGPLineSegmentTable;
GPLineErrorHandlerTable g_GPLineErrorHandlerTable;

// Built on the first call and kept until the program ends. The language guarantees a single
// construction even if several threads arrive together.
GPLineSegmentTerminate& GPLineSegmentTerminate::Get() {
  static GPLineSegmentTerminate instance;
  return instance;
}
GPColorConvSegmentTerminate& GPColorConvSegmentTerminate::Get() {
  static GPColorConvSegmentTerminate instance;
  return instance;
}
namespace {
// Creates both singletons during static initialisation instead of at their first use. The comma
// operator runs the two Get calls in order and yields true; the value itself isn't read, hence the
// attribute.
[[maybe_unused]] const bool g_linked =
    (GPLineSegmentTerminate::Get(), GPColorConvSegmentTerminate::Get(), true);

const GPLineMgrProcs* ManagerProcs() {
  return g_GPLineMgrTable.Get();
}
}  // namespace

// --- segments ----------------------------------------------------------------

CGPLineSegment::CGPLineSegment(KLUContainer from) : CVRXPort(from) {
  // The base class holds the reference. segment repeats the same handle and adds no reference, so
  // the two must always change together.
  segment = container;
  if (!segment) throw WEHException("null GPLineSegment passed to CGPLineSegment constructor");
  // The table belongs to this container, so segmentProcs has to follow segment in every copy. The
  // cast relies on Find returning a table of this type.
  segmentProcs =
      reinterpret_cast<const GPLineSegmentProcs*>(GPLineSegmentTerminate::Get().Find(segment));
}

CGPLineSegment::CGPLineSegment(const CGPLineSegment& other) : CVRXPort(other.segment) {
  segment = other.segment;
  segmentProcs = other.segmentProcs;
}

// The copy holds the new container before the base lets go of the old one. segment and
// segmentProcs are set after the base, so that all three describe the same container.
CGPLineSegment& CGPLineSegment::operator=(const CGPLineSegment& other) {
  if (this != &other) {
    CGPLineSegment copy(other);
    CVRXPort::operator=(copy);
    segment = copy.segment;
    segmentProcs = copy.segmentProcs;
  }
  return *this;
}

bool CGPLineSegment::GetOverPrint() const {
  int32_t word = 0;
  Check(segmentProcs->GetOverPrint(container, &word));
  // Any nonzero word counts as true, so 2 reads the same as 1.
  return word != 0;
}

// The base constructor has refused null by now, so this lookup works on a real container. It adds
// a second table beside segmentProcs, which stays in use for the inherited methods.
CGPColorConvSegment::CGPColorConvSegment(KLUContainer from) : CGPLineSegment(from) {
  colorProcs = reinterpret_cast<const GPColorConvSegmentProcs*>(
      GPColorConvSegmentTerminate::Get().Find(container));
}

// --- ink-manager utilities ----------------------------------------------------

CGPInkMgrUtils::CGPInkMgrUtils(CPOSArray store, int32_t a, CVRXColorSpace space,
                               KLUContainer options)
    : procs(g_GPInkMgrUtilsTable.Get()) {
  KLUContainer made =
      procs ? procs->NewInkMgrUtils(store.Container(), a, space.GetContainer(), options) : nullptr;
  container = ReferencedRequired(made);
}

CGPInkMgrUtils::~CGPInkMgrUtils() {
  Release(container);
}

// --- manager -----------------------------------------------------------------

CGPLineMgr::CGPLineMgr() : procs(ManagerProcs()) {
  // A new manager comes with the caller's reference.
  container = procs ? procs->NewMgr() : nullptr;
  // A missing table and a null from NewMgr end in the same exception. The destructor doesn't run
  // after a throw here, and there is no container to release.
  if (!container) ThrowKLUErrorNamed("invalid container");
}

// Adds a reference, unlike the default constructor, which keeps the one that NewMgr gave. Either
// way the wrapper owns one, and the destructor gives it up.
CGPLineMgr::CGPLineMgr(KLUContainer from) : container(ReferencedRequired(from)) {
  procs = ManagerProcs();
}

CGPLineMgr::CGPLineMgr(const CGPLineMgr& other)
    : container(ReferencedRequired(other.container)), procs(other.procs) {}

CGPLineMgr::~CGPLineMgr() {
  Release(container);
}

int32_t CGPLineMgr::GetSegmentCount() const {
  return procs->GetSegmentCount(container);
}

// The manager and the port take references of their own; the result is not
// examined beyond raising an error the library reports.
void CGPLineMgr::AppendSegment(CGPLineSegment added) const {
  Check(procs->AppendSegment(container, added.Segment()));
}

void CGPLineMgr::InstallInVRXPort(CVRXPort port) const {
  Check(procs->InstallInVRXPort(container, port.GetContainer()));
}

// A segment factory's result, with the wrapper's reference: a null result is
// "invalid container".
#define MEETRIX_SEGMENT(call) CGPLineSegment(procs ? procs->call : nullptr)

// A missing table also sends null to the CGPLineSegment constructor, so it ends in an exception
// just as a null result does. A caller of these Create methods needn't test for an empty segment.
CGPLineSegment CGPLineMgr::CreateType3FontUnrollSegment() const {
  return MEETRIX_SEGMENT(CreateType3FontUnrollSegment());
}
CGPLineSegment CGPLineMgr::CreateDecodeNormalizeSegment() const {
  return MEETRIX_SEGMENT(CreateDecodeNormalizeSegment());
}
CGPLineSegment CGPLineMgr::CreateImageDownsampleSegment(
    const GPLineDownsampleParams& params) const {
  // The structure's size goes along with its address, so changing GPLineDownsampleParams also
  // changes the size the library is told.
  return MEETRIX_SEGMENT(
      CreateImageDownsampleSegment(&params, static_cast<int32_t>(sizeof params)));
}
CGPLineSegment CGPLineMgr::CreateInkManageSegment(const CGPInkMgrUtils& utils,
                                                  const CDQEDictionary& options, int32_t a,
                                                  int32_t b) const {
  return MEETRIX_SEGMENT(
      CreateInkManageSegment(utils.GetContainer(), options.GetContainer(), a, b));
}
CGPLineSegment CGPLineMgr::CreateProcessConvSegment(const CVRXColorSpace& space,
                                                    const CDQEDictionary& options) const {
  // The seven flags are all fixed at 1 here; CGPLineUtils::CreateProcessConvSegment lets the
  // caller choose seven flags.
  return MEETRIX_SEGMENT(
      CreateProcessConvSegment(space.GetContainer(), options.GetContainer(), 1, 1, 1, 1, 1, 1, 1));
}
#undef MEETRIX_SEGMENT

namespace {
// Takes the table slot as a parameter so that the colour and alpha getters share one way of
// handling status, null and ownership.
CVRXPaint ServedPaint(KLUError (*get)(KLUContainer, KLUContainer*, int32_t, int32_t),
                      KLUContainer segment, int32_t a, int32_t b) {
  KLUContainer paint = nullptr;
  Check(get(segment, &paint, a, b));
  // The library's answer carries the caller's reference.
  return paint ? CVRXPaint(paint, true) : CVRXPaint();
}
}  // namespace

CVRXPaint CGPLineSegment::GetColorServer(int32_t a, int32_t b) const {
  return ServedPaint(segmentProcs->GetColorServer, container, a, b);
}
CVRXPaint CGPLineSegment::GetAlphaServer(int32_t a, int32_t b) const {
  return ServedPaint(segmentProcs->GetAlphaServer, container, a, b);
}

CGPLineSegmentList::CGPLineSegmentList(KLUContainer from)
    : container(ReferencedRequired(from)), procs(g_GPLineSegmentListTable.Get()) {}

// The copy takes its own reference and reuses the table pointer, which doesn't depend on the
// container.
CGPLineSegmentList::CGPLineSegmentList(const CGPLineSegmentList& other)
    : container(ReferencedRequired(other.container)), procs(other.procs) {}

CGPLineSegmentList::~CGPLineSegmentList() {
  Release(container);
}

// --- utilities ---------------------------------------------------------------

namespace {
// Shared by all CGPLineUtils calls. It stays null until a lookup succeeds.
std::atomic<const GPLineUtilsProcs*> g_utils{nullptr};

int32_t Flag(bool value) {
  return value ? 1 : 0;
}

// A segment a utility made into `out`, taken with a reference of the
// wrapper's own; a null one is "invalid container".
CGPLineSegment Made(KLUError error, KLUContainer out) {
  // The status is tested first, so an error from the library is raised ahead of the null-segment
  // exception when both apply.
  Check(error);
  return CGPLineSegment(out);
}
}  // namespace

// The table is looked up on the first call and cached. No lock is held: two threads that both read
// null each do the lookup, and the later store stays. The acquire load pairs with the release
// store, so a thread that reads the pointer also sees what was written before it was stored.
const GPLineUtilsProcs& CGPLineUtils::Procs() {
  const GPLineUtilsProcs* procs = g_utils.load(std::memory_order_acquire);
  if (!procs) {
    procs = g_GPLineUtilsTable.Get();
    // Nothing is stored on failure, so the next call tries the lookup again.
    if (!procs) throw WEHException("Couldn't initialize CGPLineUtils interface");
    g_utils.store(procs, std::memory_order_release);
  }
  return *procs;
}

// An installed manager is borrowed from the port, so the wrapper adds its own reference. If there
// is none, the caller gets a newly made manager that isn't installed in the port here; that takes
// a call to InstallInVRXPort.
CGPLineMgr CGPLineUtils::GetPipelineMgr(const CVRXPort& port) {
  const KLUContainer installed = Procs().GetPipelineMgr(port.GetContainer());
  return installed ? CGPLineMgr(installed) : CGPLineMgr();
}

CVRXImage CGPLineUtils::ResampleImage(const CVRXImage& image, int32_t a, int32_t b, int32_t c,
                                      int32_t d, int32_t e) {
  KLUContainer out = nullptr;
  Check(Procs().ResampleImage(&out, image.GetContainer(), a, b, c, d, e));
  // A null result without an error status gives a default-constructed image, where the segment
  // factories would throw.
  if (!out) return CVRXImage();
  // Takes over the library's reference and gives it up on return. The returned CVRXImage is built
  // before owned is destroyed and adds its own reference, so a count of 1 goes to 2 and back to 1.
  const TKLUContainerHolder owned(out, kKLUAdopt);
  return CVRXImage(out);
}

// Expands to a whole function body with its own out, error and return, so a method can use it once
// only and can't have parameters with those names. __VA_OPT__ adds the comma only if arguments
// follow: CreateMTSegment calls its slot with &out alone.
#define MEETRIX_UTIL(name, ...)                                   \
  KLUContainer out = nullptr;                                     \
  KLUError error = Procs().name(&out __VA_OPT__(, ) __VA_ARGS__); \
  return Made(error, out)

CGPLineSegment CGPLineUtils::CreateProfileSwapPipe(KLUContainer space, bool a, bool b) {
  // Flag passes each bool as an int32_t of exactly 0 or 1.
  MEETRIX_UTIL(CreateProfileSwapPipe, space, Flag(a), Flag(b));
}
CGPLineSegment CGPLineUtils::CreateGrayToKSegment(int32_t value, KLUContainer space, bool a,
                                                  bool b) {
  MEETRIX_UTIL(CreateGrayToKSegment, value, space, Flag(a), Flag(b));
}
// f refers to an array of exactly seven, so an array of another length doesn't compile and f[6] is
// the last valid element.
CGPLineSegment CGPLineUtils::CreateProcessConvSegment(KLUContainer space, KLUContainer options,
                                                      const bool (&f)[7]) {
  MEETRIX_UTIL(CreateProcessConvSegment, space, options, Flag(f[0]), Flag(f[1]), Flag(f[2]),
               Flag(f[3]), Flag(f[4]), Flag(f[5]), Flag(f[6]));
}
CGPLineSegment CGPLineUtils::CreateDPOESegment(KLUContainer space, bool a, bool b, int32_t c,
                                               int32_t d) {
  MEETRIX_UTIL(CreateDPOESegment, space, Flag(a), Flag(b), c, d);
}
CGPLineSegment CGPLineUtils::CreateSimOPSegment(KLUContainer first, KLUContainer second, bool a,
                                                bool b) {
  MEETRIX_UTIL(CreateSimOPSegment, first, second, Flag(a), Flag(b));
}
CGPLineSegment CGPLineUtils::CreateAlphaStripSegment(KLUContainer space, bool a, bool b, bool c) {
  MEETRIX_UTIL(CreateAlphaStripSegment, space, Flag(a), Flag(b), Flag(c));
}
CGPLineSegment CGPLineUtils::CreateStripOverprintSegment() {
  MEETRIX_UTIL(CreateStripOverprintSegment);
}
// The parameter is a copy with its own reference, which holds the segment until the library call
// has returned.
CGPLineSegment CGPLineUtils::CreateColorConvCacheMUXSegment(CGPLineSegment segment) {
  MEETRIX_UTIL(CreateColorConvCacheMUXSegment, segment.Segment());
}
CGPLineSegment CGPLineUtils::CreateMUXTerminatorSegment() {
  MEETRIX_UTIL(CreateMUXTerminatorSegment);
}
CGPLineSegment CGPLineUtils::CreateEPSOnlyProcessingSegment(CGPLineSegment segment) {
  MEETRIX_UTIL(CreateEPSOnlyProcessingSegment, segment.Segment());
}
CGPLineSegment CGPLineUtils::CreateSpotNormalizeSegment(KLUContainer space, bool a, bool b, bool c,
                                                        bool d) {
  MEETRIX_UTIL(CreateSpotNormalizeSegment, space, Flag(a), Flag(b), Flag(c), Flag(d));
}
CGPLineSegment CGPLineUtils::CreateEPSDecoderSegment(bool a, bool b, bool c) {
  MEETRIX_UTIL(CreateEPSDecoderSegment, Flag(a), Flag(b), Flag(c));
}
// These are bytes, not bools, so they are reduced here: 0 stays 0, while 2 and 255 both become 1.
CGPLineSegment CGPLineUtils::CreatePatternDecoderSegment(uint8_t a, uint8_t b) {
  MEETRIX_UTIL(CreatePatternDecoderSegment, a != 0 ? 1 : 0, b != 0 ? 1 : 0);
}
CGPLineSegment CGPLineUtils::CreatePatternCollectorSegment() {
  MEETRIX_UTIL(CreatePatternCollectorSegment);
}
CGPLineSegment CGPLineUtils::CreateMTSegment() {
  MEETRIX_UTIL(CreateMTSegment);
}
// Takes the same arguments as the manager's method of this name, but goes through the utilities
// table and so needs no manager.
CGPLineSegment CGPLineUtils::CreateInkManageSegment(const CGPInkMgrUtils& utils,
                                                    const CDQEDictionary& options, int32_t a,
                                                    int32_t b) {
  MEETRIX_UTIL(CreateInkManageSegment, utils.GetContainer(), options.GetContainer(), a, b);
}
// Sends the structure's size beside its address, as the manager's method does, so both calls
// follow a change to the structure.
CGPLineSegment CGPLineUtils::CreateImageDownsampleSegment(const GPLineDownsampleParams& params) {
  MEETRIX_UTIL(CreateImageDownsampleSegment, &params, static_cast<int32_t>(sizeof params));
}
CGPLineSegment CGPLineUtils::CreateDecodeNormalizeSegment() {
  MEETRIX_UTIL(CreateDecodeNormalizeSegment);
}
CGPLineSegment CGPLineUtils::CreateForceOPMToZeroForCalCMYKSegment(KLUContainer space, bool a,
                                                                   bool b) {
  MEETRIX_UTIL(CreateForceOPMToZeroForCalCMYKSegment, space, Flag(a), Flag(b));
}
CGPLineSegment CGPLineUtils::CreateType3FontUnrollSegment() {
  MEETRIX_UTIL(CreateType3FontUnrollSegment);
}
#undef MEETRIX_UTIL

}  // namespace KLU_T_MT
