// The movie model and its export.

#include "meetrix/swf/movie.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace meetrix::swf {

namespace {
constexpr uint32_t kMaxCharacterId = 0xFFFF;
constexpr size_t kMaxFrames = 0xFFFF;
// Frame sizes are rectangles of signed 31-bit twips.
constexpr int32_t kMaxFramePoints = static_cast<int32_t>((kMaxTwips - 1) / 20);

// Bitmap bodies are JPEG or deflated pixels already: deflating them again
// costs a third of a picture page's time and gains nothing, so large ones
// are stored.
constexpr size_t kStoredBitmapBody = 4096;

bool PackedAlready(uint16_t code, size_t body_size) {
  return body_size >= kStoredBitmapBody &&
         (code == kDefineBitsJPEG2 || code == kDefineBitsJPEG3 || code == kDefineBitsLossless2);
}

// Room for more output at the end of `out`, which zlib fills from next_out.
void MoreRoom(z_stream& z, Bytes& out) {
  // Growing may move the buffer, so next_out is rebuilt from the count of bytes already written.
  // Room rises by half or by 65536 bytes, whichever is more: 100000 becomes 165536.
  const size_t used = out.size() - z.avail_out;
  out.resize(out.size() + std::max<size_t>(out.size() / 2, 1 << 16));
  z.next_out = out.data() + used;
  z.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - used, 0xFFFFFFFFu));
}

// Deflates tags[from, to) at `level` onto `out`; `flush` Z_FINISH ends the
// stream.
void DeflateRun(z_stream& z, const Bytes& tags, size_t from, size_t to, int level, int flush,
                Bytes& out) {
  // The level has to change before new input is set, so that none of it is packed at the old one.
  // zlib may first have to write out what it holds, and Z_BUF_ERROR then asks for more room.
  int rc;
  while ((rc = deflateParams(&z, level, Z_DEFAULT_STRATEGY)) == Z_BUF_ERROR) MoreRoom(z, out);
  if (rc != Z_OK) throw Error("compression failed");
  z.next_in = const_cast<Bytef*>(tags.data() + from);
  z.avail_in = static_cast<uInt>(to - from);
  // Z_BUF_ERROR means that zlib could not go on for now, and the loop tries again, with more room
  // if none is left. Without a flush the run ends once its input is taken and output room remains;
  // with Z_FINISH it ends at Z_STREAM_END alone.
  for (;;) {
    if (z.avail_out == 0) MoreRoom(z, out);
    rc = deflate(&z, flush);
    if (rc == Z_STREAM_END) return;
    if (rc != Z_OK && rc != Z_BUF_ERROR) throw Error("compression failed");
    if (flush == Z_NO_FLUSH && z.avail_in == 0 && z.avail_out != 0) return;
  }
}

// The movie body after the 8-byte prefix: one zlib stream, with the tags
// that hold packed bitmaps stored rather than deflated.
void PackTags(const Bytes& tags, size_t first_tag, Bytes& out) {
  if (tags.size() > 0xFFFFFFFFu) throw Error("movie too large");
  z_stream z{};
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) throw Error("compression failed");
  // Releases zlib's state on the throwing paths as well.
  struct End {
    z_stream& z;
    ~End() { deflateEnd(&z); }
  } end{z};
  const size_t prefix = out.size();
  out.resize(prefix + compressBound(static_cast<uLong>(tags.size())));
  z.next_out = out.data() + prefix;
  z.avail_out = static_cast<uInt>(out.size() - prefix);
  size_t run = 0;  // start of the bytes not yet handed to zlib
  // Walks the tag headers to find the bodies to store. The low 6 bits hold the length and the rest
  // the code: the bytes 0x43 0x02 make 0x0243, code 9 with a body of 3, and the next tag begins 5
  // bytes on. A length of 0x3F means that the real one follows in 4 bytes. What lies before
  // first_tag joins the first run, as run starts at 0.
  for (size_t p = first_tag; p + 2 <= tags.size();) {
    const uint16_t head = static_cast<uint16_t>(tags[p] | (tags[p + 1] << 8));
    size_t header = 2, body = head & 0x3F;
    if (body == 0x3F) {
      body = size_t(tags[p + 2]) | size_t(tags[p + 3]) << 8 | size_t(tags[p + 4]) << 16 |
             size_t(tags[p + 5]) << 24;
      header = 6;
    }
    const size_t next = p + header + body;
    if (next > tags.size()) break;
    if (PackedAlready(static_cast<uint16_t>(head >> 6), body)) {
      // Bytes from run up to the end of this tag's header are deflated as usual, and the body
      // alone is stored. The two calls have to follow the order of the tags, since both add to one
      // stream.
      DeflateRun(z, tags, run, p + header, Z_DEFAULT_COMPRESSION, Z_NO_FLUSH, out);
      DeflateRun(z, tags, p + header, next, Z_NO_COMPRESSION, Z_NO_FLUSH, out);
      run = next;
    }
    p = next;
  }
  // Needed even when no bytes are left, because Z_FINISH closes the stream.
  DeflateRun(z, tags, run, tags.size(), Z_DEFAULT_COMPRESSION, Z_FINISH, out);
  out.resize(out.size() - z.avail_out);
}

