/*
 * Lets a C++ object act as a segment in the library's drawing pipeline. Static entry functions,
 * listed in procedure records, receive the object as an untyped pointer, turn library values into
 * wrappers and bools, and call its virtual-style methods inside a barrier. The base class's
 * drawing methods forward to the next segment's port, so a subclass needs to replace just what it
 * changes. Creation goes from a CGPLineSegment constructor through Made, which settles who owns
 * the object, to Complete, which finds the new segment's tables. The table of factory procedures
 * is looked up once and then shared.
 */
#include "meetrix/client/external_segment.h"

#include <utility>

#include "meetrix/client/barrier.h"
#include "meetrix/client/base_tables.h"
#include "meetrix/client/errors.h"
#include "wrap_support.h"

namespace KLU_T_MT {

using graphics_detail::Check;

std::atomic<const NewGPLineSegmentProcs*> CNewGPLineSegment::s_procs{nullptr};

namespace {

// The cast is right just for a pointer that was a CGPLineExternalSegment* when it became void*.
// The creation code converts to that type first for this reason.
CGPLineExternalSegment& Line(void* object) {
  return *static_cast<CGPLineExternalSegment*>(object);
}

// Goes through the line type and then down, so the adjustment between base and derived is made
// properly. It is unchecked: object must really be a CGPColorConvExternalSegment.
CGPColorConvExternalSegment& Conversion(void* object) {
  return static_cast<CGPColorConvExternalSegment&>(Line(object));
}

// The paint or dictionary handles the library passes are borrowed: each
// wrapper takes a reference of its own for the call.
CVRXPaint PaintArgument(KLUContainer paint) {
  return CVRXPaint(paint);
}

// The object a wrapper holds, with a reference of its own that outlives the
// wrapper.
template <typename Wrapper>
KLUContainer Kept(const Wrapper& wrapper) {
  const KLUContainer handle = wrapper.GetContainer();
  // Callers pass a temporary wrapper that dies at the end of their statement, so the reference has
  // to be added here, while the wrapper still holds the object. A null handle passes through
  // uncounted.
  if (handle) KLUContainers().AddRef(handle);
  return handle;
}

// Hands a kept object to the library: the reference becomes the library's,
// the handle unowned as a factory's would be.
KLUContainer HandOver(KLUContainer kept) {
  // For an object held by the wrapper alone the count runs 1, then 2 in Kept, 1 when the wrapper
  // dies, and 0 here. A normal release at that point would destroy the object before the library
  // received it.
  if (kept) KLUContainers().DecrementWithoutDelete(kept);
  return kept;
}

// Into an output the library gave, or dropped when it gave none.
void HandOver(KLUContainer kept, KLUContainer* out) {
  if (out) {
    *out = HandOver(kept);
  } else if (kept) {
    KLUContainers().Release(kept);
  }
}

// --- line entries ------------------------------------------------------------

void Release(void* object) {
  // Both records name this entry, so the object may be a colour-conversion segment deleted through
  // its line base; that needs a virtual destructor in the base.
  KLUReportBarrierVoid([&] { delete static_cast<CGPLineExternalSegment*>(object); });
}

KLUContainer Clone(void* object) {
  return KLUReportBarrier<KLUContainer>(nullptr, [&] {
    // Two statements on purpose: the wrapper Clone returned must be gone before HandOver gives up
    // the kept reference.
    const KLUContainer kept = Kept(Line(object).Clone());
    return HandOver(kept);
  });
}

// The handle is wrapped for the call, and the base method then copies that wrapper into next,
// which is how the segment stays held afterwards.
void SetNextSegment(void* object, KLUContainer next) {
  KLUReportBarrierVoid([&] { Line(object).SetNextSegment(CGPLineSegment(next)); });
}

// The entry speaks int32_t, so the bool becomes 1 or 0; 0 is also the fallback given to the
// barrier.
int32_t OverridesMethod(void* object, GPLineValue method) {
  return KLUReportBarrier<int32_t>(0, [&] { return Line(object).OverridesMethod(method) ? 1 : 0; });
}

// Lent: valid while the program's object or `next` holds the segment.
KLUContainer GetNextSegmentForMethod(void* object, GPLineValue method) {
  return KLUReportBarrier<KLUContainer>(
      nullptr, [&] { return Line(object).GetNextSegmentForMethod(method).GetContainer(); });
}

void Initialize(void* object, KLUContainer segment, KLUContainer list, KLUContainer manager,
                KLUContainer port) {
  // Four bare handles become four wrappers that live for this call; a method that wants one later
  // has to copy it.
  KLUReportBarrierVoid([&] {
    Line(object).Initialize(CGPLineSegment(segment), CGPLineSegmentList(list), CGPLineMgr(manager),
                            CVRXPort(port));
  });
}

void GetOverPrint(void* object, int32_t* out) {
  KLUReportBarrierVoid([&] {
    // The method is asked even when out is null, so its side effects do not depend on whether an
    // answer is wanted.
    const bool overprint = Line(object).GetOverPrint();
    if (out) *out = overprint ? 1 : 0;
  });
}

template <CVRXPaint (CGPLineExternalSegment::*Get)(int32_t, int32_t) const>
void GetServer(void* object, KLUContainer* out, GPLineValue a, GPLineValue b) {
  KLUReportBarrierVoid([&] {
    // The getter is a template argument because the record needs a plain function pointer, which
    // leaves no room to carry the method at run time. Both values are cut to 32 bits to fit it.
    const CVRXPaint paint = (Line(object).*Get)(static_cast<int32_t>(a), static_cast<int32_t>(b));
    if (out) *out = paint.GetContainer();
  });
}

// Drawing entries whose values reach the method as they come.
template <auto Method, typename... A>
void Draw(void* object, A... args) {
  // Method is fixed at compile time, so each instantiation is a plain function that fits a record
  // field. A lists the parameter types of the entry, which must match that field.
  KLUReportBarrierVoid([&] { (Line(object).*Method)(args...); });
}
template <auto Method, typename... A>
int32_t DrawStatus(void* object, A... args) {
  // Same call as Draw for fields that return a status. The answer is 0 whatever the method did,
  // since the methods themselves return nothing.
  Draw<Method, A...>(object, args...);
  return 0;
}

// Written out because the two flags change type on the way: a 2 from the library becomes true
// here, and the base method sends it on as 1.
int32_t StartTransparencyGroup(void* object, GPLineValue area, GPLineValue space, int32_t isolated,
                               int32_t knockout) {
  return DrawStatus<&CGPLineExternalSegment::StartTransparencyGroup>(object, area, space,
                                                                     isolated != 0, knockout != 0);
}

void SetAlpha(void* object, float alpha, int32_t flag) {
  Draw<&CGPLineExternalSegment::SetAlpha>(object, alpha, flag != 0);
}

// The method is told `true` and the first value; the second is not its.
template <void (CGPLineExternalSegment::*Method)(const CVRXPaint&, bool, GPLineValue)>
void SetServer(void* object, KLUContainer paint, GPLineValue a, GPLineValue) {
  // With 5 and 7 from the library the method gets true and 5; the base version then sends 5 and a
  // fixed 0 to the next segment.
  KLUReportBarrierVoid([&] { (Line(object).*Method)(PaintArgument(paint), true, a); });
}

template <void (CGPLineExternalSegment::*Method)(bool)>
void Flag(void* object, int32_t flag) {
  // Any nonzero flag counts as true. FlagStatus does the same for fields that expect a status.
  Draw<Method>(object, flag != 0);
}
template <void (CGPLineExternalSegment::*Method)(bool)>
int32_t FlagStatus(void* object, int32_t flag) {
  Draw<Method>(object, flag != 0);
  return 0;
}

int32_t SetColorConvertOptions(void* object, KLUContainer options) {
  // The true asks for a reference of its own. The one-argument constructor would take over the
  // library's reference and release it when the temporary dies.
  KLUReportBarrierVoid([&] { Line(object).SetColorConvertOptions(CDQEDictionary(options, true)); });
  return 0;
}

int32_t GetColorConvertOptions(void* object, KLUContainer* out) {
  KLUReportBarrierVoid([&] {
    const CDQEDictionary options = Line(object).GetColorConvertOptions();
    if (out) *out = options.GetContainer();
  });
  return 0;
}

// --- colour-conversion entries ---------------------------------------------------

int32_t ConvertPaint(void* object, KLUContainer* out, KLUContainer paint, int32_t a, int32_t b,
                     GPLineValue c) {
  KLUReportBarrierVoid([&] {
    // The paint temporaries end with this statement while kept still holds the result, so the
    // hand-over below comes after they have let go.
    const KLUContainer kept =
        Kept(Conversion(object).ConvertPaint(PaintArgument(paint), a != 0, b != 0, c));
    HandOver(kept, out);
  });
  return 0;
}

// Answers with an optional bool: the method gets a local one, or none.
template <typename Wrapper, typename Argument,
          Wrapper (CGPColorConvExternalSegment::*Method)(const Argument&, bool, bool*)>
int32_t ConvertWithFlag(void* object, KLUContainer* out, KLUContainer handle, int32_t a,
                        int32_t* changed) {
  KLUReportBarrierVoid([&] {
    // Starts as false, so a method that leaves its flag alone reads as unchanged. With no changed
    // pointer the method is given null, and has to allow for that.
    bool local = false;
    const Argument argument(handle);
    const KLUContainer kept =
        Kept((Conversion(object).*Method)(argument, a != 0, changed ? &local : nullptr));
    HandOver(kept, out);
    // Written after the result is handed over, so a method that throws leaves both outputs as the
    // library set them.
    if (changed) *changed = local ? 1 : 0;
  });
  return 0;
}

int32_t WillConvertColorSpace(void* object, int32_t* out, KLUContainer space) {
  KLUReportBarrierVoid([&] {
    const bool will = Conversion(object).WillConvertColorSpace(CVRXColorSpace(space));
    if (out) *out = will ? 1 : 0;
  });
  return 0;
}

// Just the two colour spaces are wrapped. The remaining values go to the method as untyped
// numbers, and it has to know what they stand for.
int32_t ConvertColors(void* object, KLUContainer from, KLUContainer to, GPLineValue in,
                      GPLineValue out, GPLineValue count, GPLineValue stride_in,
                      GPLineValue stride_out, GPLineValue flags) {
  KLUReportBarrierVoid([&] {
    Conversion(object).ConvertColors(CVRXColorSpace(from), CVRXColorSpace(to), in, out, count,
                                     stride_in, stride_out, flags);
  });
  return 0;
}

int32_t ConvertOneColor(void* object, KLUContainer from, KLUContainer to, GPLineValue in,
                        GPLineValue out, GPLineValue flags) {
  KLUReportBarrierVoid([&] {
    Conversion(object).ConvertOneColor(CVRXColorSpace(from), CVRXColorSpace(to), in, out, flags);
  });
  return 0;
}

template <bool (CGPColorConvExternalSegment::*Method)()>
int32_t Answer(void* object, int32_t* out) {
  // One body for the yes-or-no questions that take no argument. The answer goes to out as 1 or 0,
  // while the returned status stays 0.
  KLUReportBarrierVoid([&] {
    const bool answer = (Conversion(object).*Method)();
    if (out) *out = answer ? 1 : 0;
  });
  return 0;
}

int32_t WillConvert(void* object, int32_t* out, KLUContainer paint) {
  KLUReportBarrierVoid([&] {
    const bool will = Conversion(object).WillConvert(PaintArgument(paint));
    if (out) *out = will ? 1 : 0;
  });
  return 0;
}

using L = CGPLineExternalSegment;

// Filled anew for each segment made; the library copies what it keeps.
GPLineExternalSegmentProcs LineRecord() {
  // The braces zero the record, so a field not assigned below is a null pointer rather than
  // garbage.
  GPLineExternalSegmentProcs r{};
  // The size is that of the struct this code was built with, and ConversionRecord fills its own
  // the same way.
  r.size = sizeof r;
  r.Release = &Release;
  r.Clone = &Clone;
  r.SetNextSegment = &SetNextSegment;
  r.OverridesMethod = &OverridesMethod;
  r.GetNextSegmentForMethod = &GetNextSegmentForMethod;
  r.Initialize = &Initialize;
  r.GetOverPrint = &GetOverPrint;
  r.GetColorServer = &GetServer<&L::GetColorServer>;
  r.GetAlphaServer = &GetServer<&L::GetAlphaServer>;
  // Fields that return nothing take Draw or Flag, and fields with a status take DrawStatus or
  // FlagStatus. The listed types spell out the entry's parameters, so a mismatch with the field
  // fails to compile.
  r.NewPath = &Draw<&L::NewPath>;
  r.MoveTo = &Draw<&L::MoveTo, float, float>;
  r.RMoveTo = &Draw<&L::RMoveTo, float, float>;
  r.LineTo = &Draw<&L::LineTo, float, float>;
  r.CurveTo = &Draw<&L::CurveTo, float, float, float, float, float, float>;
  r.CurveToV = &Draw<&L::CurveToV, float, float, float, float>;
  r.ClosePath = &Draw<&L::ClosePath>;
  r.Rect = &Draw<&L::Rect, float, float, float, float>;
  r.Clip = &DrawStatus<&L::Clip>;
  r.EOClip = &DrawStatus<&L::EOClip>;
  r.ClipPath = &DrawStatus<&L::ClipPath, GPLineValue>;
  r.StartTransparencyGroup = &StartTransparencyGroup;
  r.EndTransparencyGroup = &DrawStatus<&L::EndTransparencyGroup>;
  // Has its own function since the flag must become a bool, which Draw would pass on as the raw
  // integer.
  r.SetAlpha = &SetAlpha;
  // Shares one template with SetColorServer, as both methods take a paint, a bool and a value.
  r.SetAlphaServer = &SetServer<&L::SetAlphaServer>;
  r.RemoveAlphaServer = &Draw<&L::RemoveAlphaServer>;
  r.SetOverPrint = &Flag<&L::SetOverPrint>;
  r.SetBlendingMode = &Draw<&L::SetBlendingMode, GPLineValue>;
  r.SetFlat = &Draw<&L::SetFlat, float>;
  r.SetSmoothness = &Draw<&L::SetSmoothness, float>;
  r.GSave = &Draw<&L::GSave>;
  r.GRestore = &Draw<&L::GRestore>;
  r.Translate = &Draw<&L::Translate, float, float>;
  r.Scale = &Draw<&L::Scale, float, float>;
  r.Concat = &Draw<&L::Concat, GPLineValue>;
  r.Rotate = &Draw<&L::Rotate, float>;
  r.SetLineWidth = &Draw<&L::SetLineWidth, float>;
  r.SetLineDash = &Draw<&L::SetLineDash, float, GPLineValue, GPLineValue>;
  r.SetLineCap = &Draw<&L::SetLineCap, GPLineValue>;
  r.SetLineJoin = &Draw<&L::SetLineJoin, GPLineValue>;
  r.SetMiterLimit = &Draw<&L::SetMiterLimit, float>;
  r.SetStrokeAdjust = &Flag<&L::SetStrokeAdjust>;
  r.SetColorServer = &SetServer<&L::SetColorServer>;
  r.Fill = &DrawStatus<&L::Fill>;
  r.EOFill = &DrawStatus<&L::EOFill>;
  r.FillPath = &DrawStatus<&L::FillPath, GPLineValue>;
  r.Stroke = &DrawStatus<&L::Stroke>;
  r.StrokePath = &DrawStatus<&L::StrokePath, GPLineValue>;
  r.Image = &DrawStatus<&L::Image, GPLineValue, GPLineValue, GPLineValue>;
  r.Show = &DrawStatus<&L::Show, GPLineValue, GPLineValue, GPLineValue>;
  r.ShowNoList = &DrawStatus<&L::ShowNoList, GPLineValue, GPLineValue, GPLineValue>;
  r.TextClip = &DrawStatus<&L::TextClip, GPLineValue>;
  r.TextClipNoList = &DrawStatus<&L::TextClipNoList, GPLineValue, GPLineValue>;
  r.ShadingFill = &DrawStatus<&L::ShadingFill, GPLineValue>;
  r.BeginGroup = &DrawStatus<&L::BeginGroup, GPLineValue, GPLineValue, GPLineValue>;
  r.EndGroup = &DrawStatus<&L::EndGroup, GPLineValue, GPLineValue, GPLineValue>;
  // The functions from here on without a template wrap or unwrap a dictionary handle, which the
  // generic entries cannot do.
  r.SetColorConvertOptions = &SetColorConvertOptions;
  r.GetColorConvertOptions = &GetColorConvertOptions;
  r.SetOverPrintMode = &FlagStatus<&L::SetOverPrintMode>;
  r.SetRenderIntent = &DrawStatus<&L::SetRenderIntent, GPLineValue>;
  return r;
}

using C = CGPColorConvExternalSegment;

// Goes to the library together with a line record. Its entries reach the object through
// Conversion, so it may be given just for colour-conversion objects.
GPColorConvExternalSegmentProcs ConversionRecord() {
  GPColorConvExternalSegmentProcs r{};
  r.size = sizeof r;
  r.Release = &Release;
  r.ConvertPaint = &ConvertPaint;
  // Patterns and colour spaces have the same call shape, so one template serves both with
  // different wrapper types.
  r.ConvertPattern = &ConvertWithFlag<CVRXPaint, CVRXPaint, &C::ConvertPattern>;
  r.ConvertColorSpace = &ConvertWithFlag<CVRXColorSpace, CVRXColorSpace, &C::ConvertColorSpace>;
  r.WillConvertColorSpace = &WillConvertColorSpace;
  r.ConvertColors = &ConvertColors;
  r.ConvertOneColor = &ConvertOneColor;
  r.UsesVRXColorConversion = &Answer<&C::UsesVRXColorConversion>;
  r.WillHandleAlphaChannels = &Answer<&C::WillHandleAlphaChannels>;
  r.WillConvert = &WillConvert;
  r.CloneToNewCSPossible = &Answer<&C::CloneToNewCSPossible>;
  return r;
}

// The new segment with the wrapper's reference; the program's object is
// the library's from the factory call on, and is deleted here when the
// library made nothing.
template <typename Implementation, typename Make>
KLUContainer Made(Implementation* implementation, Make make) {
  KLUContainer made = nullptr;
  try {
    // A throw here, for instance when the factory table cannot be had, means no segment took the
    // object, so it is deleted before the error goes on.
    made = make();
  } catch (...) {
    delete implementation;
    throw;
  }
  if (!made) {
    delete implementation;
    throw WEHException("null GPLineSegment passed to CGPLineSegment constructor");
  }
  // From here the segment owns the object, so a failed AddRef must not delete it; a delete at this
  // point could free it twice.
  if (!KLUContainers().AddRef(made)) ThrowKLUErrorNamed("invalid container");
  return made;
}

}  // namespace

// --- the base class's pass-through -----------------------------------------------

const VRXPortProcs& CGPLineExternalSegment::Next() const {
  if (!next.GetContainer() || !next.PortProcs()) throw WEHException("no next segment");
  return *next.PortProcs();
}

// Replaces the wrapper that the forwarding methods read on each call, so the change takes effect
// from the next call on.
void CGPLineExternalSegment::SetNextSegment(CGPLineSegment next_segment) {
  next = next_segment;
}

// Claims every method by default. That suits a subclass which replaces a few, since the others
// fall to the forwarding versions below. A subclass that answers false must have
// GetNextSegmentForMethod name a fitting segment.
bool CGPLineExternalSegment::OverridesMethod(GPLineValue) {
  return true;
}

// Gives the same next segment for any method; the copy returned holds the segment independently of
// this object.
CGPLineSegment CGPLineExternalSegment::GetNextSegmentForMethod(GPLineValue) {
  return next;
}

// A hook for subclasses: the wrappers are dropped unused, so nothing from them is stored in the
// base.
void CGPLineExternalSegment::Initialize(CGPLineSegment, CGPLineSegmentList, CGPLineMgr, CVRXPort) {}

namespace {
// A port procedure the port set leaves untyped, called in its entry's shape.
template <typename... A>
void CallUntyped(KLUUntypedProc proc, KLUContainer port, A... args) {
  using Typed = KLUError (*)(KLUContainer, A...);
  // The compiler can't check this cast. The argument types deduced for A must be just those the
  // procedure takes, or the call is undefined, so pass values of the right type and not merely
  // convertible ones.
  Check(reinterpret_cast<Typed>(reinterpret_cast<void (*)()>(proc))(port, args...));
}
}  // namespace

// MEETRIX_NEXT(MoveTo, x, y) becomes Check(Next().MoveTo(next.GetContainer(), x, y)). __VA_OPT__
// drops the comma for calls without arguments, such as NewPath. Next() throws before the procedure
// is called if there is no segment to forward to.
#define MEETRIX_NEXT(call, ...) Check(Next().call(next.GetContainer() __VA_OPT__(, ) __VA_ARGS__))
// Needs at least one argument after the name, because the comma is written out here.
#define MEETRIX_NEXT_UNTYPED(call, ...) CallUntyped(Next().call, next.GetContainer(), __VA_ARGS__)

void CGPLineExternalSegment::NewPath() {
  MEETRIX_NEXT(NewPath);
}
void CGPLineExternalSegment::MoveTo(float x, float y) {
  MEETRIX_NEXT(MoveTo, x, y);
}
void CGPLineExternalSegment::RMoveTo(float x, float y) {
  MEETRIX_NEXT(RMoveTo, x, y);
}
void CGPLineExternalSegment::LineTo(float x, float y) {
  MEETRIX_NEXT(LineTo, x, y);
}
void CGPLineExternalSegment::CurveTo(float x1, float y1, float x2, float y2, float x3, float y3) {
  MEETRIX_NEXT(CurveTo, x1, y1, x2, y2, x3, y3);
}
void CGPLineExternalSegment::CurveToV(float x2, float y2, float x3, float y3) {
  MEETRIX_NEXT(CurveToV, x2, y2, x3, y3);
}
void CGPLineExternalSegment::ClosePath() {
  MEETRIX_NEXT(ClosePath);
}
void CGPLineExternalSegment::Rect(float left, float top, float right, float bottom) {
  MEETRIX_NEXT(Rect, left, top, right, bottom);
}
void CGPLineExternalSegment::Clip() {
  MEETRIX_NEXT(Clip);
}
void CGPLineExternalSegment::EOClip() {
  MEETRIX_NEXT(EOClip);
}
// The path comes as a bare number and is cast back to a handle. No reference is taken, so the
// caller must keep the path alive for the call.
void CGPLineExternalSegment::ClipPath(GPLineValue path) {
  MEETRIX_NEXT(ClipPath, reinterpret_cast<KLUContainer>(path));
}
// The value area is really the address of a VRXRect and space a handle; the bools go back to 1 or
// 0 as the port's procedure takes integers.
void CGPLineExternalSegment::StartTransparencyGroup(GPLineValue area, GPLineValue space,
                                                    bool isolated, bool knockout) {
  MEETRIX_NEXT(StartTransparencyGroup, reinterpret_cast<const VRXRect*>(area),
               reinterpret_cast<KLUContainer>(space), isolated ? 1 : 0, knockout ? 1 : 0);
}
void CGPLineExternalSegment::EndTransparencyGroup() {
  MEETRIX_NEXT(EndTransparencyGroup);
}
// The bool is for subclasses: the port's procedure has no place for it, so it is dropped.
void CGPLineExternalSegment::SetAlpha(float alpha, bool) {
  MEETRIX_NEXT(SetAlpha, alpha);
}
// The bool is not passed on, and the port's last argument is a fixed 0 because the method is not
// given the library's second value.
void CGPLineExternalSegment::SetAlphaServer(const CVRXPaint& paint, bool, GPLineValue a) {
  MEETRIX_NEXT(SetAlphaServer, paint.GetContainer(), static_cast<int32_t>(a), 0);
}
void CGPLineExternalSegment::RemoveAlphaServer() {
  MEETRIX_NEXT(RemoveAlphaServer);
}
void CGPLineExternalSegment::SetOverPrint(bool overprint) {
  MEETRIX_NEXT(SetOverPrint, overprint ? 1 : 0);
}
void CGPLineExternalSegment::SetBlendingMode(GPLineValue mode) {
  MEETRIX_NEXT(SetBlendingMode, static_cast<int32_t>(mode));
}
void CGPLineExternalSegment::SetFlat(float flatness) {
  MEETRIX_NEXT(SetFlat, flatness);
}
void CGPLineExternalSegment::SetSmoothness(float smoothness) {
  MEETRIX_NEXT(SetSmoothness, smoothness);
}
void CGPLineExternalSegment::GSave() {
  MEETRIX_NEXT(GSave);
}
void CGPLineExternalSegment::GRestore() {
  MEETRIX_NEXT(GRestore);
}
void CGPLineExternalSegment::Translate(float x, float y) {
  MEETRIX_NEXT(Translate, x, y);
}
void CGPLineExternalSegment::Scale(float x, float y) {
  MEETRIX_NEXT(Scale, x, y);
}
// The value holds the address of a VRXMatrix, which has to stay valid until the call returns.
void CGPLineExternalSegment::Concat(GPLineValue matrix) {
  MEETRIX_NEXT(Concat, reinterpret_cast<const VRXMatrix*>(matrix));
}
void CGPLineExternalSegment::Rotate(float degrees) {
  MEETRIX_NEXT(Rotate, degrees);
}
void CGPLineExternalSegment::SetLineWidth(float width) {
  MEETRIX_NEXT(SetLineWidth, width);
}
// The order differs between the two sides: phase comes first in the method but last in the port's
// call. The lengths value is an address, and count is cut to 32 bits.
void CGPLineExternalSegment::SetLineDash(float phase, GPLineValue lengths, GPLineValue count) {
  MEETRIX_NEXT(SetLineDash, reinterpret_cast<const float*>(lengths), static_cast<int32_t>(count),
               phase);
}
void CGPLineExternalSegment::SetLineCap(GPLineValue cap) {
  MEETRIX_NEXT(SetLineCap, static_cast<int32_t>(cap));
}
void CGPLineExternalSegment::SetLineJoin(GPLineValue join) {
  MEETRIX_NEXT(SetLineJoin, static_cast<int32_t>(join));
}
void CGPLineExternalSegment::SetMiterLimit(float limit) {
  MEETRIX_NEXT(SetMiterLimit, limit);
}
void CGPLineExternalSegment::SetStrokeAdjust(bool adjust) {
  MEETRIX_NEXT(SetStrokeAdjust, adjust ? 1 : 0);
}
void CGPLineExternalSegment::SetColorServer(const CVRXPaint& paint, bool, GPLineValue a) {
  MEETRIX_NEXT(SetColorServer, paint.GetContainer(), static_cast<int32_t>(a), 0);
}
void CGPLineExternalSegment::FillPath(GPLineValue path) {
  MEETRIX_NEXT(FillPath, reinterpret_cast<KLUContainer>(path));
}
void CGPLineExternalSegment::Fill() {
  MEETRIX_NEXT(Fill);
}
void CGPLineExternalSegment::EOFill() {
  MEETRIX_NEXT(EOFill);
}
void CGPLineExternalSegment::StrokePath(GPLineValue path) {
  MEETRIX_NEXT(StrokePath, reinterpret_cast<KLUContainer>(path));
}
void CGPLineExternalSegment::Stroke() {
  MEETRIX_NEXT(Stroke);
}
// The three values have different natures: a handle, the address of a matrix, and a number passed
// on untouched. Show and ShowNoList read theirs the same way.
void CGPLineExternalSegment::Image(GPLineValue a, GPLineValue b, GPLineValue c) {
  MEETRIX_NEXT(Image, reinterpret_cast<KLUContainer>(a), reinterpret_cast<const VRXMatrix*>(b), c);
}
// The port leaves this procedure untyped, so the three values go out as GPLineValue, unconverted,
// in the shape the record entry received them. EndGroup does likewise.
void CGPLineExternalSegment::BeginGroup(GPLineValue a, GPLineValue b, GPLineValue c) {
  MEETRIX_NEXT_UNTYPED(BeginGroup, a, b, c);
}
void CGPLineExternalSegment::Show(GPLineValue a, GPLineValue b, GPLineValue c) {
  MEETRIX_NEXT(Show, reinterpret_cast<KLUContainer>(a), reinterpret_cast<const VRXMatrix*>(b), c);
}
void CGPLineExternalSegment::EndGroup(GPLineValue a, GPLineValue b, GPLineValue c) {
  MEETRIX_NEXT_UNTYPED(EndGroup, a, b, c);
}
void CGPLineExternalSegment::ShowNoList(GPLineValue a, GPLineValue b, GPLineValue c) {
  MEETRIX_NEXT(ShowNoList, reinterpret_cast<KLUContainer>(a), reinterpret_cast<const VRXMatrix*>(b),
               c);
}
void CGPLineExternalSegment::TextClip(GPLineValue a) {
  MEETRIX_NEXT(TextClip, reinterpret_cast<KLUContainer>(a));
}
void CGPLineExternalSegment::TextClipNoList(GPLineValue a, GPLineValue b) {
  MEETRIX_NEXT(TextClipNoList, reinterpret_cast<KLUContainer>(a),
               reinterpret_cast<const VRXMatrix*>(b));
}
void CGPLineExternalSegment::ShadingFill(GPLineValue a) {
  MEETRIX_NEXT(ShadingFill, reinterpret_cast<KLUContainer>(a));
}
void CGPLineExternalSegment::SetColorConvertOptions(const CDQEDictionary& options) {
  MEETRIX_NEXT(SetColorConvertOptions, options.GetContainer());
}
CDQEDictionary CGPLineExternalSegment::GetColorConvertOptions() {
  KLUContainer options = nullptr;
  MEETRIX_NEXT(GetColorConvertOptions, &options);
  // Checked before wrapping, so callers can count on getting a dictionary with a container or an
  // exception.
  if (!options) throw WEHException("no colour-conversion options");
  // The port's answer carries the caller's reference, which the wrapper takes.
  return CDQEDictionary(options);
}
void CGPLineExternalSegment::SetOverPrintMode(bool mode) {
  MEETRIX_NEXT(SetOverPrintMode, mode ? 1 : 0);
}
void CGPLineExternalSegment::SetRenderIntent(GPLineValue intent) {
  MEETRIX_NEXT(SetRenderIntent, static_cast<int32_t>(intent));
}
#undef MEETRIX_NEXT
#undef MEETRIX_NEXT_UNTYPED

// The three getters ask the wrapper itself rather than going through Next(), so the check for a
// lacking segment is not made here.
bool CGPLineExternalSegment::GetOverPrint() const {
  return next.GetOverPrint();
}
CVRXPaint CGPLineExternalSegment::GetColorServer(int32_t a, int32_t b) const {
  return next.GetColorServer(a, b);
}
CVRXPaint CGPLineExternalSegment::GetAlphaServer(int32_t a, int32_t b) const {
  return next.GetAlphaServer(a, b);
}

// --- colour conversion: what a segment converts nothing with answers ------------

CVRXPaint CGPColorConvExternalSegment::ConvertPattern(const CVRXPaint&, bool, bool* changed) {
  // The flag is optional, as ConvertWithFlag passes null when the library did not ask for it. An
  // empty wrapper with false means nothing was converted; Kept and HandOver then let the null
  // handle through.
  if (changed) *changed = false;
  return CVRXPaint();
}
CVRXColorSpace CGPColorConvExternalSegment::ConvertColorSpace(const CVRXColorSpace&, bool,
                                                              bool* changed) {
  if (changed) *changed = false;
  return CVRXColorSpace();
}
// This and the three answers below say no by default, so a subclass that does convert has to
// override the matching ones along with its conversion methods.
bool CGPColorConvExternalSegment::WillConvertColorSpace(const CVRXColorSpace&) {
  return false;
}
bool CGPColorConvExternalSegment::UsesVRXColorConversion() {
  return false;
}
bool CGPColorConvExternalSegment::WillHandleAlphaChannels() {
  return false;
}
bool CGPColorConvExternalSegment::CloneToNewCSPossible() {
  return false;
}

// --- creation ---------------------------------------------------------------------

const NewGPLineSegmentProcs& CNewGPLineSegment::Init() {
  // The acquire load pairs with the release store below, so a thread that sees the pointer also
  // sees what was written before it was published.
  const NewGPLineSegmentProcs* procs = s_procs.load(std::memory_order_acquire);
  if (!procs) {
    procs = g_NewGPLineSegmentTable.Get();
    // A failed lookup is not stored, so a later call tries again. Two threads may both look the
    // table up the first time; each simply stores what it found.
    if (!procs) throw WEHException("couldn't construct NewGPLineSegment");
    s_procs.store(procs, std::memory_order_release);
  }
  return *procs;
}

// implementation must not be null, as its next is read here. A next segment set on the object
// beforehand is given to the library at creation; otherwise the handle passed is that of an unset
// wrapper.
KLUContainer CNewGPLineSegment::NewExternalGPLineSegment(CGPLineExternalSegment* implementation) {
  const NewGPLineSegmentProcs& procs = Init();
  // The record lives on the stack and is gone after the return, so the factory has to copy it
  // during the call.
  const GPLineExternalSegmentProcs record = LineRecord();
  return procs.NewExternalGPLineSegment(static_cast<void*>(implementation),
                                        implementation->next.GetContainer(), &record);
}

KLUContainer CNewGPLineSegment::NewExternalGPColorConvSegment(
    CGPColorConvExternalSegment* implementation) {
  const NewGPLineSegmentProcs& procs = Init();
  const GPLineExternalSegmentProcs line = LineRecord();
  const GPColorConvExternalSegmentProcs conversion = ConversionRecord();
  // Four integers are read from the object at this moment, so a subclass must have them set before
  // the segment is created; later changes do not reach this call.
  const int32_t* v = implementation->values;
  // Both records get the object as the line entries see it.
  return procs.NewExternalGPColorConvSegment(
      static_cast<void*>(static_cast<CGPLineExternalSegment*>(implementation)), v[0], v[1], v[2],
      v[3], &line, &conversion);
}

// The factory's handle is returned as it comes, with no null check and no added reference, unlike
// the external segments, which pass through Made.
KLUContainer CNewGPLineSegment::NewBasicGPLineSegment() {
  return Init().NewBasicGPLineSegment();
}

KLUContainer CNewGPLineSegment::NewBasicGPColorConvSegment() {
  return Init().NewBasicGPColorConvSegment();
}

// The segment's reference is taken before its table is looked up, so a
// failing lookup ends the segment (and with it the program's object)
// instead of leaving it unowned.
namespace {
template <typename Implementation>
void Complete(KLUContainer made, KLUContainer& container, const VRXPortProcs*& port_procs,
              KLUContainer& segment, const GPLineSegmentProcs*& segment_procs) {
  try {
    // Expects a segment that already carries the reference Made took; both tables must be found,
    // since the wrapper calls through either of them.
    segment_procs =
        reinterpret_cast<const GPLineSegmentProcs*>(GPLineSegmentTerminate::Get().Find(made));
    port_procs = FindVRXPortProcs(made);
    if (!segment_procs || !port_procs) ThrowKLUErrorNamed("invalid container");
  } catch (...) {
    // Gives back the one reference from Made. container and segment have not been touched yet, so
    // the handle is not left behind in the wrapper.
    KLUContainers().Release(made);
    throw;
  }
  // Two members name the same segment but share a single reference, so it has to be released once
  // and not per member.
  container = segment = made;
}
}  // namespace

// Takes over implementation, even when it throws: Made deletes it if no segment came out, and
// otherwise the segment owns it. The caller must not delete it or pass it to a second wrapper.
CGPLineSegment::CGPLineSegment(CGPLineExternalSegment* implementation) {
  const KLUContainer made = Made(
      implementation, [&] { return CNewGPLineSegment::NewExternalGPLineSegment(implementation); });
  Complete<CGPLineExternalSegment>(made, container, portProcs, segment, segmentProcs);
}

// Same steps and ownership as the line version, with the factory that takes both records. A
// conversion object passed as a CGPLineExternalSegment* would pick the other constructor and get a
// line record alone.
CGPLineSegment::CGPLineSegment(CGPColorConvExternalSegment* implementation) {
  const KLUContainer made = Made(implementation, [&] {
    return CNewGPLineSegment::NewExternalGPColorConvSegment(implementation);
  });
  Complete<CGPColorConvExternalSegment>(made, container, portProcs, segment, segmentProcs);
}

}  // namespace KLU_T_MT
