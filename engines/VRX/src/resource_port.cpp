// Resource ports ("VRX.ResourcePort", "VRX.GraphixResourcePort"): they
// draw nothing and record what was drawn into them, so a caller can tell
// whether a page needs transparency flattening, a spot plate or a 16-bit
// raster before drawing it for real. Marks reach a recorder through a sink
// port (the vector device passes transparency through as groups); what the
// marks no longer tell (text, overprint, spot colours, 16-bit images) is
// taken from the calls and the port's state when a mark arrives.

#include <algorithm>
#include <memory>

#include "colour_internal.h"
#include "meetrix/engine/vector_sink.h"
#include "meetrix/vrx/image_names.h"
#include "meetrix/vrx/image_procs.h"
#include "meetrix/vrx/port_names.h"
#include "meetrix/vrx/sink_port_names.h"
#include "meetrix/vrx/sink_port_procs.h"
#include "port_extras.h"
#include "port_fanout.h"

namespace vrx {
namespace {

namespace engine = meetrix::engine;

// The largest page PDF allows, in points: the user space marks are seen in.
constexpr float kArea = 14400;
constexpr int32_t kGraphixResourcePortType = 9;

// Alpha is not considered: see-through white is still white, and the transparency is noted
// separately by Mark.
bool IsWhite(const engine::Rgba& c) {
  return c.r == 255 && c.g == 255 && c.b == 255;
}

// The flags only ever go from false to true until Reset. They are fed from two sides, the sink
// calls below and the port procs, which write to members directly. That is why the members are
// public.
class Recorder : public engine::VectorSink {
 public:
  explicit Recorder(bool allow_16bpc) : allow_16bpc(allow_16bpc) {}

  engine::SinkCapabilities Capabilities() const override {
    engine::SinkCapabilities caps;
    // Claiming live transparency and every blend mode keeps the device from working these out
    // itself, which would hide them from the recorder.
    caps.live_transparency = true;
    // One bit for each blend mode: with 16 modes this is 0xFFFF.
    caps.native_blend_modes = (1u << engine::kBlendModeCount) - 1;
    return caps;
  }
  // A colour, a gradient and a bitmap are told apart by the paint's type, and each ends in Mark,
  // so the port's state is read for all three.
  void FillPath(const engine::SinkPath&, engine::FillRule, const engine::Paint& paint) override {
    if (const auto* colour = std::get_if<engine::Rgba>(&paint)) {
      Mark(*colour);
    } else if (const auto* gradient = std::get_if<engine::Gradient>(&paint)) {
      gradient_ = true;
      bool white = true;
      for (const engine::GradientStop& stop : gradient->stops) {
        // One stop that is not opaque is enough to need transparency, but the gradient counts as
        // white only if all its stops are.
        transparency_ = transparency_ || stop.colour.a < 255;
        white = white && IsWhite(stop.colour);
      }
      Mark(white);
    } else if (const auto* bitmap = std::get_if<engine::BitmapPaint>(&paint)) {
      // Passes an alpha of 1, so only the bitmap's own opacity decides.
      MarkImage(*bitmap->image, 1);
    }
  }
  void StrokePath(const engine::SinkPath&, const engine::SinkStroke&,
                  const engine::Rgba& colour) override {
    Mark(colour);
  }
  // Glyph runs set the text flag too, which covers text that reaches the sink without passing
  // through the port's Show procs.
  void DrawGlyphs(const engine::GlyphRun& run) override {
    text_ = true;
    Mark(run.colour);
  }
  void DrawImage(const std::shared_ptr<const engine::SinkImage>& image, const engine::SinkMatrix&,
                 float alpha, bool) override {
    if (image) MarkImage(*image, alpha);
  }
  // A clip puts nothing on the page, so neither call records anything.
  void PushClip(const engine::SinkPath&, engine::FillRule) override {}
  void PopClip() override {}
  // Groups the device makes of a blended mark are not the drawing's own:
  // only their compositing counts here.
  void BeginGroup(const engine::SinkGroup& group) override {
    transparency_ = transparency_ || group.alpha < 1;
    // The cast relies on the group's blend enum having the same numbering as NoteBlend expects,
    // with 0 as normal.
    NoteBlend(static_cast<int32_t>(group.blend));
  }
  void EndGroup() override {}

  void Reset() {
    // Three things outlive a reset: the 16-bit permission, the port and its state queries.
    // Assigning a fresh Recorder clears all the rest, spot colours included. The object stays at
    // its address, as the sink port still points to it. A new member that must survive has to be
    // saved here as well.
    const bool allow = allow_16bpc;
    KLUContainer drawn_through = port;
    const VRXGStatePortProcs procs = gstate;
    *this = Recorder(allow);
    port = drawn_through;
    gstate = procs;
  }

