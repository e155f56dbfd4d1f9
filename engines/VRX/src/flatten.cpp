// Flattening: settings, flattening ports (ports whose drawing is recorded,
// with the transparency the recording cannot keep flattened), their tile
// manager, display lists and display-list ports.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "graphics.h"
#include "meetrix/vrx/display_list_names.h"
#include "meetrix/vrx/display_list_procs.h"
#include "meetrix/vrx/flatten_names.h"
#include "meetrix/vrx/flatten_procs.h"

namespace vrx {
namespace {

namespace engine = meetrix::engine;

// The three class handles stay null until RegisterFlattening fills them. InstanceOf and
// NewInstance take them to tell one kind of container from another, so the constructors and
// accessors below depend on registration having succeeded first.
KLUClass g_settings_class = nullptr;
KLUClass g_manager_class = nullptr;
KLUClass g_list_class = nullptr;

// State behind a settings container. Most fields are only stored by a setter and handed back by
// the matching getter; values[0], through Resolution(), and max_image_size are the two that steer
// work here, setting the drawing resolution and the tile size.
struct FlatSettings {
  int32_t first = 0;
  float values[5] = {150, 150, 2, 800, 36};  // resolutions first
  int32_t last = 0;
  int32_t complex[3] = {0, 0, 0};
  int32_t level = 0;
  float text_value = 0;
  int32_t text[2] = {0, 0};
  int32_t planar_map = 0;
  int32_t max_image_size = 0;
  int32_t adaptive_threshold = 0;
  float min_stroke = 0;
  VRXFlattenerEvents events{};
  void* handler = nullptr;