// The flags announce which fields follow, and the fields have to come in the order used here. A
// blend other than kNone calls for the newer tag with its second flag byte. The bytes gather in a
// writer of their own, so a throw for depth 0 leaves out untouched.
void WritePlacement(Bytes& out, const Placement& p) {
  BitWriter w;
  const bool po3 = p.blend != Blend::kNone;
  const bool cx = p.alpha < 1;
  uint8_t flags = 0;
  if (p.clip_depth) flags |= 0x40;
  if (!p.name.empty()) flags |= 0x20;
  if (cx) flags |= 0x08;
  if (p.has_matrix) flags |= 0x04;
  if (p.character) flags |= 0x02;
  if (p.move) flags |= 0x01;
  w.U8(flags);
  if (po3) w.U8(0x02);
  if (p.depth == 0) throw Error("display object without a depth");
  w.U16(p.depth);
  if (p.character) w.U16(p.character);
  if (p.has_matrix) w.WriteMatrix(p.matrix);
  if (cx) w.AlphaTransform(p.alpha);
  if (!p.name.empty()) w.String(p.name);
  if (p.clip_depth) w.U16(p.clip_depth);
  if (po3) w.U8(static_cast<uint8_t>(p.blend));
  AppendTag(out, po3 ? kPlaceObject3 : kPlaceObject2, w.Take());
}

// Action records end with a zero byte; a block without one gets it.
Bytes EndedActions(Bytes actions) {
  if (actions.empty() || actions.back() != 0) actions.push_back(0);
  return actions;
}

void WriteControl(Bytes& out, const Control& c) {
  BitWriter w;
  switch (c.kind) {
    case Control::Kind::kPlace:
      WritePlacement(out, c.place);
      return;
    case Control::Kind::kRemove:
      w.U16(c.depth);
      AppendTag(out, kRemoveObject2, w.Take());
      return;
    case Control::Kind::kStartSound:
    case Control::Kind::kStopSound:
      w.U16(c.sound);
      // Starting and stopping share one tag and differ in this flag alone.
      w.U8(c.kind == Control::Kind::kStopSound ? 0x20 : 0x00);
      AppendTag(out, kStartSound, w.Take());
      return;
    case Control::Kind::kAction:
      AppendTag(out, kDoAction, EndedActions(c.actions));
      return;
  }
}

void NamedList(Bytes& out, uint16_t code,
               const std::vector<std::pair<CharacterId, std::string>>& list) {
  if (list.empty()) return;
  BitWriter w;
  w.U16(static_cast<int64_t>(list.size()));
  for (const auto& [id, name] : list) {
    w.U16(id);
    w.String(name);
  }
  AppendTag(out, code, w.Take());
}

// Lists what has to be defined before the frame is written. A placement with character 0 names
// none and is passed over; repeats stay in the list, and Emit skips them.
std::vector<CharacterId> ControlRefs(const Frame& frame) {
  std::vector<CharacterId> refs;
  for (const Control& c : frame.controls) {
    if (c.kind == Control::Kind::kPlace && c.place.character) refs.push_back(c.place.character);
    if (c.kind == Control::Kind::kStartSound || c.kind == Control::Kind::kStopSound) {
      refs.push_back(c.sound);
    }
  }
  return refs;
}

}  // namespace

