// The SWF-port object model: animations, frames, movie clips, display
// objects, buttons, event sounds, sound objects and video streams.

#include <cmath>
#include <cstring>
#include <functional>

#include "internal.h"
#include "meetrix/swf/names.h"

namespace orvx {
namespace {

namespace swf = meetrix::swf;
using Kind = Object::Kind;

constexpr double kPi = 3.14159265358979323846;

// Takes a container of any kind, unlike MovieOf, which asks for an animation. The returned pointer
// shares ownership, so the movie outlives the caller's use of it.
std::shared_ptr<Shared> SharedOf(KLUContainer container) {
  Object* object = Find(container);
  if (!object) throw Failure("not an object of the SWF port");
  return object->shared;
}

swf::Movie& MovieOf(KLUContainer animation) {
  return *Get(animation, Kind::kAnimation).shared->movie;
}

// Passes the value through, or throws with the name of the quantity. NaN and infinity are stopped
// here, before they can spread through a matrix product into every later transform.
float Finite(float value, const char* what) {
  if (!std::isfinite(value)) throw Failure(std::string(what) + " is not a finite number");
  return value;
}

// Common path of the factories below. The child joins its parent's shared state, fill sets its
// fields, and only then does Make turn it into a container. If fill throws, the unique_ptr frees
// the child, but whatever fill had already added to the movie stays there, so fill should check
// its arguments first.
KLUContainer NewChild(KLUContainer parent, Kind kind,
                      const std::function<void(Object&, swf::Movie&)>& fill) {
  return GuardNew(parent, [&] {
    auto shared = SharedOf(parent);
    auto child = std::make_unique<Object>();
    child->kind = kind;
    fill(*child, *shared->movie);
    return Make(shared, std::move(child));
  });
}

// Animation ----------------------------------------------------------------

KLUContainer NewSWFAnimation() {
  // There is no parent container to report an error on, so a failure of any kind comes back as
  // null.
  try {
    auto animation = std::make_unique<Object>();
    animation->kind = Kind::kAnimation;
    return Make(std::make_shared<Shared>(), std::move(animation));
  } catch (...) {
    return nullptr;
  }
}

KLUError SetBackgroundColor(KLUContainer a, float r, float g, float b) {
  return Guard(a, [&] { MovieOf(a).SetBackground(r, g, b); });
}
KLUError SetCubicCurveTolerance(KLUContainer a, double tolerance) {
  return Guard(a, [&] { MovieOf(a).SetTolerance(tolerance); });
}
// The flags are stored as given, with no check of the bits at this point.
KLUError SetExportFlags(KLUContainer a, int32_t flags) {
  return Guard(a, [&] { MovieOf(a).Settings().export_flags = flags; });
}
KLUError SetFrameRate(KLUContainer a, float rate) {
  return Guard(a, [&] { MovieOf(a).SetFrameRate(rate); });
}
KLUError SetFrameDimensions(KLUContainer a, int32_t width, int32_t height) {
  return Guard(a, [&] { MovieOf(a).SetFrameSize(width, height); });
}
KLUError SetNetworkAccess(KLUContainer a, int32_t on) {
  return Guard(a, [&] { MovieOf(a).Settings().network = on != 0; });
}
int32_t GetSwfVersion(KLUContainer a) {
  int32_t version = 0;
  // The signature has no room for an error, so it is released here and the caller sees version 0.
  if (KLUError error = Guard(a, [&] { version = MovieOf(a).Settings().version; })) {
    Base().errors.Release(error);
  }
  return version;
}
KLUError SetSwfVersion(KLUContainer a, int32_t version) {
  return Guard(a, [&] { MovieOf(a).SetVersion(version); });
}
KLUError SetRasterCompression(KLUContainer a, int32_t mode) {
  return Guard(a, [&] { MovieOf(a).SetRasterCompression(mode); });
}
KLUError SetJPEGQuality(KLUContainer a, int32_t quality) {
  return Guard(a, [&] { MovieOf(a).SetJpegQuality(quality); });
}
KLUError EnableAS3Support(KLUContainer a) {
  return Guard(a, [&] { MovieOf(a).EnableAs3(); });
}
KLUError SetPreserveGradientsAsNative(KLUContainer a, int32_t on) {
  return Guard(a, [&] { MovieOf(a).Settings().preserve_gradients = on != 0; });
}

// Writes the movie onto the stream in blocks; a block the stream refuses
// fails the export.
KLUError Export2(KLUContainer a, KLUContainer stream, int32_t compressed) {
  // The whole movie is built in memory before the stream is touched, so a movie that fails to
  // export leaves the stream unwritten.
  swf::Bytes bytes;
  if (KLUError error = Guard(a, [&] {
        swf::Movie& movie = MovieOf(a);
        // A failure the movie recorded earlier is raised here, so that a movie known to be
        // incomplete is not exported.
        if (!movie.Failure().empty()) throw Failure(movie.Failure());
        if (compressed != 0 && compressed != 1) throw Failure("unknown export form");
        bytes = movie.Export(compressed == 1);
      })) {
    return error;
  }
  if (!stream) return Error("no stream");
  KLUProcAddr address = nullptr;
  if (KLUError error = Base().containers.GetMethod(&address, stream, Base().write_method,
                                                   Base().write_procedure, 1)) {
    return error;
  }
  // The lookup can succeed without yielding a procedure, so the address needs its own test before
  // it is cast and called.
  if (!address) return Error("the stream cannot be written");
  auto write = reinterpret_cast<decltype(KLUSimpleStreamProcs::Write)>(address);
  constexpr size_t kBlock = 1 << 20;
  for (size_t at = 0; at < bytes.size(); at += kBlock) {
    // The last block is whatever remains: 2,500,000 bytes go out as 1,048,576, 1,048,576 and
    // 402,848. When a later block is refused, the earlier ones have already been written.
    const auto size = static_cast<uint32_t>(std::min(kBlock, bytes.size() - at));
    if (KLUError error = write(stream, bytes.data() + at, size)) return error;
  }
  return nullptr;
}

KLUError Export(KLUContainer a, KLUContainer stream) {
  return Export2(a, stream, 1);
}

KLUContainer NewTopFrame(KLUContainer a) {
  return NewChild(a, Kind::kFrame, [&](Object& frame, swf::Movie& movie) {
    // Called for its kind check, with the result dropped. It has to come before NewFrame, so that
    // a wrong parent does not leave a stray frame on the main timeline.
    Get(a, Kind::kAnimation);
    frame.timeline = &movie.Main();
    // The object holds a plain pointer to a frame the timeline owns, so frames must keep their
    // address as the timeline grows. GetFrame relies on the same pointer to recognise the object.
    frame.frame = &movie.Main().NewFrame();
  });
}

// Serves both animations and frames, as the tables at the end show, and so makes no check of the
// parent's kind. The movie owns the definition; the object keeps only its character id.
KLUContainer NewClip(KLUContainer parent) {
  return NewChild(parent, Kind::kClip, [&](Object& clip, swf::Movie& movie) {
    clip.character = movie.Add(std::make_unique<swf::SpriteDefinition>()).id;
  });
}

KLUContainer NewVideo(KLUContainer a) {
  return NewChild(a, Kind::kVideo, [&](Object& video, swf::Movie& movie) {
    Get(a, Kind::kAnimation);
    video.character = movie.Add(std::make_unique<swf::VideoDefinition>()).id;
  });
}

// The definition starts without data; SetSoundData and the format setters fill it in later through
// the character id.
KLUContainer NewSound(KLUContainer a) {
  return NewChild(a, Kind::kSound, [&](Object& sound, swf::Movie& movie) {
    Get(a, Kind::kAnimation);
    sound.character = movie.Add(std::make_unique<swf::SoundDefinition>()).id;
  });
}

KLUContainer NewButton(KLUContainer parent) {
  return NewChild(parent, Kind::kButton, [&](Object& button, swf::Movie& movie) {
    button.character = movie.Add(std::make_unique<swf::ButtonDefinition>()).id;
  });
}

int32_t GetFrameCount(KLUContainer a) {
  int32_t count = 0;
  if (KLUError error = Guard(a, [&] {
        count = static_cast<int32_t>(MovieOf(a).Main().FrameCount());
      })) {
    Base().errors.Release(error);
  }
  return count;
}

// The frames the animation made are its kept frame objects, in order.
KLUContainer GetFrame(KLUContainer a, int32_t index) {
  KLUContainer found = nullptr;
  if (KLUError error = Guard(a, [&] {
        const auto& shared = Get(a, Kind::kAnimation).shared;
        if (index < 0) return;
        // Null when the index is past the end. Objects made for frames hold a non-null pointer, so
        // nothing matches and the result is null.
        const swf::Frame* wanted =
            size_t(index) < shared->movie->Main().FrameCount()
                ? &shared->movie->Main().FrameAt(size_t(index))
                : nullptr;
        for (KLUContainer c : shared->kept) {
          Object* o = Find(c);
          // Frames of movie clips have the same kind and may be kept in the same list; comparing
          // the frame pointer tells them from those of the main timeline.
          if (o && o->kind == Kind::kFrame && o->frame == wanted) {
            found = c;
            return;
          }
        }
      })) {
    Base().errors.Release(error);
  }
  return found;
}

KLUSharedBuff GetVosk(int32_t mode) {
  try {
    const std::vector<uint8_t> data = VoskShader(mode);
    // A mode without a shader, such as 7, gives empty data and so a null buffer, the same answer
    // as a failed allocation.
    if (data.empty()) return nullptr;
    KLUSharedBuff buffer = Base().buffers.NewBuffer(static_cast<uint32_t>(data.size()),
                                                    static_cast<uint32_t>(data.size()), nullptr,
                                                    nullptr, nullptr);
    if (buffer) std::memcpy(Base().buffers.GetBuffer(buffer), data.data(), data.size());
    return buffer;
  } catch (...) {
    return nullptr;
  }
}

// Only clips and buttons may be exported or named as symbols; videos, sounds and placed display
// objects are refused, although they carry a character id too.
swf::CharacterId DefinitionId(KLUContainer definition) {
  Object* o = Find(definition);
  if (!o || (o->kind != Kind::kClip && o->kind != Kind::kButton)) {
    throw Failure("not a movie clip or button");
  }
  return o->character;
}

void SameMovie(KLUContainer a, KLUContainer b) {
  // Character ids count within one movie, so an id taken from another animation could name an
  // unrelated character here. Every use of a second container's id should pass this check first.
  if (SharedOf(a)->movie != SharedOf(b)->movie) throw Failure("objects of another animation");
}

KLUError AddExportAsset(KLUContainer a, KLUContainer definition, KLUStringAtom name) {
  return Guard(a, [&] {
    SameMovie(a, definition);
    MovieOf(a).AddExport(DefinitionId(definition), Text(name));
  });
}

// Frames --------------------------------------------------------------------

Object& DisplayOf(KLUContainer frame, KLUContainer object) {
  Object& o = Get(object, Kind::kDisplay);
  SameMovie(frame, object);
  return o;
}

// Takes a snapshot: later changes to the display object reach the movie only through another
// Update. A first placement carries the character and the name; a move leaves them out, because
// the depth alone says which placed object is meant.
swf::Control Placement(const Object& o, bool move) {
  // Checked before the cast to 16 bits, where 65537 would silently become depth 1.
  if (o.depth < 1 || o.depth > 0xFFFF) throw Failure("display object without a depth");
  swf::Control c;
  c.place.depth = static_cast<uint16_t>(o.depth);
  c.place.character = move ? 0 : o.character;
  c.place.move = move;
  c.place.has_matrix = true;
  c.place.matrix = o.matrix;
  if (!move) c.place.name = o.name;
  return c;
}

KLUError Show(KLUContainer f, KLUContainer object) {
  return Guard(f, [&] {
    Object& frame = Get(f, Kind::kFrame);
    frame.frame->controls.push_back(Placement(DisplayOf(f, object), false));
  });
}

// The control uses the depth the object has now. If SetDepth was called after Show, the move
// addresses the new depth and not the place where the object was shown.
KLUError Update(KLUContainer f, KLUContainer object) {
  return Guard(f, [&] {
    Object& frame = Get(f, Kind::kFrame);
    frame.frame->controls.push_back(Placement(DisplayOf(f, object), true));
  });
}

KLUError Remove(KLUContainer f, KLUContainer object) {
  return Guard(f, [&] {
    Object& frame = Get(f, Kind::kFrame);
    const Object& o = DisplayOf(f, object);
    if (o.depth < 1 || o.depth > 0xFFFF) throw Failure("display object without a depth");
    swf::Control c;
    c.kind = swf::Control::Kind::kRemove;
    // Removal goes by depth alone, so the depth must still be the one the object was shown at.
    c.depth = static_cast<uint16_t>(o.depth);
    frame.frame->controls.push_back(std::move(c));
  });
}

KLUError PlayMovie(KLUContainer f, KLUContainer object) {
  // A clip plays from the frame it is placed in.
  return Show(f, object);
}

KLUError Sound(KLUContainer f, KLUContainer sound_object, bool start) {
  return Guard(f, [&] {
    Object& frame = Get(f, Kind::kFrame);
    Object& sound = Get(sound_object, Kind::kSoundObject);
    SameMovie(f, sound_object);
    swf::Control c;
    c.kind = start ? swf::Control::Kind::kStartSound : swf::Control::Kind::kStopSound;
    // Copies the id at the time of the call, so a later SetSoundId does not change controls
    // already added.
    c.sound = sound.character;
    frame.frame->controls.push_back(std::move(c));
  });
}
KLUError StartSound(KLUContainer f, KLUContainer s) {
  return Sound(f, s, true);
}
KLUError StopSound(KLUContainer f, KLUContainer s) {
  return Sound(f, s, false);
}

KLUError AddABC(KLUContainer f, KLUSharedBuff code) {
  return Guard(f, [&] {
    Object& frame = Get(f, Kind::kFrame);
    frame.shared->movie->AddAbc(*frame.timeline, *frame.frame, Data(code));
  });
}

KLUError AddSymbol(KLUContainer f, KLUContainer definition, KLUStringAtom name) {
  return Guard(f, [&] {
    Object& frame = Get(f, Kind::kFrame);
    // A null definition leaves id 0, which a SWF symbol table uses for the document's main class.
    swf::CharacterId id = 0;
    if (definition) {
      SameMovie(f, definition);
      id = DefinitionId(definition);
    }
    frame.shared->movie->AddSymbol(*frame.timeline, *frame.frame, id, Text(name));
  });
}

KLUError AddBinaryData(KLUContainer f, KLUSharedBuff data, KLUStringAtom name) {
  return Guard(f, [&] {
    Object& frame = Get(f, Kind::kFrame);
    frame.shared->movie->AddBinaryData(*frame.timeline, *frame.frame, Data(data), Text(name));
  });
}

KLUError AddAction(KLUContainer f, KLUSharedBuff actions, int32_t kind, KLUStringAtom name) {
  return Guard(f, [&] {
    Object& frame = Get(f, Kind::kFrame);
    // The name is read only for kind 1, so for the other kinds the atom is never looked at.
    const std::string text = kind == 1 ? Text(name) : std::string();
    frame.shared->movie->AddActions(*frame.timeline, *frame.frame, Data(actions), kind, text);
  });
}

// Movie clips ----------------------------------------------------------------

swf::SpriteDefinition& SpriteOf(Object& clip) {
  // The cast is unchecked and holds only because NewClip stores a SpriteDefinition under the id.
  // Callers must have established that the object is a clip.
  return static_cast<swf::SpriteDefinition&>(*clip.shared->movie->Find(clip.character));
}

KLUContainer ClipNewFrame(KLUContainer c) {
  return NewChild(c, Kind::kFrame, [&](Object& frame, swf::Movie&) {
    // Looks the clip up by kind before adding the frame. The frame joins the clip's own timeline,
    // so GetFrameCount on the animation does not count it.
    auto& sprite = SpriteOf(Get(c, Kind::kClip));
    frame.timeline = &sprite.timeline;
    frame.frame = &sprite.timeline.NewFrame();
  });
}

// Each call makes a separate display object with its own depth and matrix, while all of them point
// to the same character. The definition is not copied.
KLUContainer NewInstance(KLUContainer definition, Kind kind) {
  return NewChild(definition, Kind::kDisplay, [&](Object& display, swf::Movie&) {
    display.character = Get(definition, kind).character;
  });
}
KLUContainer ClipNewObject(KLUContainer c) {
  return NewInstance(c, Kind::kClip);
}

// Opens or closes a definition by flipping one flag. The Definition type must match the kind, as
// the cast is unchecked.
template <typename Definition>
KLUError Bracket(KLUContainer container, Kind kind, bool begin) {
  return Guard(container, [&] {
    Object& o = Get(container, kind);
    auto& def = static_cast<Definition&>(*o.shared->movie->Find(o.character));
    // The flag already having the wanted value means a second begin, or an end without a begin. A
    // definition may be reopened after it was ended.
    if (def.in_definition == begin) {
      throw Failure(begin ? "definition begun twice" : "definition ended that was never begun");
    }
    def.in_definition = begin;
  });
}
KLUError ClipBegin(KLUContainer c) {
  return Bracket<swf::SpriteDefinition>(c, Kind::kClip, true);
}
KLUError ClipEnd(KLUContainer c) {
  return Bracket<swf::SpriteDefinition>(c, Kind::kClip, false);
}

int32_t ClipGetID(KLUContainer c) {
  int32_t id = 0;
  // On failure the error is released and 0 is returned, so 0 must be read as no id.
  if (KLUError error = Guard(c, [&] { id = Get(c, Kind::kClip).character; })) {
    Base().errors.Release(error);
  }
  return id;
}

// Display objects -------------------------------------------------------------

template <typename Fn>
KLUError Transform(KLUContainer o, Fn&& fn) {
  // Fetches the object as a display object and runs fn inside the guard, so the setters below can
  // throw and still return an error.
  return Guard(o, [&] { fn(Get(o, Kind::kDisplay)); });
}

// Rotations, skews and scales act in the object's own space, before its
// translation.
void Apply(Object& o, const swf::Matrix& m) {
  // The offset is put aside because the product would change it. After a translation by 10, tx is
  // 200, and scaling by 2 leaves it at 200, so the object grows in place.
  const double tx = o.matrix.tx, ty = o.matrix.ty;
  o.matrix = swf::Multiply(o.matrix, m);
  o.matrix.tx = tx;
  o.matrix.ty = ty;
}

KLUError Rotate(KLUContainer o, float degrees) {
  return Transform(o, [&](Object& d) {
    // Counter-clockwise as seen, with y down.
    const double r = Finite(degrees, "rotation") * kPi / 180;
    // For 90 degrees this is a = 0, b = -1, c = 1, d = 0, which takes the point (1, 0) to (0, -1),
    // upward on screen.
    Apply(d, swf::Matrix{std::cos(r), -std::sin(r), std::sin(r), std::cos(r), 0, 0});
  });
}
KLUError Skew(KLUContainer o, float x, float y) {
  return Transform(o, [&](Object& d) {
    const double sx = Finite(x, "skew") * kPi / 180, sy = Finite(y, "skew") * kPi / 180;
    // Both angles are in degrees. An x skew of 45 has a tangent of 1, so each point moves sideways
    // by its own y.
    Apply(d, swf::Matrix{1, std::tan(sy), std::tan(sx), 1, 0, 0});
  });
}
KLUError Scale(KLUContainer o, float x, float y) {
  return Transform(o, [&](Object& d) {
    Apply(d, swf::Matrix{Finite(x, "scale"), 0, 0, Finite(y, "scale"), 0, 0});
  });
}
KLUError SetDepth(KLUContainer o, int32_t depth) {
  return Transform(o, [&](Object& d) {
    // Depth is written as 16 bits and 0 is not accepted; Placement and Remove test the same range
    // again for objects that were never given one.
    if (depth < 1 || depth > 0xFFFF) throw Failure("depth out of range");
    d.depth = depth;
  });
}
KLUError Translate(KLUContainer o, float x, float y) {
  return Transform(o, [&](Object& d) {
    // Offsets are kept in twips, 20 to the pixel, and add up: two translations by 5 give 200.
    d.matrix.tx += double(Finite(x, "translation")) * 20;
    d.matrix.ty += double(Finite(y, "translation")) * 20;
    swf::ToTwips(d.matrix.tx, "translation");
    swf::ToTwips(d.matrix.ty, "translation");
  });
}
KLUError SetMatrix(KLUContainer o, float a, float b, float c, float d, float tx, float ty) {
  return Transform(o, [&](Object& obj) {
    // Replaces the matrix outright, dropping earlier rotations, scales and offsets. Only tx and ty
    // are converted to twips; the other four are plain factors.
    obj.matrix = swf::Matrix{Finite(a, "matrix"), Finite(b, "matrix"), Finite(c, "matrix"),
                             Finite(d, "matrix"), double(Finite(tx, "matrix")) * 20,
                             double(Finite(ty, "matrix")) * 20};
  });
}
KLUError SetName(KLUContainer o, KLUStringAtom name) {
  return Transform(o, [&](Object& d) {
    const std::string text = Text(name);
    // SWF strings end at a zero byte, so one inside the name would cut it short in the file.
    if (text.find('\0') != std::string::npos) throw Failure("name holds a zero byte");
    d.name = text;
  });
}

// Buttons ---------------------------------------------------------------------

swf::ButtonDefinition& ButtonOf(Object& button) {
  return static_cast<swf::ButtonDefinition&>(*button.shared->movie->Find(button.character));
}

KLUContainer ButtonNewObject(KLUContainer b) {
  return NewInstance(b, Kind::kButton);
}
KLUError ButtonBegin(KLUContainer b) {
  return Bracket<swf::ButtonDefinition>(b, Kind::kButton, true);
}
KLUError ButtonEnd(KLUContainer b) {
  return Bracket<swf::ButtonDefinition>(b, Kind::kButton, false);
}

// The member pointer picks which state is set. The button stores the clip's id, so a later call
// for the same state replaces it and the clip can serve several states.
KLUError ButtonState(KLUContainer b, KLUContainer clip, swf::CharacterId swf::ButtonDefinition::*state) {
  return Guard(b, [&] {
    auto& button = ButtonOf(Get(b, Kind::kButton));
    SameMovie(b, clip);
    button.*state = Get(clip, Kind::kClip).character;
  });
}
KLUError SetDownMovie(KLUContainer b, KLUContainer clip) {
  return ButtonState(b, clip, &swf::ButtonDefinition::down);
}
KLUError SetOverMovie(KLUContainer b, KLUContainer clip) {
  return ButtonState(b, clip, &swf::ButtonDefinition::over);
}
KLUError SetUpMovie(KLUContainer b, KLUContainer clip) {
  return ButtonState(b, clip, &swf::ButtonDefinition::up);
}

KLUError SetHitArea(KLUContainer b, KLUContainer owner, int32_t left, int32_t top, int32_t right,
                    int32_t bottom) {
  return Guard(b, [&] {
    Object& button = Get(b, Kind::kButton);
    // The owner is optional and is only checked for belonging to the same animation; the rectangle
    // comes from the four numbers alone.
    if (owner) SameMovie(b, owner);
    if (left >= right || top >= bottom) throw Failure("empty hit area");
    swf::ShapeBuilder shape(0);
    meetrix::engine::SinkPath rect;
    using Verb = meetrix::engine::SinkPath::Verb;
    // The move and the three lines take one point each, and the close takes none, so the five
    // verbs match the four points below.
    rect.verbs = {Verb::kMove, Verb::kLine, Verb::kLine, Verb::kLine, Verb::kClose};
    const double l = double(left) * 20, t = double(top) * 20, r = double(right) * 20,
                 bt = double(bottom) * 20;
    rect.points = {{l, t}, {r, t}, {r, bt}, {l, bt}};
    shape.AddPath(rect, true);
    swf::FillStyle fill;
    // The rectangle becomes a shape character of its own in the movie, with a default fill and no
    // line style. Calling again adds another shape and points the button to that one.
    ButtonOf(button).hit =
        button.shared->movie->AddShape(shape.DefineShape4(&fill, nullptr), {});
  });
}

// Event sounds and sound objects --------------------------------------------------

swf::SoundDefinition& SoundOf(KLUContainer s) {
  // Checks the kind itself, unlike SpriteOf and ButtonOf, so the sound setters can call it
  // directly on the container they were given.
  Object& o = Get(s, Kind::kSound);
  return static_cast<swf::SoundDefinition&>(*o.shared->movie->Find(o.character));
}

KLUContainer NewSoundObject(KLUContainer s) {
  return NewChild(s, Kind::kSoundObject, [&](Object& object, swf::Movie&) {
    // A sound object is no display object: it has its own kind, so StartSound and StopSound accept
    // it while Show refuses it.
    object.character = Get(s, Kind::kSound).character;
  });
}
KLUError SoundBegin(KLUContainer s) {
  return Bracket<swf::SoundDefinition>(s, Kind::kSound, true);
}
KLUError SoundEnd(KLUContainer s) {
  return Bracket<swf::SoundDefinition>(s, Kind::kSound, false);
}
KLUError SetSoundData(KLUContainer s, KLUSharedBuff data) {
  return Guard(s, [&] { SoundOf(s).data = Data(data); });
}

// The range includes both 0 and limit, and is tested before the sound is touched. The member
// pointer says which field to set and what names it in the error.
KLUError SoundField(KLUContainer s, int32_t value, int32_t limit, int32_t swf::SoundDefinition::*field,
                    const char* what) {
  return Guard(s, [&] {
    if (value < 0 || value > limit) throw Failure(std::string(what) + " out of range");
    SoundOf(s).*field = value;
  });
}
KLUError SetSampleCount(KLUContainer s, int32_t count) {
  return Guard(s, [&] {
    // The field is unsigned, so -1 would turn into 4294967295 samples. That type is also why this
    // setter does not go through SoundField.
    if (count < 0) throw Failure("sample count out of range");
    SoundOf(s).samples = static_cast<uint32_t>(count);
  });
}
KLUError SetSoundFormat(KLUContainer s, int32_t v) {
  // The limits of this and the next three setters are the widths of the fields in a SWF sound tag:
  // 4, 2, 1 and 1 bits.
  return SoundField(s, v, 15, &swf::SoundDefinition::format, "sound format");
}
KLUError SetSoundRate(KLUContainer s, int32_t v) {
  return SoundField(s, v, 3, &swf::SoundDefinition::rate, "sound rate");
}
KLUError SetSoundSize(KLUContainer s, int32_t v) {
  return SoundField(s, v, 1, &swf::SoundDefinition::size, "sound size");
}
KLUError SetSoundType(KLUContainer s, int32_t v) {
  return SoundField(s, v, 1, &swf::SoundDefinition::type, "sound type");
}

KLUError SetSoundId(KLUContainer o, int32_t id) {
  return Guard(o, [&] {
    Object& object = Get(o, Kind::kSoundObject);
    // The range test comes first because the cast would turn 65537 into 1. The id is the caller's
    // own number, so dynamic_cast is used to check the type; it gives null for another kind of
    // character as well as for a null pointer.
    if (id < 1 || id > 0xFFFF ||
        !dynamic_cast<swf::SoundDefinition*>(object.shared->movie->Find(uint16_t(id)))) {
      throw Failure("not a sound of this animation");
    }
    object.character = static_cast<swf::CharacterId>(id);
  });
}

// Video streams ----------------------------------------------------------------

KLUContainer VideoNewObject(KLUContainer v) {
  return NewInstance(v, Kind::kVideo);
}
KLUError VideoBegin(KLUContainer v) {
  return Bracket<swf::VideoDefinition>(v, Kind::kVideo, true);
}
KLUError VideoEnd(KLUContainer v) {
  return Bracket<swf::VideoDefinition>(v, Kind::kVideo, false);
}
KLUError SetDimensions(KLUContainer v, int32_t width, int32_t height) {
  return Guard(v, [&] {
    Object& o = Get(v, Kind::kVideo);
    // Both sides are tested before either is stored, so a refused call leaves the old size whole.
    // Zero is accepted.
    if (width < 0 || width > 0xFFFF || height < 0 || height > 0xFFFF) {
      throw Failure("video size out of range");
    }
    auto& video = static_cast<swf::VideoDefinition&>(*o.shared->movie->Find(o.character));
    video.width = static_cast<uint16_t>(width);
    video.height = static_cast<uint16_t>(height);
  });
}

}  // namespace

bool RegisterMovieInterfaces(meetrix::engines::Registrar& registrar) {
  // Cleared first, so a slot that is not assigned below stays null instead of holding garbage.
  SWFPortAnimationProcs animation{};
  animation.NewSWFAnimation = &NewSWFAnimation;
  animation.SetBackgroundColor = &SetBackgroundColor;
  animation.SetCubicCurveTolerance = &SetCubicCurveTolerance;
  animation.SetExportFlags = &SetExportFlags;
  animation.SetFrameRate = &SetFrameRate;
  animation.SetFrameDimensions = &SetFrameDimensions;
  animation.SetNetworkAccess = &SetNetworkAccess;
  animation.GetSwfVersion = &GetSwfVersion;
  animation.SetSwfVersion = &SetSwfVersion;
  animation.SetRasterCompression = &SetRasterCompression;
  animation.SetJPEGQuality = &SetJPEGQuality;
  animation.EnableAS3Support = &EnableAS3Support;
  animation.Export = &Export;
  animation.Export2 = &Export2;
  animation.NewFrame = &NewTopFrame;
  animation.NewMovieClip = &NewClip;
  animation.NewVideoStream = &NewVideo;
  animation.GetFrameCount = &GetFrameCount;
  animation.GetFrame = &GetFrame;
  animation.NewEventSound = &NewSound;
  animation.NewButton = &NewButton;
  animation.GetVosk = &GetVosk;
  animation.AddExportAsset = &AddExportAsset;
  animation.SetPreserveGradientsAsNative = &SetPreserveGradientsAsNative;

  // Filled by position, so the order must follow the fields of each struct; two entries of the
  // same signature could be swapped without a compile error. NewButton and NewClip also stand in
  // the animation table, since both accept either parent.
  SWFPortFrameProcs frame{&Show,   &Update,        &Remove,  &NewButton,
                          &PlayMovie, &StartSound, &StopSound, &AddABC,
                          &AddSymbol, &AddBinaryData, &NewClip, &AddAction};
  SWFPortMovieClipProcs clip{&ClipNewFrame, &ClipNewObject, &ClipBegin, &ClipEnd, &ClipGetID};
  SWFPortObjectProcs object{&Rotate, &Skew, &Scale, &SetDepth, &Translate, &SetMatrix, &SetName};
  SWFPortButtonProcs button{&ButtonNewObject, &ButtonBegin, &ButtonEnd, &SetDownMovie,
                            &SetOverMovie,    &SetUpMovie,  &SetHitArea};
  SWFPortEventSoundProcs sound{&NewSoundObject, &SoundBegin,     &SoundEnd,
                               &SetSoundData,   &SetSampleCount, &SetSoundFormat,
                               &SetSoundRate,   &SetSoundSize,   &SetSoundType};
  SWFPortSoundObjectProcs sound_object{&SetSoundId};
  SWFPortVideoStreamProcs video{&VideoNewObject, &VideoBegin, &VideoEnd, &SetDimensions};
  // Registration stops at the first table that is refused. The ones before it remain registered,
  // and the result is false.
  return registrar.Register<swf_names::kAnimation>(animation) &&
         registrar.Register<swf_names::kFrame>(frame) &&
         registrar.Register<swf_names::kMovieClip>(clip) &&
         registrar.Register<swf_names::kObject>(object) &&
         registrar.Register<swf_names::kButton>(button) &&
         registrar.Register<swf_names::kEventSound>(sound) &&
         registrar.Register<swf_names::kSoundObject>(sound_object) &&
         registrar.Register<swf_names::kVideoStream>(video);
}

}  // namespace orvx