  // The resolution flattened regions are drawn at.
  float Resolution() const { return values[0] > 0 ? values[0] : 150; }
};

// A recording paired with the height it was taken at; PlayIntoPort needs both, so they travel
// together. The shared_ptr keeps the recording alive for as long as the list exists, even if the
// port it came from is gone.
struct List {
  std::shared_ptr<engine::DisplayListSink> list;
  float height = 0;
};

// State of one walk over a page's tiles. current indexes tiles and may equal tiles.size(), which
// means the walk is over; tile functions must test for that before indexing.
struct Manager {
  Ref space;
  Ref settings;
  std::vector<VRXRect> tiles;
  size_t current = 0;
};

// Turns a container into its settings or throws, so callers never hold a null reference. The other
// accessors, ManagerOf, ListOf and NotesOf, follow the same pattern.
FlatSettings& Settings(KLUContainer container) {
  auto* s = InstanceOf<FlatSettings>(container, g_settings_class);
  if (!s) throw Failure("not flattening settings");
  return *s;
}

// Gives a checked reference to an out-parameter, throwing on null before anything is written
// through it. Creating functions use it first to null the result, so a later failure leaves the
// caller with null instead of a stale handle.
template <typename T>
T& Out(T* out) {
  if (!out) throw Failure("no out-parameter");
  return *out;
}

// Settings.

KLUError NewSettings(int32_t first, float f1, float f2, float f3, float f4, float f5, int32_t last,
                     KLUContainer* out) {
  Out(out) = nullptr;
  auto s = std::make_unique<FlatSettings>();
  s->first = first;
  const float values[5] = {f1, f2, f3, f4, f5};
  for (int i = 0; i < 5; ++i) {
    // Refuses NaN and both infinities. Zero and negative numbers pass, and Resolution() later
    // replaces such a first value with 150: an f1 of 0 or -72 gives 150, while 300 stays 300. On a
    // throw the unique_ptr frees the half-filled object.
    if (!std::isfinite(values[i])) throw Failure("a flattening setting is not a number");
    s->values[i] = values[i];
  }
  s->last = last;
  *out = NewInstance(g_settings_class, std::move(s), false);
  return nullptr;
}

KLUError SetUseComplexRegions(KLUContainer c, int32_t use, int32_t value, int32_t second) {
  FlatSettings& s = Settings(c);
  s.complex[0] = use;
  s.complex[1] = value;
  s.complex[2] = second;
  return nullptr;
}

KLUError SetFlatteningLevel(KLUContainer c, int32_t level) {
  Settings(c).level = level;
  return nullptr;
}

KLUError SetTextOptions(KLUContainer c, float value, int32_t a, int32_t b) {
  FlatSettings& s = Settings(c);
  s.text_value = value;
  s.text[0] = a;
  s.text[1] = b;
  return nullptr;
}

KLUError SetPlanarMapOptions(KLUContainer c, int32_t value) {
  Settings(c).planar_map = value;
  return nullptr;
}

KLUError SetMaxImageSize(KLUContainer c, int32_t value) {
  Settings(c).max_image_size = value;
  return nullptr;
}

// Passing null events clears every callback but still stores the handler pointer, since the two
// are set independently.
KLUError SetEventsHandler(KLUContainer c, const VRXFlattenerEvents* events, void* handler) {
  FlatSettings& s = Settings(c);
  // The record lives only for the call: it is copied.
  s.events = events ? *events : VRXFlattenerEvents{};
  s.handler = handler;
  return nullptr;
}

KLUError SetAdaptiveThreshold(KLUContainer c, int32_t value) {
  Settings(c).adaptive_threshold = value;
  return nullptr;
}

KLUError SetMinimumStrokePath(KLUContainer c, float value) {
  Settings(c).min_stroke = value;
  return nullptr;
}

KLUError GetUseComplexRegions(KLUContainer c, int32_t* use, int32_t* value, int32_t* second) {
  const FlatSettings& s = Settings(c);
  Out(use) = s.complex[0];
  Out(value) = s.complex[1];
  Out(second) = s.complex[2];
  return nullptr;
}

KLUError GetFlatteningLevel(KLUContainer c, int16_t* level) {
  Out(level) = static_cast<int16_t>(Settings(c).level);
  return nullptr;
}

KLUError GetTextOptions(KLUContainer c, float* value, int32_t* a, int32_t* b) {
  const FlatSettings& s = Settings(c);
  Out(value) = s.text_value;
  Out(a) = s.text[0];
  Out(b) = s.text[1];
  return nullptr;
}

KLUError GetPlanarMapOptions(KLUContainer c, int32_t* value) {
  Out(value) = Settings(c).planar_map;
  return nullptr;
}

KLUError GetMaxImageSize(KLUContainer c, int32_t* value) {
  Out(value) = Settings(c).max_image_size;
  return nullptr;
}

// Reports the callbacks as plain pointers in the record's field order, with the handler last. All
// eight out-parameters are required: a null one throws, and those before it have already been
// written by then.
KLUError GetEventsHandler(KLUContainer c, void** image, void** value, void** make,
                          void** value_make, void** paint, void** dictionary, void** last,
                          void** handler) {
  const FlatSettings& s = Settings(c);
  const VRXFlattenerEvents& e = s.events;
  Out(image) = reinterpret_cast<void*>(e.image);
  Out(value) = reinterpret_cast<void*>(e.value);
  Out(make) = reinterpret_cast<void*>(e.make);
  Out(value_make) = reinterpret_cast<void*>(e.value_make);
  Out(paint) = reinterpret_cast<void*>(e.paint);
  Out(dictionary) = reinterpret_cast<void*>(e.dictionary);
  Out(last) = reinterpret_cast<void*>(e.last);
  Out(handler) = s.handler;
  return nullptr;
}

KLUError GetAdaptiveThreshold(KLUContainer c, int32_t* value) {
  Out(value) = Settings(c).adaptive_threshold;
  return nullptr;
}

KLUError GetMinimumStrokePath(KLUContainer c, float* value) {
  Out(value) = Settings(c).min_stroke;
  return nullptr;
}

// Flattening ports.

KLUError NewFlatPort(KLUContainer space, KLUContainer settings, const float* area,
                     KLUContainer* out) {
  Out(out) = nullptr;
  // Without settings the port is drawn at 150, the same figure Resolution() falls back to, so
  // missing settings and a non-positive resolution behave alike.
  const float ppi = settings ? Settings(settings).Resolution() : 150.f;
  *out = MakeFlatteningPort(space, settings, area, ppi);
  return nullptr;
}

// The return value is the color space itself, leaving no room for an error, so any exception is
// caught here and turned into null. That is also why it can be registered by plain address,
// without the kSafe wrapper.
KLUContainer GetCompositeColorSpace(KLUContainer port) noexcept {
  try {
    return FlatteningPortSpace(port);
  } catch (...) {
    return nullptr;
  }
}

int32_t IsFlatteningPort(KLUContainer port) {
  return IsFlatteningPortContainer(port) ? 1 : 0;
}

const List& ListOf(KLUContainer container) {
  auto* list = InstanceOf<List>(container, g_list_class);
  // Checks the class and also that a recording is present, so callers may dereference list without
  // a test of their own.
  if (!list || !list->list) throw Failure("not a display list");
  return *list;
}

// The page (a display list, or a flattening port's recording) drawn through
// the port, flattening what the recording cannot keep; then the port's
// recording drawn into the target when that is another port. Without a page
// (the transcoder passes a null progress there) what was drawn into the port
// is the page.
KLUError ShowPageB(KLUContainer port, KLUContainer target, KLUContainer page) {
  if (!IsFlatteningPortContainer(port)) throw Failure("not a flattening port");
  // A page equal to the port counts as no page: its content is already in the port, and playing it
  // would feed a recording into itself.
  if (page && page != port) {
    float height = 0;
    // PortRecording gives null when the page is not a port with a recording; the page must then be
    // a display list, or ListOf throws. Either way source and height come from the same place.
    std::shared_ptr<engine::DisplayListSink> source = PortRecording(page, &height);
    if (!source) {
      const List& list = ListOf(page);
      source = list.list;
      height = list.height;
    }
    PlayIntoPort(port, *source, height);
  }
  // This has to follow the page step, because the port's recording includes the page only once it
  // has been played in. The port's own height is used here, not the page's.
  if (target && target != port) {
    float own_height = 0;
    const auto recording = PortRecording(port, &own_height);
    PlayIntoPort(target, *recording, own_height);
  }
  return nullptr;
}

KLUError GetPortSettings(KLUContainer port, KLUContainer* out) {
  Out(out) = nullptr;
  *out = FlatteningPortSettings(port);
  return nullptr;
}

// The tile manager: the page cut into tiles no larger than the settings'
// maximum image size (points; 0 or less, one tile).

Manager& ManagerOf(KLUContainer container) {
  auto* m = InstanceOf<Manager>(container, g_manager_class);
  if (!m) throw Failure("not a flattening port manager");
  return *m;
}

// Cuts the page once, at creation; changing the maximum image size in the settings afterwards does
// not recut it. The two unnamed integers are accepted and ignored.
KLUError NewManager(KLUContainer space, KLUContainer settings, int32_t, int32_t, float width,
                    float height, KLUContainer* out) {
  Out(out) = nullptr;
  // Written as !(width > 0) so that NaN is refused along with zero and negatives. Infinity would
  // pass that test, hence the isfinite checks.
  if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) {
    throw Failure("no page size");
  }
  auto m = std::make_unique<Manager>();
  m->space = Ref(space);
  m->settings = Ref(settings);
  float side = settings ? float(Settings(settings).max_image_size) : 0.f;
  // The longer page edge as the side makes one tile cover everything: a 612 by 792 page gets side
  // 792 and a single tile.
  if (!(side > 0)) side = std::max(width, height);
  // A hostile size must not make millions of tiles.
  side = std::max(side, std::max(width, height) / 64);
  // Tiles go row by row, and the last of each row and column is clipped to the page. For 612 by
  // 792 with side 300, x and y both start at 0, 300 and 600, giving nine tiles, the rightmost 12
  // wide and the bottom ones 192 high. A requested side of 1 is raised to 792 / 64 = 12.375, which
  // gives 50 columns by 64 rows.
  for (float y = 0; y < height; y += side) {
    for (float x = 0; x < width; x += side) {
      m->tiles.push_back(VRXRect{x, y, std::min(x + side, width), std::min(y + side, height)});
    }
  }
  *out = NewInstance(g_manager_class, std::move(m), false);
  return nullptr;
}

// The first tile is current from creation, so a caller uses it before the first call here. With
// nine tiles, eight calls report 1 and the ninth reports 0; further calls keep reporting 0, as the
// index stops at the end.
KLUError NextTile(KLUContainer manager, int32_t* more) {
  Manager& m = ManagerOf(manager);
  if (m.current < m.tiles.size()) ++m.current;
  Out(more) = m.current < m.tiles.size() ? 1 : 0;
  return nullptr;
}

KLUError GetCurrentTile(KLUContainer manager, VRXRect* tile) {
  const Manager& m = ManagerOf(manager);
  if (m.current >= m.tiles.size()) throw Failure("no tile left");
  Out(tile) = m.tiles[m.current];
  return nullptr;
}

KLUError GetNumberOfTiles(KLUContainer manager, int32_t* count) {
  Out(count) = static_cast<int32_t>(ManagerOf(manager).tiles.size());
  return nullptr;
}

// Makes a new port covering the current tile without advancing, so calling it twice gives two
// ports for the same tile. The resolution is read from the settings at each call.
KLUError GetTilePort(KLUContainer manager, KLUContainer* port) {
  Out(port) = nullptr;
  const Manager& m = ManagerOf(manager);
  if (m.current >= m.tiles.size()) throw Failure("no tile left");
  const VRXRect& t = m.tiles[m.current];
  const float area[4] = {t.left, t.top, t.right, t.bottom};
  const float ppi = m.settings.Get() ? Settings(m.settings.Get()).Resolution() : 150.f;
  *port = MakeFlatteningPort(m.space.Get(), m.settings.Get(), area, ppi);
  return nullptr;
}

KLUError GetManagerSettings(KLUContainer manager, KLUContainer* out) {
  Out(out) = ManagerOf(manager).settings.Get();
  return nullptr;
}

// Display lists: a flattening port's recording, played into any port.

KLUError PlayDisplayList(KLUContainer list, KLUContainer port) {
  const List& l = ListOf(list);
  PlayIntoPort(port, *l.list, l.height);
  return nullptr;
}

int32_t IsDisplayListPort(KLUContainer port) {
  return IsFlatteningPortContainer(port) ? 1 : 0;
}

// Wraps a port's recording in a list container that PlayDisplayList can play later. Ports from
// NewFlatPort and NewListPort go through the same PortRecording call; a container without a
// recording is refused before any list instance is made.
KLUError GetDisplayList(KLUContainer port, KLUContainer* out) {
  Out(out) = nullptr;
  auto list = std::make_unique<List>();
  list->list = PortRecording(port, &list->height);
  if (!list->list) throw Failure("not a display-list port");
  *out = NewInstance(g_list_class, std::move(list), false);
  return nullptr;
}

KLUError IsComplexityRun(KLUContainer manager, int32_t* complexity) {
  // Called for its check alone: a container that is not a manager throws before the output is
  // touched.
  ManagerOf(manager);
  *OutParam(complexity) = 0;
  return nullptr;
}

// Display-list ports: flattening ports over device RGB without settings.

constexpr size_t kMaxCommentBytes = size_t{1} << 16;
// Together with the byte limit this bounds the comment text one port can hold to 4096 times 64
// KiB, or 256 MiB.
constexpr size_t kMaxComments = 4096;

ListPortNotes& NotesOf(KLUContainer port) {
  ListPortNotes* notes = PortListNotes(port);
  if (!notes) throw Failure("not a display-list port");
  return *notes;
}

// Builds on the same MakeFlatteningPort as NewFlatPort, then stores the options in the port's
// notes, where GetOptions finds them. The caller's handle is set last, once the port is complete.
KLUError NewListPort(KLUContainer* out, const float* area, uint32_t options) {
  *OutParam(out) = nullptr;
  const KLUContainer port = MakeFlatteningPort(DeviceRGBSpace(), nullptr, area, 150.f);
  PortListNotes(port)->options = options;
  *out = port;
  return nullptr;
}

KLUError PlayListPort(KLUContainer port, KLUContainer target) {
  float height = 0;
  const auto recording = PortRecording(port, &height);
  if (!recording) throw Failure("not a display-list port");
  PlayIntoPort(target, *recording, height);
  return nullptr;
}

KLUError AddComment(KLUContainer port, const char* text) {
  ListPortNotes& notes = NotesOf(port);
  if (!text) throw Failure("no comment");
  // Scanning stops one byte past the limit, which is enough to tell a text of exactly 65536 bytes,
  // accepted, from a longer one, without reading on through an unterminated or huge string.
  const size_t length = strnlen(text, kMaxCommentBytes + 1);
  if (length > kMaxCommentBytes) throw Failure("comment too long");
  if (notes.comments.size() >= kMaxComments) throw Failure("too many comments");
  notes.comments.emplace_back(text, length);
  return nullptr;
}

KLUError GetOptions(KLUContainer port, uint32_t* options) {
  *OutParam(options) = NotesOf(port).options;
  return nullptr;
}

}  // namespace