// Each frame lives in its own allocation, so a reference handed out earlier, such as the one a
// FrameSink keeps, stays valid as frames are added.
Frame& Timeline::NewFrame() {
  if (m_frames.size() >= kMaxFrames) throw Error("too many frames");
  m_frames.push_back(std::make_unique<Frame>());
  return *m_frames.back();
}

// Definitions ---------------------------------------------------------------

std::vector<CharacterId> SpriteDefinition::Dependencies() const {
  std::vector<CharacterId> refs;
  for (size_t i = 0; i < timeline.FrameCount(); ++i) {
    auto more = ControlRefs(timeline.FrameAt(i));
    refs.insert(refs.end(), more.begin(), more.end());
  }
  return refs;
}

void SpriteDefinition::Write(Bytes& out, const Movie&) const {
  BitWriter w;
  w.U16(id);
  // An empty timeline is written as one empty frame, so that the count and the number of
  // kShowFrame tags agree.
  const size_t frames = std::max<size_t>(1, timeline.FrameCount());
  w.U16(static_cast<int64_t>(frames));
  Bytes body = w.Take();
  for (size_t i = 0; i < timeline.FrameCount(); ++i) {
    // Of a sprite's frames just the controls are written, which is why AddActions puts a sprite's
    // code among them.
    for (const Control& c : timeline.FrameAt(i).controls) WriteControl(body, c);
    AppendTag(body, kShowFrame, {});
  }
  if (timeline.FrameCount() == 0) AppendTag(body, kShowFrame, {});
  AppendTag(body, kEnd, {});
  AppendTag(out, kDefineSprite, body);
}

std::vector<CharacterId> ButtonDefinition::Dependencies() const {
  std::vector<CharacterId> refs;
  for (CharacterId c : {up, over, down, hit}) {
    if (c) refs.push_back(c);
  }
  return refs;
}

void ButtonDefinition::Write(Bytes& out, const Movie&) const {
  BitWriter w;
  w.U16(id);
  w.U8(0);   // not a menu
  w.U16(0);  // no actions
  const std::pair<CharacterId, uint32_t> states[] = {
      {up, 0x1}, {over, 0x2}, {down, 0x4}, {hit, 0x8}};
  // Each state that has a character gets a record and the next depth, and a zero byte ends the
  // list. With up 5 and hit 7, the records are state 1 at depth 1 and state 8 at depth 2.
  uint16_t depth = 1;
  for (const auto& [character, state] : states) {
    if (!character) continue;
    w.U8(state);
    w.U16(character);
    w.U16(depth++);
    w.WriteMatrix(Matrix{});
    w.U8(0);  // a colour transform without terms
  }
  w.U8(0);
  AppendTag(out, kDefineButton2, w.Take());
}

void SoundDefinition::Write(Bytes& out, const Movie&) const {
  BitWriter w;
  w.U16(id);
  // The four fields make up one byte, 4 + 2 + 1 + 1 bits, so their order matters and the sample
  // count starts on a whole byte.
  w.UB(static_cast<uint32_t>(format), 4);
  w.UB(static_cast<uint32_t>(rate), 2);
  w.UB(static_cast<uint32_t>(size), 1);
  w.UB(static_cast<uint32_t>(type), 1);
  w.U32(samples);
  w.Append(data);
  AppendTag(out, kDefineSound, w.Take());
}

void VideoDefinition::Write(Bytes& out, const Movie&) const {
  BitWriter w;
  w.U16(id);
  w.U16(0);  // frames arrive through a stream
  w.U16(width);
  w.U16(height);
  w.U8(0);
  w.U8(2);  // Sorenson H.263
  AppendTag(out, kDefineVideoStream, w.Take());
}

void RawDefinition::Write(Bytes& out, const Movie&) const {
  BitWriter w;
  w.U16(id);
  w.Append(body);
  AppendTag(out, code, w.Take());
}

// The movie -----------------------------------------------------------------

