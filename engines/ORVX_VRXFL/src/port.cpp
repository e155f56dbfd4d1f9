// SWF ports: graphics-library ports whose drawing reaches a frame sink of the
// movie writer, and the symbol context that names blend-mode sprites.

#include <mutex>

#include "internal.h"
#include "meetrix/swf/frame_sink.h"
#include "meetrix/swf/names.h"
#include "meetrix/vrx/sink_port_names.h"
#include "meetrix/vrx/sink_port_procs.h"

namespace orvx {
namespace {

namespace swf = meetrix::swf;
using meetrix::engine::BlendMode;

// Makes ports of the graphics library that draw into a frame of an SWF movie, and symbol contexts
// through which a program names blend-mode sprites. A new port gets a PortSink, which ties it to
// the animation's shared state, the frame and the optional context. Later calls on the port find
// that sink again through the graphics library and act on it. When the sink needs a sprite name,
// it calls back into the context's program callback with a movie clip handle.
KLUClass g_context_class = nullptr;

struct SymbolContext {
  void* object = nullptr;
  KLUClientReleaseProc release = nullptr;
  VRXSWFSymbolNameCallback name = nullptr;
};

SymbolContext* ContextOf(KLUContainer container) {
  void* data = nullptr;
  if (!container) return nullptr;
  if (KLUError error = Base().containers.GetInstance(&data, container, g_context_class)) {
    Base().errors.Release(error);
    return nullptr;
  }
  return static_cast<SymbolContext*>(data);
}

// One reference to a container, dropped with the holder while the library
// runs (after its stop the base library frees everything itself).
class Held {
 public:
  // Null is allowed and holds nothing, as with a port made without a context. When AddRef fails
  // the constructor throws, so the destructor does not run and no reference is dropped that was
  // never taken.
  explicit Held(KLUContainer container) : m_container(container) {
    if (m_container && !Base().containers.AddRef(m_container)) throw Failure("invalid container");
  }
  ~Held() {
    if (m_container && Base().started) Base().containers.Release(m_container);
  }
  // A copy would release the same reference twice.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  KLUContainer Get() const { return m_container; }

 private:
  KLUContainer m_container;
};

// The frame sink of one port, with the frame and symbol context it was
// made with.
class PortSink final : public swf::FrameSink {
 public:
  // The frame object must carry a timeline and a frame, as both are dereferenced here. The base
  // class is built before the members, so shared->movie is read before shared is moved from.
  PortSink(std::shared_ptr<Shared> shared, KLUContainer frame_container, Object& frame,
           KLUContainer context)
      : FrameSink(shared->movie, *frame.timeline, *frame.frame),
        m_shared(std::move(shared)),
        m_frame(frame_container),
        m_context(context) {}
  KLUContainer Frame() const { return m_frame.Get(); }
  KLUContainer Context() const { return m_context.Get(); }
  const std::shared_ptr<Shared>& SharedState() const { return m_shared; }

