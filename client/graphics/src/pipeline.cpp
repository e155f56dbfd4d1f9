#include "meetrix/client/pipeline.h"

#include <utility>

#include "meetrix/client/errors.h"
#include "wrap_support.h"

namespace KLU_T_MT {

using graphics_detail::Check;
using graphics_detail::Release;
using graphics_detail::ReferencedRequired;

GPLineMgrTable g_GPLineMgrTable;
GPInkMgrUtilsTable g_GPInkMgrUtilsTable;
GPLineUtilsTable g_GPLineUtilsTable;
GPLineSegmentListTable g_GPLineSegmentListTable;
NewGPLineSegmentTable g_NewGPLineSegmentTable;
GPLineErrorHandlerTable g_GPLineErrorHandlerTable;

GPLineSegmentTerminate& GPLineSegmentTerminate::Get() {
  static GPLineSegmentTerminate instance;
  return instance;
}
GPColorConvSegmentTerminate& GPColorConvSegmentTerminate::Get() {
  static GPColorConvSegmentTerminate instance;
  return instance;
}
namespace {
[[maybe_unused]] const bool g_linked =
    (GPLineSegmentTerminate::Get(), GPColorConvSegmentTerminate::Get(), true);

const GPLineMgrProcs* ManagerProcs() {
  return g_GPLineMgrTable.Get();
}
}  // namespace

// --- segments ----------------------------------------------------------------

CGPLineSegment::CGPLineSegment(KLUContainer from) : CVRXPort(from) {
  segment = container;
  if (!segment) throw WEHException("null GPLineSegment passed to CGPLineSegment constructor");
  segmentProcs = reinterpret_cast<const GPLineSegmentProcs*>(
      GPLineSegmentTerminate::Get().Find(segment));
}

CGPLineSegment::CGPLineSegment(const CGPLineSegment& other) : CVRXPort(other.segment) {
  segment = other.segment;
  segmentProcs = other.segmentProcs;
}

bool CGPLineSegment::GetOverPrint() const {
  int32_t word = 0;
  Check(segmentProcs->GetOverPrint(container, &word));
  return word != 0;
}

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
  if (!container) ThrowKLUErrorNamed("invalid container");
}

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

CGPLineSegment CGPLineMgr::CreateType3FontUnrollSegment() const {
  return MEETRIX_SEGMENT(CreateType3FontUnrollSegment());
}
CGPLineSegment CGPLineMgr::CreateDecodeNormalizeSegment() const {
  return MEETRIX_SEGMENT(CreateDecodeNormalizeSegment());
}
CGPLineSegment CGPLineMgr::CreateImageDownsampleSegment(
    const GPLineDownsampleParams& params) const {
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
  return MEETRIX_SEGMENT(
      CreateProcessConvSegment(space.GetContainer(), options.GetContainer(), 1, 1, 1, 1, 1, 1, 1));
}
#undef MEETRIX_SEGMENT

}  // namespace KLU_T_MT