Movie::Movie() = default;
Movie::~Movie() = default;

void Movie::SetVersion(int32_t version) {
  // Shapes with line caps and the font format need 8; the header holds a byte.
  if (version < 8 || version > 64) throw Error("SWF version out of range");
  m_settings.version = version;
}

void Movie::SetFrameRate(double rate) {
  if (!std::isfinite(rate) || rate <= 0 || rate >= 256) throw Error("frame rate out of range");
  m_settings.frame_rate = rate;
}

void Movie::SetFrameSize(int32_t width, int32_t height) {
  // The bound is checked before the factor of 20, which keeps the product within 32 bits. A width
  // of 595 points becomes 11900 twips.
  if (width < 0 || height < 0 || width > kMaxFramePoints || height > kMaxFramePoints) {
    throw Error("frame size out of range");
  }
  m_settings.width_twips = width * 20;
  m_settings.height_twips = height * 20;
}

// Channels run from 0 to 1; 0.5 gives 127.5, which rounds to 128. A bad one throws before either
// setting changes.
void Movie::SetBackground(double red, double green, double blue) {
  auto channel = [](double v) {
    if (!std::isfinite(v) || v < 0 || v > 1) throw Error("background colour out of range");
    return static_cast<uint8_t>(std::lround(v * 255));
  };
  m_settings.background = Colour{channel(red), channel(green), channel(blue), 255};
  m_settings.has_background = true;
}

void Movie::SetTolerance(double twips) {
  if (!std::isfinite(twips) || twips < 0 || twips > kMaxTwips) {
    throw Error("curve tolerance out of range");
  }
  m_settings.tolerance = twips;
}

void Movie::SetJpegQuality(int32_t quality) {
  if (quality < 0 || quality > 100) throw Error("JPEG quality out of range");
  m_settings.jpeg_quality = quality;
}

void Movie::SetRasterCompression(int32_t mode) {
  if (mode < 0 || mode > 2) throw Error("raster compression out of range");
  m_settings.raster_compression = mode;
}

void Movie::EnableAs3() {
  if (m_has_as2) throw Error("ActionScript 3 asked for in a movie with ActionScript 2 code");
  m_settings.as3 = true;
}

// The counter is wider than an id, so the end of the range is noticed and does not wrap into ids
// in use. Binary data draws from the same numbers.
CharacterId Movie::NewId() {
  if (m_next_id > kMaxCharacterId) throw Error("too many characters in one movie");
  return static_cast<CharacterId>(m_next_id++);
}

Definition* Movie::Find(CharacterId id) const {
  auto it = m_definitions.find(id);
  return it == m_definitions.end() ? nullptr : it->second.get();
}

CharacterId Movie::AddShape(Bytes body, std::vector<CharacterId> refs) {
  auto shape = std::make_unique<RawDefinition>();
  shape->code = kDefineShape4;
  shape->body = std::move(body);
  shape->refs = std::move(refs);
  return Add(std::move(shape)).id;
}

// The first message is kept and later ones are dropped. An empty one is replaced, as an empty
// m_failure means that nothing failed.
void Movie::Fail(const std::string& message) {
  if (m_failure.empty()) m_failure = message.empty() ? "failure" : message;
}

void Movie::CheckCodeKind(bool as3) {
  if (as3 && m_has_as2) throw Error("ActionScript 3 code in a movie with ActionScript 2 code");
  if (!as3 && (m_has_as3_code || m_settings.as3)) {
    throw Error("ActionScript 2 code in an ActionScript 3 movie");
  }
}

// Symbols and binary data share one set of names, so a clash between the two throws as well. The
// insertion is both the test and the claim.
void Movie::ClaimName(const std::string& name) {
  if (name.empty()) throw Error("empty class name");
  if (name.find('\0') != std::string::npos) throw Error("name holds a zero byte");
  if (!m_symbol_names.insert(name).second) throw Error("class name bound twice: " + name);
}

namespace {
// Export writes ABC code, symbols and binary data for the movie's own frames, while a sprite
// writes just its controls, so in a sprite's frame they would be lost.
void RequireTopLevel(const Timeline& timeline, const char* what) {
  if (!timeline.TopLevel()) throw Error(std::string(what) + " belongs to the movie's own frames");
}
}  // namespace