  // PDF's blend modes in PDF's order; from hue on they mix the channels.
  void NoteBlend(int32_t blend) {
    // Normal leaves no trace. Multiply, at 1, sets the first two flags, and Hue, at 12, sets all
    // three.
    if (blend == 0) return;
    transparency_ = non_normal_ = true;
    non_ink_preserving_ = non_ink_preserving_ || blend >= 12;
  }
  // A group composited with the state's alpha and blend mode.
  void NoteGroup(bool isolated) {
    // Only groups the caller starts come here, through StartTransparencyGroup; the ones the device
    // makes arrive in BeginGroup, which leaves this flag alone.
    non_isolated_ = non_isolated_ || !isolated;
    NoteState();
  }

  // The sink port marks come through (not held: it holds this) and its
  // state queries.
  KLUContainer port = nullptr;
  // Copied from the bound target in MakeResourcePort. It is used only while port is set.
  VRXGStatePortProcs gstate{};
  bool allow_16bpc = false;

  // Has reads these flags by member pointer, one function for each answer. They stay set however
  // many marks follow.
  bool transparency_ = false, non_normal_ = false, non_isolated_ = false,
       non_ink_preserving_ = false, overprint_ = false, text_ = false, gradient_ = false,
       process_ = false, process_non_white_ = false, image_16bpc_ = false;
  // Distinct spaces in the order they were first used, each held by a reference. GetNthSpotColor
  // indexes this list.
  std::vector<Ref> spots_;

 private:
  void Mark(const engine::Rgba& colour) {
    transparency_ = transparency_ || colour.a < 255;
    Mark(IsWhite(colour));
  }
  void MarkImage(const engine::SinkImage& image, float alpha) {
    // Either the image's own opacity or the alpha it is drawn with can call for transparency.
    transparency_ = transparency_ || !image.opaque || alpha < 1;
    bool white = true;
    // Stops at the first pixel that is not white. The i + 3 test keeps a trailing partial pixel
    // from being read.
    for (size_t i = 0; white && i + 3 < image.rgba.size(); i += 4) {
      white = image.rgba[i] == 255 && image.rgba[i + 1] == 255 && image.rgba[i + 2] == 255;
    }
    // An image without pixel data is not taken for white, although the loop found nothing against
    // it.
    Mark(white && !image.rgba.empty());
  }
  void NoteState() {
    // There is no port until MakeResourcePort has bound one, and then only the mark's own
    // properties count.
    if (!port) return;
    float alpha = 1;
    int32_t blend = 0;
    // A getter that returns an error leaves its flag alone, so only values really read are
    // recorded.
    if (!gstate.GetAlpha(port, &alpha)) transparency_ = transparency_ || alpha < 1;
    if (!gstate.GetBlendingMode(port, &blend)) NoteBlend(blend);
  }
  // The port's paint, overprint, alpha and blend mode are those of the mark
  // arriving.
  void Mark(bool white) {
    NoteState();
    int32_t overprint = 0;
    if (port && !gstate.GetOverPrint(port, &overprint)) overprint_ = overprint_ || overprint;
    KLUContainer paint = nullptr;
    if (port) {
      // A failed query is not passed on: the error is freed, paint stays null, and the mark is
      // counted as a process colour.
      if (KLUError error = gstate.GetColorServer(port, &paint)) Base().errors.Release(error);
    }
    // The Ref takes its own reference before the one from GetColorServer is given back. The other
    // way round, the paint could be freed while its space is still being looked at.
    const Ref held(paint);
    if (paint) Base().containers.Release(paint);
    KLUContainer space = paint ? PaintSpace(paint) : nullptr;
    using colour::Kind;
    const colour::Space* s = space ? colour::SpaceOf(space) : nullptr;
    // Marks in these three kinds of space are recorded as spot colours and return before the
    // process flags, so a page drawn only in a Separation space reports no process colour.
    if (s &&
        (s->kind == Kind::kSeparation || s->kind == Kind::kDeviceN || s->kind == Kind::kNChannel)) {
      AddSpot(space);
      return;
    }
    process_ = true;
    // Reached only by process marks; a single one that is not white settles it.
    process_non_white_ = process_non_white_ || !white;
  }

