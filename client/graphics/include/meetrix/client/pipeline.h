#pragma once
// The colour pipeline: a manager owning a chain of segments, installed on a
// port so every drawing operation passes the segments before the device.

#include <cstdint>

#include "meetrix/client/dictionary.h"
#include "meetrix/client/image.h"
#include "meetrix/client/paint.h"
#include "meetrix/client/port.h"
#include "meetrix/client/pos.h"
#include "meetrix/client/static_table.h"
#include "meetrix/client/vtab.h"
#include "meetrix/vrx/pipeline_names.h"
#include "meetrix/vrx/pipeline_procs.h"

namespace KLU_T_MT {

using GPLineMgrTable = TKLUStaticTable<GPLineMgrProcs, vrx_names::kGPLineMgr>;
using GPInkMgrUtilsTable = TKLUStaticTable<GPInkMgrUtilsProcs, vrx_names::kGPInkMgrUtils>;
using GPLineUtilsTable = TKLUStaticTable<GPLineUtilsProcs, vrx_names::kGPLineUtils>;
using GPLineSegmentListTable =
    TKLUStaticTable<GPLineSegmentListProcs, vrx_names::kGPLineSegmentList>;
using NewGPLineSegmentTable = TKLUStaticTable<NewGPLineSegmentProcs, vrx_names::kNewGPLineSegment>;
using GPLineErrorHandlerTable =
    TKLUStaticTable<GPLineErrorHandlerProcs, vrx_names::kGPLineErrorHandler>;
extern GPLineMgrTable g_GPLineMgrTable;
extern GPInkMgrUtilsTable g_GPInkMgrUtilsTable;
extern GPLineUtilsTable g_GPLineUtilsTable;
extern GPLineSegmentListTable g_GPLineSegmentListTable;
extern NewGPLineSegmentTable g_NewGPLineSegmentTable;
extern GPLineErrorHandlerTable g_GPLineErrorHandlerTable;

template <>
struct KLUVTabNames<GPLineSegmentProcs> {
  static constexpr const KLUMethodSetNames& kNames = vrx_names::kGPLineSegment;
};
template <>
struct KLUVTabNames<GPColorConvSegmentProcs> {
  static constexpr const KLUMethodSetNames& kNames = vrx_names::kGPColorConvSegment;
};

// The per-class caches of the two segment sets, emptied at the stop.
class GPLineSegmentTerminate : public TDelVTabList<GPLineSegmentProcs> {
 public:
  GPLineSegmentTerminate() : TDelVTabList(KLUStaticOrder::kGPLineSegment) {}
  static GPLineSegmentTerminate& Get();
};
class GPColorConvSegmentTerminate : public TDelVTabList<GPColorConvSegmentProcs> {
 public:
  GPColorConvSegmentTerminate() : TDelVTabList(KLUStaticOrder::kGPColorConvSegment) {}
  static GPColorConvSegmentTerminate& Get();
};

class CGPLineExternalSegment;
class CGPColorConvExternalSegment;

// A segment is a port too.
class CGPLineSegment : public CVRXPort {
 public:
  // Empty: no segment; copying it fails with "invalid container".
  CGPLineSegment() = default;
  // Takes a reference of a segment a factory made: "invalid container" for
  // none, WEHException "null GPLineSegment passed to CGPLineSegment
  // constructor" for an empty segment field.
  explicit CGPLineSegment(KLUContainer segment);
  // A new segment whose work the program's object does; the object goes to
  // the library (also when this raises: it is then deleted).
  // WEHException "null GPLineSegment passed to CGPLineSegment constructor"
  // when the library makes none.
  explicit CGPLineSegment(CGPLineExternalSegment* implementation);
  explicit CGPLineSegment(CGPColorConvExternalSegment* implementation);
  CGPLineSegment(const CGPLineSegment& other);
  CGPLineSegment& operator=(const CGPLineSegment& other);

  KLUContainer Segment() const { return segment; }
  const GPLineSegmentProcs* SegmentProcs() const { return segmentProcs; }
  bool GetOverPrint() const;
  // The paints the segment serves; empty when it serves none.
  CVRXPaint GetColorServer(int32_t a, int32_t b) const;
  CVRXPaint GetAlphaServer(int32_t a, int32_t b) const;

 protected:
  KLUContainer segment = nullptr;
  const GPLineSegmentProcs* segmentProcs = nullptr;
};

class CGPColorConvSegment : public CGPLineSegment {
 public:
  explicit CGPColorConvSegment(KLUContainer segment);
  const GPColorConvSegmentProcs* ColorConvProcs() const { return colorProcs; }

 private:
  const GPColorConvSegmentProcs* colorProcs = nullptr;
};

class CGPInkMgrUtils {
 public:
  // NewInkMgrUtils(store, a, space, options); the wrappers are released
  // when it returns.
  CGPInkMgrUtils(CPOSArray store, int32_t a, CVRXColorSpace space, KLUContainer options);
  CGPInkMgrUtils(const CGPInkMgrUtils&) = delete;
  CGPInkMgrUtils& operator=(const CGPInkMgrUtils&) = delete;
  ~CGPInkMgrUtils();
  KLUContainer GetContainer() const { return container; }