void Movie::AddAbc(const Timeline& timeline, Frame& frame, Bytes code) {
  RequireTopLevel(timeline, "ActionScript 3 code");
  CheckCodeKind(true);
  m_has_as3_code = true;
  frame.abc.push_back(std::move(code));
}

// Kind 0 is code for the frame: in the movie's own frames it is kept apart, in a sprite it becomes
// a control. Kind 1 is initialisation code, which is written with a character id, so an empty
// sprite is made and exported under the name to carry it.
void Movie::AddActions(const Timeline& timeline, Frame& frame, Bytes actions, int32_t kind,
                       const std::string& name) {
  CheckCodeKind(false);
  if (kind == 0) {
    m_has_as2 = true;
    if (timeline.TopLevel()) {
      frame.actions.push_back(std::move(actions));
    } else {
      Control c;
      c.kind = Control::Kind::kAction;
      c.actions = std::move(actions);
      frame.controls.push_back(std::move(c));
    }
    return;
  }
  if (kind != 1) throw Error("unknown action kind");
  RequireTopLevel(timeline, "initialisation actions");
  if (name.empty()) throw Error("initialisation actions need a name");
  auto& clip = Add(std::make_unique<SpriteDefinition>());
  AddExport(clip.id, name);
  m_has_as2 = true;
  frame.init_actions.emplace_back(clip.id, std::move(actions));
}

void Movie::AddSymbol(const Timeline& timeline, Frame& frame, CharacterId id,
                      const std::string& name) {
  RequireTopLevel(timeline, "a symbol class");
  // Id 0 names no character, and Export passes over it too. Binary data has ids that Find does not
  // know, hence the second lookup.
  if (id != 0 && !Find(id) && !m_binary_ids.count(id))
    throw Error("symbol of an unknown character");
  ClaimName(name);
  frame.symbols.emplace_back(id, name);
}

void Movie::AddBinaryData(const Timeline& timeline, Frame& frame, Bytes data,
                          const std::string& name) {
  RequireTopLevel(timeline, "binary data");
  ClaimName(name);
  const CharacterId id = NewId();
  m_binary_ids.insert(id);
  frame.binary.emplace_back(id, std::move(data));
  frame.symbols.emplace_back(id, name);
}

void Movie::AddExport(CharacterId id, const std::string& name) {
  const Definition* def = Find(id);
  if (!def) throw Error("export of an unknown character");
  if (name.empty() || name.find('\0') != std::string::npos) throw Error("bad export name");
  if (!m_export_names.insert(name).second) throw Error("name exported twice: " + name);
  m_exports.push_back({id, name});
}

// Writes what a character needs before the character itself: for a sprite 3 placing a shape 2
// filled with bitmap 1, the order is 1, 2, 3. The set open holds the chain being followed, so
// meeting an id in it means a loop; one shared by two users is caught by emitted instead and
// written once.
void Movie::Emit(Bytes& out, CharacterId id, std::set<CharacterId>& emitted,
                 std::set<CharacterId>& open) const {
  if (emitted.count(id)) return;
  const Definition* def = Find(id);
  if (!def) throw Error("character " + std::to_string(id) + " is used but never defined");
  if (!open.insert(id).second) throw Error("character " + std::to_string(id) + " contains itself");
  if (open.size() > 1000) throw Error("definitions nest too deeply");
  for (CharacterId dep : def->Dependencies()) Emit(out, dep, emitted, open);
  open.erase(id);
  def->Write(out, *this);
  emitted.insert(id);
}

