#pragma once
// Pipeline segments the program implements. The library calls the
// program's object through records of plain entry points; each entry runs
// the object's method behind the callback barrier, so an exception in the
// program reaches the base library's error report and never the library.
//
// Ownership: making the segment (CGPLineSegment from the object) hands the
// object to the library, which deletes it once, when the segment ends. The
// program never deletes it itself.

#include <atomic>
#include <cstdint>

#include "meetrix/client/dictionary.h"
#include "meetrix/client/paint.h"
#include "meetrix/client/pipeline.h"

namespace KLU_T_MT {

// A segment of the program's. Every drawing method hands the operation on
// to `next` unchanged unless the program overrides it; `next` is the
// segment the library links after this one (through SetNextSegment) or the
// one given at construction.
class CGPLineExternalSegment {
 public:
  CGPLineExternalSegment() = default;
  explicit CGPLineExternalSegment(const CGPLineSegment& next_segment) : next(next_segment) {}
  CGPLineExternalSegment(const CGPLineExternalSegment&) = delete;
  CGPLineExternalSegment& operator=(const CGPLineExternalSegment&) = delete;
  virtual ~CGPLineExternalSegment() = default;

  // A new segment doing this one's work.
  virtual CGPLineSegment Clone() = 0;
  virtual void SetNextSegment(CGPLineSegment next_segment);
  virtual bool OverridesMethod(GPLineValue method);
  virtual CGPLineSegment GetNextSegmentForMethod(GPLineValue method);
  // Once the pipeline is installed: the segment itself, every segment of
  // the pipeline, its manager and the port it serves (not to be kept: the
  // port owns the pipeline).
  virtual void Initialize(CGPLineSegment self, CGPLineSegmentList list, CGPLineMgr manager,
                          CVRXPort port);

  virtual void NewPath();
  virtual void MoveTo(float x, float y);
  virtual void RMoveTo(float x, float y);
  virtual void LineTo(float x, float y);
  virtual void CurveTo(float x1, float y1, float x2, float y2, float x3, float y3);
  virtual void CurveToV(float x2, float y2, float x3, float y3);
  virtual void ClosePath();
  virtual void Rect(float left, float top, float right, float bottom);
  virtual void Clip();
  virtual void EOClip();
  virtual void ClipPath(GPLineValue path);
  virtual void StartTransparencyGroup(GPLineValue area, GPLineValue space, bool isolated,
                                      bool knockout);
  virtual void EndTransparencyGroup();
  virtual void SetAlpha(float alpha, bool flag);
  virtual void SetAlphaServer(const CVRXPaint& paint, bool flag, GPLineValue a);
  virtual void RemoveAlphaServer();
  virtual void SetOverPrint(bool overprint);
  virtual void SetBlendingMode(GPLineValue mode);
  virtual void SetFlat(float flatness);
  virtual void SetSmoothness(float smoothness);
  virtual void GSave();
  virtual void GRestore();
  virtual void Translate(float x, float y);
  virtual void Scale(float x, float y);
  virtual void Concat(GPLineValue matrix);
  virtual void Rotate(float degrees);
  virtual void SetLineWidth(float width);
  virtual void SetLineDash(float phase, GPLineValue lengths, GPLineValue count);
  virtual void SetLineCap(GPLineValue cap);
  virtual void SetLineJoin(GPLineValue join);
  virtual void SetMiterLimit(float limit);
  virtual void SetStrokeAdjust(bool adjust);
  virtual void SetColorServer(const CVRXPaint& paint, bool flag, GPLineValue a);
  virtual void FillPath(GPLineValue path);
  virtual void Fill();
  virtual void EOFill();
  virtual void StrokePath(GPLineValue path);
  virtual void Stroke();
  virtual void Image(GPLineValue a, GPLineValue b, GPLineValue c);
  virtual void BeginGroup(GPLineValue a, GPLineValue b, GPLineValue c);
  virtual void Show(GPLineValue a, GPLineValue b, GPLineValue c);
  virtual void EndGroup(GPLineValue a, GPLineValue b, GPLineValue c);
  virtual void ShowNoList(GPLineValue a, GPLineValue b, GPLineValue c);
  virtual void TextClip(GPLineValue a);
  virtual void TextClipNoList(GPLineValue a, GPLineValue b);
  virtual void ShadingFill(GPLineValue a);
  virtual void SetColorConvertOptions(const CDQEDictionary& options);
  virtual CDQEDictionary GetColorConvertOptions();
  virtual void SetOverPrintMode(bool mode);
  virtual void SetRenderIntent(GPLineValue intent);

  // Always answered by `next`.
  bool GetOverPrint() const;
  CVRXPaint GetColorServer(int32_t a, int32_t b) const;
  CVRXPaint GetAlphaServer(int32_t a, int32_t b) const;

  CGPLineSegment next;

 protected:
  // `next`'s port procedures; "no next segment" when there is none.
  const VRXPortProcs& Next() const;
};

// A segment of the program's that converts colours. The four values go to
// the library with the segment.
class CGPColorConvExternalSegment : public CGPLineExternalSegment {
 public:
  CGPColorConvExternalSegment(int32_t a, int32_t b, int32_t c, int32_t d) : values{a, b, c, d} {}

  // Each answers the converted object, or an empty one for "not converted".
  virtual CVRXPaint ConvertPaint(const CVRXPaint& paint, bool a, bool b, GPLineValue c) = 0;
  virtual CVRXPaint ConvertPattern(const CVRXPaint& paint, bool a, bool* changed);
  virtual CVRXColorSpace ConvertColorSpace(const CVRXColorSpace& space, bool a, bool* changed);
  virtual bool WillConvertColorSpace(const CVRXColorSpace& space);
  virtual void ConvertColors(const CVRXColorSpace& from, const CVRXColorSpace& to, GPLineValue in,
                             GPLineValue out, GPLineValue count, GPLineValue stride_in,
                             GPLineValue stride_out, GPLineValue flags) = 0;
  virtual void ConvertOneColor(CVRXColorSpace from, const CVRXColorSpace& to, GPLineValue in,
                               GPLineValue out, GPLineValue flags) = 0;
  virtual bool UsesVRXColorConversion();
  virtual bool WillHandleAlphaChannels();
  virtual bool WillConvert(const CVRXPaint& paint) = 0;
  virtual bool CloneToNewCSPossible();

  const int32_t values[4];
};

// The library's factories of segments, bound at first use and kept.
class CNewGPLineSegment {
 public:
  // WEHException "couldn't construct NewGPLineSegment" when the table
  // cannot be bound.
  static const NewGPLineSegmentProcs& Init();
  // Each answers the library's segment as it gives it (unowned), or null.
  static KLUContainer NewExternalGPLineSegment(CGPLineExternalSegment* implementation);
  static KLUContainer NewExternalGPColorConvSegment(CGPColorConvExternalSegment* implementation);
  static KLUContainer NewBasicGPLineSegment();
  static KLUContainer NewBasicGPColorConvSegment();

 private:
  static std::atomic<const NewGPLineSegmentProcs*> s_procs;
};

}  // namespace KLU_T_MT