 public:
  // Spaces are compared by container, not by content, so the same container is listed once however
  // often it is used.
  void AddSpot(KLUContainer space) {
    auto same = [&](const Ref& r) { return r.Get() == space; };
    if (std::none_of(spots_.begin(), spots_.end(), same)) spots_.emplace_back(space);
  }
};

KLUClass g_resource_class = nullptr;
KLUClass g_graphix_class = nullptr;
// The plain fan-out procs. The overrides below note what they see and then pass the call on
// through this table.
VRXPortProcs g_forward{};

// Holds the resource port that does the recording and the last error kept for the caller. Copying
// is ruled out because two copies would release the same error.
struct GraphixResource {
  Ref port;  // the resource port it draws into
  KLUError error = nullptr;
  GraphixResource() = default;
  GraphixResource(const GraphixResource&) = delete;
  GraphixResource& operator=(const GraphixResource&) = delete;
  ~GraphixResource() {
    if (error) Base().errors.Release(error);
  }
};

Recorder* RecorderOf(KLUContainer container) {
  // A graphix port is replaced by the resource port inside it, so the rest of the lookup, and
  // every proc built on it, serves both classes.
  if (auto* graphix = InstanceOf<GraphixResource>(container, g_graphix_class)) {
    container = graphix->port.Get();
  }
  Fanout* fanout = InstanceOf<Fanout>(container, g_resource_class);
  if (!fanout) return nullptr;
  // Looked up once, on the first call, so the sink port procs must be published by then.
  static const VRXSinkPortProcs sinks = Published<VRXSinkPortProcs>(vrx_names::kSinkPort);
  // The first target is the sink port that MakeResourcePort bound. The cast gives null if its sink
  // is something other than a Recorder.
  return dynamic_cast<Recorder*>(sinks.GetSink(fanout->targets.front().port.Get()));
}

// For procs that can report an error. Has and Allow16BPCRasterPort use RecorderOf directly and
// answer 0 instead.
Recorder& Checked(KLUContainer container) {
  Recorder* recorder = RecorderOf(container);
  if (!recorder) throw Failure("not a resource port");
  return *recorder;
}

KLUContainer MakeResourcePort(bool allow_16bpc) {
  // Shared because the sink port keeps the recorder as its sink, while this function still needs
  // it to fill in the way back.
  auto recorder = std::make_shared<Recorder>(allow_16bpc);
  KLUContainer sink_port = nullptr;
  Check(Published<VRXSinkPortProcs>(vrx_names::kSinkPort)
            .NewSinkPort(&sink_port, recorder, kArea, kArea));
  auto fanout = std::make_unique<Fanout>();
  fanout->targets.push_back(BindTarget(sink_port));
  // The two need each other, so the recorder is made first and learns its port only now. The state
  // queries come from the target, which BindTarget has filled. Without these two lines, marks
  // would be recorded but overprint and spot colours missed.
  recorder->port = sink_port;
  recorder->gstate = fanout->targets.front().gstate;
  // Handed out without a reference for the caller; NewGraphixResourcePort wraps it in a Ref of its
  // own.
  return NewInstance(g_resource_class, std::move(fanout), false);
}

KLUError NewResourcePort(KLUContainer* out, int32_t flag) {
  *OutParam(out) = nullptr;
  *out = MakeResourcePort(flag != 0);
  return nullptr;
}

// Text, images and shadings: what the marks alone do not tell.
KLUError Show(KLUContainer port, KLUContainer text, const VRXMatrix* m, uintptr_t flags) {
  // Set before the call is forwarded, so text counts even if drawing it fails or leaves no mark.
  // Checked throws for a foreign container before anything is passed on.
  Checked(port).text_ = true;
  return g_forward.Show(port, text, m, flags);
}
KLUError ShowNoList(KLUContainer port, KLUContainer text, const VRXMatrix* m, uintptr_t flags) {
  Checked(port).text_ = true;
  return g_forward.ShowNoList(port, text, m, flags);
}
KLUError TextClip(KLUContainer port, KLUContainer text) {
  // Text used as a clip makes no mark at all, so this call is the only sign of it.
  Checked(port).text_ = true;
  return g_forward.TextClip(port, text);
}
KLUError TextClipNoList(KLUContainer port, KLUContainer text, const VRXMatrix* m) {
  Checked(port).text_ = true;
  return g_forward.TextClipNoList(port, text, m);
}

// 16-bit images are recorded, not drawn: the port's devices take 8 bits.
KLUError Image(KLUContainer port, KLUContainer image, const VRXMatrix* m, uintptr_t flags) {
  Recorder& recorder = Checked(port);
  ImagePixels pixels;
  if (ImagePixelsOf(image, &pixels)) {
    KLUContainer space = nullptr;
    Check(Published<VRXImageProcs>(vrx_names::kImage).GetColorSpace(image, &space));
    // As with the paint in Mark, the Ref takes hold before the reference from GetColorSpace is
    // released.
    const Ref held(space);
    if (space) Base().containers.Release(space);
    // An image without a colour space counts as having one component.
    const int32_t components = space ? ColorSpaceProcedures().NumComponents(space) : 1;
    // An RGB image matches at 48 bits a pixel and a one-component image at 16, while four
    // components of 8 bits make 32, not 64, and are drawn as usual. Returning early means no mark
    // arrives, so this image changes no other flag.
    if (components > 0 && pixels.bits_per_pixel == 16 * components) {
      recorder.image_16bpc_ = true;
      return nullptr;
    }
  }
  return g_forward.Image(port, image, m, flags);
}

KLUError StartTransparencyGroup(KLUContainer port, const VRXRect* area, KLUContainer space,
                                int32_t isolated, int32_t knockout) {
  // Noted before forwarding, so the alpha and blend mode read are those in force when the group is
  // opened.
  Checked(port).NoteGroup(isolated != 0);
  return g_forward.StartTransparencyGroup(port, area, space, isolated, knockout);
}

KLUError ShadingFill(KLUContainer port, KLUContainer shading) {
  Recorder& recorder = Checked(port);
  // Recorded from the call, so the answer does not depend on the form in which the shading reaches
  // the sink.
  recorder.gradient_ = true;
  return g_forward.ShadingFill(port, shading);
}

// One plain function for each flag, as the method table needs. A container that is not a resource
// port answers 0 rather than failing.
template <bool Recorder::*Flag>
int32_t Has(KLUContainer port) {
  const Recorder* recorder = RecorderOf(port);
  return recorder && recorder->*Flag ? 1 : 0;
}

int32_t Never(KLUContainer) {
  return 0;
}

// Needs both the permission given at creation and a 16-bit image seen since the last reset.
// Graphix ports are made without the permission, so they answer 0.
int32_t Allow16BPCRasterPort(KLUContainer port) {
  const Recorder* recorder = RecorderOf(port);
  return recorder && recorder->allow_16bpc && recorder->image_16bpc_ ? 1 : 0;
}

KLUError GetNthSpotColor(KLUContainer port, int32_t n, KLUContainer* space) {
  const Recorder& recorder = Checked(port);
  *OutParam(space) = nullptr;
  // Counting starts at 0, and an index past the end gives null without an error, so a caller can
  // count up until null. With two spots, 0 and 1 answer and 2 does not. Share gives the caller a
  // reference of its own.
  if (n >= 0 && size_t(n) < recorder.spots_.size()) *space = recorder.spots_[size_t(n)].Share();
  return nullptr;
}

// Filled by position, and the entries made from Has share one signature, so the compiler will not
// notice two in the wrong order. One table serves both resource port classes, because RecorderOf
// accepts either.
VRXResourcePortProcs ResourceProcs() {
  return {&Has<&Recorder::transparency_>,
          &Has<&Recorder::non_normal_>,
          &Has<&Recorder::non_isolated_>,
          &Has<&Recorder::non_ink_preserving_>,
          &Has<&Recorder::overprint_>,
          &Has<&Recorder::text_>,
          &Has<&Recorder::gradient_>,
          &Never,  // no mesh shading can be made
          &Has<&Recorder::process_>,
          &Has<&Recorder::process_non_white_>,
          &Has<&Recorder::image_16bpc_>,
          &Allow16BPCRasterPort,
          kSafe<GetNthSpotColor>};
}

// Graphix resource ports: the display graph drawn into a resource port.

GraphixResource& Graphix(KLUContainer container) {
  auto* graphix = InstanceOf<GraphixResource>(container, g_graphix_class);
  if (!graphix) throw Failure("not a graphix resource port");
  return *graphix;
}

KLUContainer SinkPortOf(const GraphixResource& graphix) {
  // Graphics are played straight into the sink port, past the overridden Show and Image. What is
  // recorded then comes from the marks and the sink port's state.
  return FanoutOf(graphix.port.Get())->targets.front().port.Get();
}

KLUError NewGraphixResourcePort(KLUContainer* out) {
  *OutParam(out) = nullptr;
  auto graphix = std::make_unique<GraphixResource>();
  // MakeResourcePort returns its port unowned, so this Ref is what keeps it alive as long as the
  // graphix port.
  graphix->port = Ref(MakeResourcePort(false));
  // With one reference for the caller, as graphix ports come.
  *out = NewInstance(g_graphix_class, std::move(graphix), true);
  return nullptr;
}

int32_t GraphixPortType(KLUContainer container) {
  return InstanceOf<GraphixResource>(container, g_graphix_class) ? kGraphixResourcePortType : 0;
}

KLUError DrawGraphic(KLUContainer container, KLUContainer graphic, KLUContainer) {
  PlayGraphic(SinkPortOf(Graphix(container)), graphic);
  return nullptr;
}

KLUError GetDeviceBounds(KLUContainer container, VRXRect* out) {
  // Called only for its check, which throws for a container of another class.
  Graphix(container);
  *OutParam(out) = {0, 0, kArea, kArea};
  return nullptr;
}

// Erasing forgets what was drawn.
KLUError Erase(KLUContainer container) {
  // Checked follows the graphix port to its resource port, so the flags cleared are the ones the
  // Has procs read.
  Checked(container).Reset();
  return nullptr;
}

KLUError SetColorConvertOptions(KLUContainer container, KLUContainer options) {
  return g_forward.SetColorConvertOptions(Graphix(container).port.Get(), options);
}

KLUError GetColorConvertOptions(KLUContainer container, KLUContainer* out) {
  return g_forward.GetColorConvertOptions(Graphix(container).port.Get(), out);
}

KLUError GetPortColorSpace(KLUContainer container, KLUContainer* out) {
  // Again only the check. The answer is device RGB whatever was drawn, with a reference for the
  // caller.
  Graphix(container);
  *OutParam(out) = Ref(DeviceRGBSpace()).Share();
  return nullptr;
}

}  // namespace

// The port returned is borrowed and stays owned by the graphix port. Any other container gives
// null.
KLUContainer GraphixResourceTarget(KLUContainer port) {
  auto* graphix = InstanceOf<GraphixResource>(port, g_graphix_class);
  return graphix ? graphix->port.Get() : nullptr;
}

bool RegisterResourcePorts(meetrix::engines::Registrar& registrar) {
  // The originals must stay in g_forward and the overrides go into a copy. Written into g_forward
  // itself, Show would forward to Show without end.
  g_forward = FanoutPortProcs();
  VRXPortProcs port = g_forward;
  port.Show = kSafe<Show>;
  port.ShowNoList = kSafe<ShowNoList>;
  port.TextClip = kSafe<TextClip>;
  port.TextClipNoList = kSafe<TextClipNoList>;
  port.Image = kSafe<Image>;
  port.ShadingFill = kSafe<ShadingFill>;
  port.StartTransparencyGroup = kSafe<StartTransparencyGroup>;
  // The overrides must all be in place before this, as the class is built from the table passed
  // here.
  g_resource_class = RegisterFanoutClass("VRX.ResourcePort", port, FanoutGStateProcs());
  if (!g_resource_class) return false;

  VRXGraphixPortProcs graphix{};
  graphix.GetPortType = &GraphixPortType;
  graphix.DrawGraphic = kSafe<DrawGraphic>;
  graphix.SetColorConvertOptions = kSafe<SetColorConvertOptions>;
  graphix.GetColorConvertOptions = kSafe<GetColorConvertOptions>;
  graphix.IsMarkingPort = &Never;
  graphix.GetDeviceBounds = kSafe<GetDeviceBounds>;
  graphix.Erase = kSafe<Erase>;
  graphix.GetPortColorSpace = kSafe<GetPortColorSpace>;
  graphix.GetKLUError = kSafe<GetKeptError<Graphix>>;
  graphix.SetKLUError = kSafe<SetKeptError<Graphix>>;
  // The description points into this vector, so it has to live until RegisterInterface has
  // returned.
  std::vector<KLUMethodDesc> methods;
  AppendMethodSet<vrx_names::kGraphixPort>(methods, graphix);
  const KLUClassDesc desc{sizeof(KLUClassDesc), "VRX.GraphixResourcePort", methods.data(),
                          methods.size(), nullptr};
  if (Base().containers.RegisterInterface(&g_graphix_class, &desc)) return false;

  using namespace vrx_names;
  // Each registration is tried only if the one before succeeded. Both classes exist by now, which
  // the New procs need to make their instances.
  return registrar.Register<kNewResourcePort>(VRXNewResourcePortProcs{kSafe<NewResourcePort>}) &&
         registrar.Register<kResourcePort>(ResourceProcs()) &&
         registrar.Register<kNewGraphixResourcePort>(
             VRXNewGraphixResourcePortProcs{kSafe<NewGraphixResourcePort>}) &&
         registrar.Register<kGraphixResourcePort>(ResourceProcs());
}

}  // namespace vrx