 private:
  // The sink holds Shared while Shared keeps the port, so the two can hold each other. The
  // animation's destroyer breaks the ring by calling ReleaseKept.
  std::shared_ptr<Shared> m_shared;
  Held m_frame;
  Held m_context;
};

// The shader data's mode for a blend mode SWF players lack, or -1.
int32_t VoskMode(BlendMode mode) {
  // Serves two callers: NewPortCommon uses it to find which modes have shader data, and AskName to
  // tell the program which mode a sprite is for. Modes outside the list give -1, which
  // NewPortCommon skips.
  switch (mode) {
    case BlendMode::kColor:
      return kVoskColor;
    case BlendMode::kColorBurn:
      return kVoskColorBurn;
    case BlendMode::kColorDodge:
      return kVoskColorDodge;
    case BlendMode::kExclusion:
      return kVoskExclusion;
    case BlendMode::kHue:
      return kVoskHue;
    case BlendMode::kLuminosity:
      return kVoskLuminosity;
    case BlendMode::kSaturation:
      return kVoskSaturation;
    case BlendMode::kSoftLight:
      return kVoskSoftLight;
    default:
      return -1;
  }
}

// Looks the procedures up at each use and not at start, so this library can start before the
// graphics library. A missing graphics library shows up as a failure of the port call. The casts
// rely on pair 0 being NewSinkPort and pair 1 GetSink.
VRXSinkPortProcs SinkPorts() {
  VRXSinkPortProcs procs{};
  const auto& names = vrx_names::kSinkPort;
  procs.NewSinkPort = reinterpret_cast<decltype(procs.NewSinkPort)>(
      Base().lookup(names.interface_name, names.pairs[0].method, names.pairs[0].procedure));
  procs.GetSink = reinterpret_cast<decltype(procs.GetSink)>(
      Base().lookup(names.interface_name, names.pairs[1].method, names.pairs[1].procedure));
  if (!procs.NewSinkPort || !procs.GetSink) {
    throw Failure("the graphics library has no sink ports (is it started?)");
  }
  return procs;
}

PortSink& SinkOf(KLUContainer port) {
  // The dynamic cast turns away ports of the graphics library that draw to some other kind of
  // sink.
  auto* sink = port ? dynamic_cast<PortSink*>(SinkPorts().GetSink(port)) : nullptr;
  if (!sink) throw Failure("not an SWF port");
  return *sink;
}

// Asks the symbol context for the class name of a blend-mode sprite.
std::string AskName(const std::shared_ptr<Shared>& shared, KLUContainer context,
                    swf::CharacterId sprite, BlendMode mode) {
  SymbolContext* ctx = ContextOf(context);
  if (!ctx || !ctx->name) return {};
  auto clip = std::make_unique<Object>();
  clip->kind = Object::Kind::kClip;
  clip->character = sprite;
  // The callback gets a real movie clip handle for the sprite. Make leaves it with the animation,
  // so it is not released here.
  KLUContainer handle = Make(shared, std::move(clip));
  int32_t result = 0;
  KLUStringAtom atom = ctx->name(ctx->object, handle, VoskMode(mode), &result);
  if (!atom) return {};
  const char* text = Base().strings.GetCString(atom);
  // Copied before the atom is deleted, since the text belongs to the atom. The atom returned by
  // the callback is used up here.
  std::string name = text ? text : "";
  Base().strings.DeleteStringAtom(atom);
  return name;
}

KLUContainer NewPortCommon(int32_t width, int32_t height, int32_t kind, KLUContainer frame,
                           KLUContainer definition_frame, KLUContainer animation,
                           KLUContainer context) {
  // A failure in this body marks the animation's movie as failed, if the handle leads to one, and
  // the caller gets null.
  return GuardNew(animation, [&]() -> KLUContainer {
    Object& anim = Get(animation, Object::Kind::kAnimation);
    Object& target = Get(frame, Object::Kind::kFrame);
    Object& definitions = Get(definition_frame, Object::Kind::kFrame);
    // Frames belong to the same animation exactly when they point to the same Shared object.
    if (target.shared != anim.shared || definitions.shared != anim.shared) {
      throw Failure("frames of another animation");
    }
    if (kind != 9) throw Failure("unknown port kind");
    // The limit works out as 67108863 / 20 = 3355443, so that width passes and 3355444 fails.
    // Dividing the limit avoids multiplying the input, which could overflow. Zero is accepted.
    if (width < 0 || height < 0 || width > 0x3FFFFFF / 20 || height > 0x3FFFFFF / 20) {
      throw Failure("port size out of range");
    }
    if (context && !ContextOf(context)) throw Failure("not a symbol context");
    const VRXSinkPortProcs procs = SinkPorts();
    auto sink = std::make_shared<PortSink>(anim.shared, frame, target, context);
    uint32_t modes = 0;
    for (int m = 0; m < meetrix::engine::kBlendModeCount; ++m) {
      const int32_t vosk = VoskMode(static_cast<BlendMode>(m));
      // Bit m stands for blend mode m, so a usable mode 5 adds 0x20. A mode counts when it maps to
      // a shader mode and the library holds data for it.
      if (vosk >= 0 && vosk != kVoskNone && !VoskShader(vosk).empty()) modes |= 1u << m;
    }
    if (context) {
      std::weak_ptr<Shared> weak = anim.shared;
      // The context handle is captured without a reference of its own; the sink's m_context keeps
      // it alive for as long as the sink can call this. If Shared is already gone the name comes
      // back empty.
      sink->SetShaderModes(modes, [weak, context](swf::CharacterId sprite, BlendMode mode) {
        auto shared = weak.lock();
        return shared ? AskName(shared, context, sprite, mode) : std::string();
      });
    }
    KLUContainer port = nullptr;
    // The size check above keeps both values below 2^24, so the conversion to float is exact.
    if (KLUError error = procs.NewSinkPort(&port, sink, float(width), float(height))) {
      const char* text = Base().strings.GetCString(Base().errors.GetErrorMessage(error));
      // The text is copied before the error handle that it comes from is released. An empty or
      // missing text gets a general message.
      const std::string message = text && *text ? text : "the port could not be made";
      Base().errors.Release(error);
      throw Failure(message);
    }
    if (!port) throw Failure("the port could not be made");
    // The animation takes a reference, so the port lasts at least as long as the animation does.
    anim.shared->Keep(port);
    return port;
  });
}

KLUContainer NewPort(int32_t width, int32_t height, int32_t kind, KLUContainer frame,
                     KLUContainer definition_frame, KLUContainer animation, int32_t /*flag*/) {
  // Without a context no shader modes are set on the sink, so it has no name callback to ask.
  return NewPortCommon(width, height, kind, frame, definition_frame, animation, nullptr);
}

KLUContainer NewPort5(int32_t width, int32_t height, int32_t kind, KLUContainer frame,
                      KLUContainer definition_frame, KLUContainer animation,
                      KLUContainer context) {
  return NewPortCommon(width, height, kind, frame, definition_frame, animation, context);
}

// The sink marks its movie failed itself when one of its calls fails.
template <typename Fn>
KLUError OnPort(KLUContainer port, Fn&& fn) {
  // SinkOf runs inside the guard, so a null or foreign port becomes an error handle and fn is not
  // called.
  return Guard(nullptr, [&] { fn(SinkOf(port)); });
}

int32_t GetCurrentDepth(KLUContainer port) {
  int32_t depth = 0;
  if (KLUError error = OnPort(port, [&](PortSink& sink) { depth = sink.CurrentDepth(); })) {
    Base().errors.Release(error);
  }
  // Stays 0 when the port was not valid; a caller cannot tell that from a real depth of 0.
  return depth;
}

KLUError SetCurrentDepth(KLUContainer port, int32_t depth) {
  return OnPort(port, [&](PortSink& sink) { sink.SetCurrentDepth(depth); });
}

KLUError FlushGraphics(KLUContainer port) {
  // Each mark is a shape of its own, so nothing is ever left collecting.
  return OnPort(port, [](PortSink&) {});
}

KLUContainer GetCurrentFrame(KLUContainer port) {
  KLUContainer frame = nullptr;
  if (KLUError error = OnPort(port, [&](PortSink& sink) { frame = sink.Frame(); })) {
    Base().errors.Release(error);
  }
  // No reference is added for the caller. The frame is held by the sink, so a caller that needs it
  // longer than the port must take its own reference.
  return frame;
}

// Symbol contexts -------------------------------------------------------------

KLUContainer NewExternalSymbolContext(void* object, KLUClientReleaseProc release,
                                      VRXSWFSymbolNameCallback name) {
  auto context = std::make_unique<SymbolContext>();
  context->object = object;
  context->release = release;
  context->name = name;
  KLUContainer container = nullptr;
  // Gives the program object back when the container is destroyed, then frees the context.
  auto destroy = [](void* data) {
    std::unique_ptr<SymbolContext> ctx(static_cast<SymbolContext*>(data));
    if (ctx->release) ctx->release(ctx->object);
  };
  if (KLUError error =
          Base().containers.NewFullContainer(&container, g_context_class, context.get(), destroy)) {
    // The program object stays the caller's when no adaptor was made.
    Base().errors.Release(error);
    return nullptr;
  }
  context.release();
  return container;
}

// Passes the mode and the result pointer through unchanged and hands the callback's atom on to the
// caller, whereas AskName deletes it. Without a usable context the answer is null and result is
// not written.
KLUStringAtom GetNameForBlendmodeSymbol(KLUContainer context, KLUContainer movie_clip, int32_t mode,
                                        int32_t* result) {
  SymbolContext* ctx = ContextOf(context);
  if (!ctx || !ctx->name) return nullptr;
  return ctx->name(ctx->object, movie_clip, mode, result);
}

}  // namespace

bool RegisterPortInterfaces(meetrix::engines::Registrar& registrar) {
  std::vector<KLUMethodDesc> methods;
  VRXSWFSymbolContextProcs context_procs{&GetNameForBlendmodeSymbol};
  meetrix::engines::AppendMethods(methods, swf_names::kSymbolContext, context_procs);
  const KLUClassDesc desc{sizeof(KLUClassDesc), "ORVX_VRXFL.SWFSymbolContext", methods.data(),
                          methods.size(), nullptr};
  // Must succeed before NewExternalSymbolContext is offered, because that procedure makes
  // containers of this class.
  if (KLUError error = Base().containers.RegisterInterface(&g_context_class, &desc)) {
    Base().errors.Release(error);
    return false;
  }
  VRXSWFNewPortProcs ports{};
  ports.NewPort = &NewPort;
  ports.NewPort5 = &NewPort5;
  ports.GetCurrentDepth = &GetCurrentDepth;
  ports.SetCurrentDepth = &SetCurrentDepth;
  ports.FlushGraphics = &FlushGraphics;
  ports.GetCurrentFrame = &GetCurrentFrame;
  VRXSWFNewSymbolContextProcs contexts{&NewExternalSymbolContext};
  return registrar.Register<swf_names::kNewPort>(ports) &&
         registrar.Register<swf_names::kNewSymbolContext>(contexts);
}

}  // namespace orvx