// Builds the tags uncompressed and packs them last. Within a frame the definitions come first,
// then exports, code and symbol classes, and the display list just before kShowFrame.
Bytes Movie::Export(bool compressed) const {
  if (!m_failure.empty()) throw Error(m_failure);
  Bytes tags;
  {
    BitWriter w;
    w.Rect(0, m_settings.width_twips, 0, m_settings.height_twips);
    w.Fixed8(m_settings.frame_rate);
    w.U16(static_cast<int64_t>(std::max<size_t>(1, m_main.FrameCount())));
    tags = w.Take();
  }
  const size_t first_tag = tags.size();
  {
    BitWriter w;
    const bool as3 = m_settings.as3 || m_has_as3_code;
    w.U32((as3 ? 0x08 : 0) | (m_settings.network ? 0x01 : 0));
    AppendTag(tags, kFileAttributes, w.Take());
  }
  if (m_settings.has_background) {
    BitWriter w;
    w.Rgb(m_settings.background);
    AppendTag(tags, kSetBackgroundColor, w.Take());
  }
  // Binary data has no Definition, so Emit would throw on its ids. Counting them as emitted leaves
  // them to the loop over frame.binary.
  std::set<CharacterId> emitted(m_binary_ids.begin(), m_binary_ids.end());
  std::set<CharacterId> open;
  const size_t frames = std::max<size_t>(1, m_main.FrameCount());
  const Frame empty;
  std::vector<bool> exported(m_exports.size());
  // Ids rise with the frame a definition was made in, so one pass suffices.
  auto next = m_definitions.begin();
  for (size_t k = 0; k < frames; ++k) {
    const Frame& frame = m_main.FrameCount() ? m_main.FrameAt(k) : empty;
    // A definition is written by its own frame at the latest, used or not. One that an earlier
    // frame refers to goes out there, and emitted keeps this loop from writing it again.
    for (; next != m_definitions.end() && next->second->frame <= k; ++next) {
      Emit(tags, next->first, emitted, open);
    }
    // What this frame's code, names and display list refer to comes first.
    for (const auto& [id, actions] : frame.init_actions) Emit(tags, id, emitted, open);
    for (const auto& [id, name] : frame.symbols) {
      if (id) Emit(tags, id, emitted, open);
    }
    for (CharacterId id : ControlRefs(frame)) Emit(tags, id, emitted, open);
    for (const auto& [id, data] : frame.binary) {
      BitWriter w;
      w.U16(id);
      w.U32(0);
      w.Append(data);
      AppendTag(tags, kDefineBinaryData, w.Take());
    }
    // A name is exported in the frame its character is first written in.
    std::vector<std::pair<CharacterId, std::string>> exports;
    // A name waits until its character has been written, and exported keeps it from being listed
    // again in later frames. This runs before the initialisation actions, whose sprites get their
    // names here.
    for (size_t i = 0; i < m_exports.size(); ++i) {
      if (!exported[i] && emitted.count(m_exports[i].id)) {
        exported[i] = true;
        exports.emplace_back(m_exports[i].id, m_exports[i].name);
      }
    }
    NamedList(tags, kExportAssets, exports);
    for (const auto& [id, actions] : frame.init_actions) {
      BitWriter w;
      w.U16(id);
      w.Append(EndedActions(actions));
      AppendTag(tags, kDoInitAction, w.Take());
    }
    for (const Bytes& code : frame.abc) {
      BitWriter w;
      w.U32(1);  // lazy initialisation
      w.String("");
      w.Append(code);
      AppendTag(tags, kDoABC, w.Take());
    }
    for (const Bytes& actions : frame.actions) AppendTag(tags, kDoAction, EndedActions(actions));
    // Comes after the ABC blocks, which define the classes that these names refer to.
    NamedList(tags, kSymbolClass, frame.symbols);
    for (const Control& c : frame.controls) WriteControl(tags, c);
    AppendTag(tags, kShowFrame, {});
  }
  AppendTag(tags, kEnd, {});

  // The size in the header counts the 8 bytes of prefix and the tags before compression, in both
  // forms. It goes out low byte first: 0x1234 becomes 34 12 00 00.
  const uint64_t total = tags.size() + 8;
  if (total > 0xFFFFFFFFull) throw Error("movie too large");
  Bytes out{static_cast<uint8_t>(compressed ? 'C' : 'F'), 'W', 'S',
            static_cast<uint8_t>(m_settings.version)};
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(total >> (8 * i)));
  if (!compressed) {
    out.insert(out.end(), tags.begin(), tags.end());
    return out;
  }
  PackTags(tags, first_tag, out);
  return out;
}

}  // namespace meetrix::swf