// Registers the three container classes first, since the procedures need their handles, then
// publishes the procedure tables. Each chain stops at its first failure and the result is false,
// with later steps not attempted.
bool RegisterFlattening(meetrix::engines::Registrar& registrar) {
  const KLUClassDesc settings_desc{sizeof(KLUClassDesc), "VRX.FlatSettings", nullptr, 0, nullptr};
  const KLUClassDesc manager_desc{sizeof(KLUClassDesc), "VRX.FlatteningPortManager", nullptr, 0,
                                  nullptr};
  const KLUClassDesc list_desc{sizeof(KLUClassDesc), "VRX.DisplayList", nullptr, 0, nullptr};
  const KLUContainerProcs& containers = Base().containers;
  if (containers.RegisterInterface(&g_settings_class, &settings_desc) ||
      containers.RegisterInterface(&g_manager_class, &manager_desc) ||
      containers.RegisterInterface(&g_list_class, &list_desc)) {
    return false;
  }
  // Entries are matched to the struct by position alone. SetPlanarMapOptions, SetMaxImageSize and
  // SetAdaptiveThreshold share one signature, so swapping them would compile and quietly route
  // calls to the wrong field.
  VRXFlatSettingsProcs settings{
      kSafe<NewSettings>,          kSafe<SetUseComplexRegions>, kSafe<SetFlatteningLevel>,
      kSafe<SetTextOptions>,       kSafe<SetPlanarMapOptions>,  kSafe<SetMaxImageSize>,
      kSafe<SetEventsHandler>,     kSafe<SetAdaptiveThreshold>, kSafe<SetMinimumStrokePath>,
      kSafe<GetUseComplexRegions>, kSafe<GetFlatteningLevel>,   kSafe<GetTextOptions>,
      kSafe<GetPlanarMapOptions>,  kSafe<GetMaxImageSize>,      kSafe<GetEventsHandler>,
      kSafe<GetAdaptiveThreshold>, kSafe<GetMinimumStrokePath>};
  VRXFlatteningPortProcs port{
      kSafe<NewFlatPort>,    &GetCompositeColorSpace, &IsFlatteningPort, kSafe<ShowPageB>, nullptr,
      kSafe<GetPortSettings>};
  VRXFlatteningPortManagerProcs manager{kSafe<NewManager>,        kSafe<IsComplexityRun>,
                                        kSafe<NextTile>,          kSafe<GetCurrentTile>,
                                        kSafe<GetNumberOfTiles>,  kSafe<GetTilePort>,
                                        kSafe<GetManagerSettings>};
  const VRXDisplayListPortProcs list_port{kSafe<NewListPort>,    &IsDisplayListPort,
                                          kSafe<GetDisplayList>, kSafe<PlayListPort>,
                                          kSafe<AddComment>,     kSafe<GetOptions>};
  using namespace vrx_names;
  return registrar.Register<kFlatSettings>(settings) && registrar.Register<kFlatteningPort>(port) &&
         registrar.Register<kFlatteningPortManager>(manager) &&
         registrar.Register<kDisplayList>(VRXDisplayListProcs{kSafe<PlayDisplayList>}) &&
         registrar.Register<kDisplayListPort>(list_port) && RegisterDataSources(registrar) &&
         RegisterDevicePaths(registrar);
}

}  // namespace vrx

namespace vrx {

// Lets code outside this namespace ask about the class without risking the exception ListOf throws
// for other containers.
bool IsDisplayListContainer(KLUContainer container) {
  return InstanceOf<List>(container, g_list_class) != nullptr;
}

// Does the same work as PlayDisplayList for callers inside the engine, but a wrong container
// reaches them as a thrown Failure instead of a KLUError.
void PlayDisplayListInto(KLUContainer port, KLUContainer list) {
  const List& l = ListOf(list);
  PlayIntoPort(port, *l.list, l.height);
}

}  // namespace vrx
