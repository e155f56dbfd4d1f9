#include "pdf/color_pipeline.h"

#include "meetrix/client/pos.h"

namespace quorvel {

KLU_T_MT::CGPLineMgr BuildColorPipeline(const KLU_T_MT::CVRXDictionary& options) {
  using namespace KLU_T_MT;
  CGPLineMgr manager;
  manager.AppendSegment(manager.CreateType3FontUnrollSegment());
  manager.AppendSegment(manager.CreateDecodeNormalizeSegment());
  manager.AppendSegment(manager.CreateImageDownsampleSegment(kDownsampleParams));
  {
    const CGPInkMgrUtils inks(CPOSArray::New(), 0, CVRXColorSpace(2, false),
                              options.GetContainer());
    manager.AppendSegment(manager.CreateInkManageSegment(inks, options, 0, 0));
  }
  manager.AppendSegment(manager.CreateProcessConvSegment(CVRXColorSpace(1, false), options));
  return manager;
}

}  // namespace quorvel