 private:
  KLUContainer container = nullptr;
  const GPInkMgrUtilsProcs* procs = nullptr;
};

class CGPLineMgr {
 public:
  // A new manager.
  CGPLineMgr();
  // A manager the library gave, with a reference of its own.
  explicit CGPLineMgr(KLUContainer container);
  CGPLineMgr(const CGPLineMgr& other);
  CGPLineMgr& operator=(const CGPLineMgr&) = delete;
  ~CGPLineMgr();

  KLUContainer GetContainer() const { return container; }
  int32_t GetSegmentCount() const;
  void AppendSegment(CGPLineSegment segment) const;
  void InstallInVRXPort(CVRXPort port) const;

  CGPLineSegment CreateType3FontUnrollSegment() const;
  CGPLineSegment CreateDecodeNormalizeSegment() const;
  CGPLineSegment CreateImageDownsampleSegment(const GPLineDownsampleParams& params) const;
  CGPLineSegment CreateInkManageSegment(const CGPInkMgrUtils& utils, const CDQEDictionary& options,
                                        int32_t a, int32_t b) const;
  CGPLineSegment CreateProcessConvSegment(const CVRXColorSpace& space,
                                          const CDQEDictionary& options) const;

 private:
  KLUContainer container = nullptr;
  const GPLineMgrProcs* procs = nullptr;
};

class CGPLineSegmentList {
 public:
  // With a reference of its own: "invalid container" for a dead one.
  explicit CGPLineSegmentList(KLUContainer container);
  CGPLineSegmentList(const CGPLineSegmentList& other);
  CGPLineSegmentList& operator=(const CGPLineSegmentList&) = delete;
  ~CGPLineSegmentList();
  KLUContainer GetContainer() const { return container; }
  const GPLineSegmentListProcs* Procs() const { return procs; }

 private:
  KLUContainer container = nullptr;
  const GPLineSegmentListProcs* procs = nullptr;
};

// The pipeline utilities: static functions over one table pointer, set on
// first use; each raises WEHException "Couldn't initialize CGPLineUtils
// interface" when the table cannot be bound, and a library error handle as
// the client error.
class CGPLineUtils {
 public:
  // The port's manager, or a new one (installed nowhere) when it has none.
  static CGPLineMgr GetPipelineMgr(const CVRXPort& port);
  // Empty when the library gives no image.
  static CVRXImage ResampleImage(const CVRXImage& image, int32_t a, int32_t b, int32_t c, int32_t d,
                                 int32_t e);
  static CGPLineSegment CreateProfileSwapPipe(KLUContainer space, bool a, bool b);
  static CGPLineSegment CreateGrayToKSegment(int32_t value, KLUContainer space, bool a, bool b);
  static CGPLineSegment CreateProcessConvSegment(KLUContainer space, KLUContainer options,
                                                 const bool (&flags)[7]);
  static CGPLineSegment CreateDPOESegment(KLUContainer space, bool a, bool b, int32_t c, int32_t d);
  static CGPLineSegment CreateSimOPSegment(KLUContainer first, KLUContainer second, bool a, bool b);
  static CGPLineSegment CreateAlphaStripSegment(KLUContainer space, bool a, bool b, bool c);
  static CGPLineSegment CreateStripOverprintSegment();
  static CGPLineSegment CreateColorConvCacheMUXSegment(CGPLineSegment segment);
  static CGPLineSegment CreateMUXTerminatorSegment();
  static CGPLineSegment CreateEPSOnlyProcessingSegment(CGPLineSegment segment);
  static CGPLineSegment CreateSpotNormalizeSegment(KLUContainer space, bool a, bool b, bool c,
                                                   bool d);
  static CGPLineSegment CreateEPSDecoderSegment(bool a, bool b, bool c);
  // Each flag passed as 0 or 1.
  static CGPLineSegment CreatePatternDecoderSegment(uint8_t a, uint8_t b);
  static CGPLineSegment CreatePatternCollectorSegment();
  static CGPLineSegment CreateMTSegment();
  static CGPLineSegment CreateInkManageSegment(const CGPInkMgrUtils& utils,
                                               const CDQEDictionary& options, int32_t a, int32_t b);
  static CGPLineSegment CreateImageDownsampleSegment(const GPLineDownsampleParams& params);
  static CGPLineSegment CreateDecodeNormalizeSegment();
  static CGPLineSegment CreateForceOPMToZeroForCalCMYKSegment(KLUContainer space, bool a, bool b);
  static CGPLineSegment CreateType3FontUnrollSegment();

 private:
  static const GPLineUtilsProcs& Procs();
};

}  // namespace KLU_T_MT
