// Image lists, layers, changed areas and virtual images. A virtual image is
// a program's producer: the library asks it for the tile images it needs
// (callback A) and learns its colour space (B), prototype image (C) and
// whether its tiles may be kept (D) when it is registered. The program
// object lives until the producer and every tile made from it are gone, and
// is then freed through its release callback, once.

#include "image_ext.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "colour_internal.h"
#include "graphics.h"
#include "meetrix/vrx/image_ext_names.h"
#include "meetrix/vrx/image_ext_procs.h"

namespace vrx {
namespace {

// One handle for each kind of container, filled by RegisterImageExtras. The lookups below tell the
// kinds apart by them, so a list passed as a layer is refused.
KLUClass g_list_class = nullptr;
KLUClass g_area_class = nullptr;
KLUClass g_layer_class = nullptr;
KLUClass g_producer_class = nullptr;
KLUClass g_tile_class = nullptr;
KLUClass g_iterator_class = nullptr;

// Right and bottom lie outside the rectangle. One whose edges are equal or crossed is empty.
struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return right <= left || bottom <= top; }
  // Equal rectangles contain each other, so adding the same changed rectangle twice leaves one.
  bool Contains(const Rect& o) const {
    return o.left >= left && o.top >= top && o.right <= right && o.bottom <= bottom;
  }
  // Grows to the box around both, which may cover space that neither had.
  void Unite(const Rect& o) {
    left = std::min(left, o.left);
    top = std::min(top, o.top);
    right = std::max(right, o.right);
    bottom = std::max(bottom, o.bottom);
  }
};

// Reads left, top, right, bottom, the order Put writes them in. Callers check for null first.
Rect RectOf(const int32_t* r) {
  return {r[0], r[1], r[2], r[3]};
}

void Put(const Rect& r, int32_t* out) {
  out[0] = r.left;
  out[1] = r.top;
  out[2] = r.right;
  out[3] = r.bottom;
}

// The cast cannot check anything, so `cls` must be the handle under which instances of T are made.
// Callers test the result for null.
template <typename T>
T* Of(KLUContainer container, KLUClass cls) {
  return static_cast<T*>(colour::InstanceOf(container, cls));
}

// Asked of the signature first: anything else never reaches the image code.
bool IsImage(KLUContainer container) {
  // Also screens out null, so callers may pass whatever a callback answered.
  const char* signature = container ? Base().containers.GetSignature(container) : nullptr;
  ImagePixels pixels;
  return signature && std::strcmp(signature, "VRX.Image") == 0 && ImagePixelsOf(container, &pixels);
}

// Gives back an error a program callback answered that we do not pass on.
void Drop(KLUError error) {
  if (error) Base().errors.Release(error);
}

// Takes the reference a callback handed over: the library becomes an owner
// of the container. Null stays an empty Ref.
Ref Adopt(KLUContainer handed) {
  return handed ? Ref(handed) : Ref();
}

// Image lists.

struct ImageList {
  // Each entry holds a reference, so an image stays alive as long as a list contains it.
  std::vector<Ref> images;
};

// The capacity is a hint and no limit: AddImage goes on past it.
KLUError NewImageList(KLUContainer* out, int32_t capacity) {
  if (!out) return Error("no out-parameter");
  *out = nullptr;
  if (capacity < 0) return Error("negative capacity");
  auto list = std::make_unique<ImageList>();
  // Reserving at most 64 entries keeps a huge capacity from claiming memory before any image is
  // added.
  list->images.reserve(size_t(std::min(capacity, 64)));
  *out = NewInstance(g_list_class, std::move(list), true);
  return nullptr;
}

// Appends without looking for duplicates, so an image added twice is counted twice. Entries are
// never removed, so an index keeps its meaning.
KLUError AddImage(KLUContainer container, KLUContainer image) {
  ImageList* list = Of<ImageList>(container, g_list_class);
  if (!list) return Error("not an image list");
  if (!IsImage(image)) return Error("not an image");
  list->images.emplace_back(image);
  return nullptr;
}

int32_t NumImages(KLUContainer container) {
  const ImageList* list = Of<ImageList>(container, g_list_class);
  return list ? int32_t(list->images.size()) : 0;
}

// Lends the image without adding a reference: the caller must not release it, and needs its own
// reference to keep it beyond the list.
KLUError NthImage(KLUContainer container, int32_t index, KLUContainer* out) {
  const ImageList* list = Of<ImageList>(container, g_list_class);
  if (!list || !out) return Error("not an image list");
  *out = nullptr;
  if (index < 0 || size_t(index) >= list->images.size()) return Error("index out of range");
  *out = list->images[size_t(index)].Get();
  return nullptr;
}

// Changed areas: rectangles of device space, none inside another; past the
// limit the area keeps their union.

struct ChangedArea {
  // AddDeviceRect keeps two rules here: no stored rectangle is empty, and no more than `limit`
  // remain after a call.
  std::vector<Rect> rects;
  size_t limit = 0;
};

KLUError NewChangedArea(KLUContainer* out, int32_t limit) {
  if (!out) return Error("no out-parameter");
  *out = nullptr;
  // Merging leaves one rectangle, so a limit below one could never be met.
  if (limit < 1) return Error("a changed area keeps at least one rectangle");
  auto area = std::make_unique<ChangedArea>();
  area->limit = size_t(limit);
  *out = NewInstance(g_area_class, std::move(area), true);
  return nullptr;
}

// Rectangles that only overlap are kept side by side; only full containment removes one.
KLUError AddDeviceRect(KLUContainer container, const int32_t* rect) {
  ChangedArea* area = Of<ChangedArea>(container, g_area_class);
  if (!area) return Error("not a changed area");
  if (!rect) return Error("no rectangle");
  const Rect added = RectOf(rect);
  // An empty rectangle changes nothing and counts as success.
  if (added.Empty()) return nullptr;
  for (const Rect& r : area->rects) {
    if (r.Contains(added)) return nullptr;
  }
  // Drops what the new rectangle covers before it is stored; afterwards it would contain and erase
  // itself.
  std::erase_if(area->rects, [&](const Rect& r) { return added.Contains(r); });
  area->rects.push_back(added);
  // The list may exceed the limit by one until here. With a limit of 2, adding (2,0,3,1) to
  // (0,0,1,1) and (5,5,6,6) leaves the single rectangle (0,0,6,6).
  if (area->rects.size() > area->limit) {
    Rect all = area->rects.front();
    for (const Rect& r : area->rects) all.Unite(r);
    area->rects.assign(1, all);
  }
  return nullptr;
}

// The limit stays, so the area can be filled again.
KLUError EraseAll(KLUContainer container) {
  ChangedArea* area = Of<ChangedArea>(container, g_area_class);
  if (!area) return Error("not a changed area");
  area->rects.clear();
  return nullptr;
}

int32_t NumDeviceRects(KLUContainer container) {
  const ChangedArea* area = Of<ChangedArea>(container, g_area_class);
  return area ? int32_t(area->rects.size()) : 0;
}

// Indices hold only until the next AddDeviceRect, which may remove or merge rectangles.
KLUError NthDeviceRect(KLUContainer container, int32_t index, int32_t* rect) {
  const ChangedArea* area = Of<ChangedArea>(container, g_area_class);
  if (!area || !rect) return Error("not a changed area");
  if (index < 0 || size_t(index) >= area->rects.size()) return Error("index out of range");
  Put(area->rects[size_t(index)], rect);
  return nullptr;
}

// Layers.

struct Layer {
  // NewLayer requires only the image; the other three may be empty.
  Ref image, alpha, list, area;
};

// One template serves all four getters, with the field chosen at compile time. The part is lent
// without a reference, and an absent one is success with null.
template <Ref Layer::*Part>
KLUError LayerPart(KLUContainer container, KLUContainer* out) {
  const Layer* layer = Of<Layer>(container, g_layer_class);
  if (!layer || !out) return Error("not a layer");
  *out = (layer->*Part).Get();
  return nullptr;
}

// Virtual images.

// The program object of a producer or iterator; freed when the last holder
// goes.
struct Client {
  // Takes over the object without calling it. Holders share a Client through shared_ptr and never
  // copy it, so the release procedure runs once, after the last of them goes.
  Client(void* object_, VRXClientReleaseProc release_) : object(object_), release(release_) {}
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client() {
    if (release) release(object);
  }
  void* object;
  VRXClientReleaseProc release;
};

// Tiles share the client but do not point back at the producer, so keeping them in its own map
// makes no ownership cycle.
struct Producer {
  std::shared_ptr<Client> client;
  VRXProducerTileProc make_tile = nullptr;
  Ref space, prototype;
  // The prototype's layout. Its bounds are those of the whole virtual image, and its base stays
  // good because `prototype` is held.
  ImagePixels format;
  bool keep_tiles = false;
  std::recursive_mutex lock;  // a producer may ask for tiles while making one
  // Keyed by the exact corner asked for, not by a grid: (0, 0) and (1, 0) are separate tiles.
  // Stays empty unless `keep_tiles` is set.
  std::map<std::pair<int32_t, int32_t>, Ref> tiles;
};

// Holding the client lets a tile outlive its producer without the program object being freed under
// it.
struct Tile {
  std::shared_ptr<Client> client;  // null for a tile no producer made
  Ref image;
  ImagePixels pixels;
};

// `current` keeps the last tile alive, because IteratorGetTile lends it out without a reference.
struct Iterator {
  std::shared_ptr<Client> client;
  VRXIteratorTileProc next = nullptr;
  std::recursive_mutex lock;
  Ref current;
};

// If the Client cannot be allocated, no destructor will ever run for the object, so it is released
// here before the exception goes on.
std::shared_ptr<Client> Own(void* object, VRXClientReleaseProc release) {
  try {
    return std::make_shared<Client>(object, release);
  } catch (...) {
    if (release) release(object);
    throw;
  }
}

// The release procedure serves as a key: only a caller naming the one the object was registered
// with gets the object back. A null key never matches.
void* ClientIf(const std::shared_ptr<Client>& client, VRXClientReleaseProc release) {
  return client && release && client->release == release ? client->object : nullptr;
}

// Asks for the space, then the prototype, then the flag, and gives up with null at the first
// error. The errors themselves are dropped, as this procedure can answer only a container.
KLUContainer NewVirtualImageProducer(void* object, VRXProducerTileProc a,
                                     VRXProducerContainerProc b, VRXProducerContainerProc c,
                                     VRXClientReleaseProc release, VRXProducerFlagProc d) {
  // From here on the program object is ours: every way out frees it once.
  std::shared_ptr<Client> client = Own(object, release);
  // The tile and prototype callbacks are required. Without the space callback the producer has no
  // space, and without the flag callback tiles are not kept.
  if (!a || !c) return nullptr;
  auto producer = std::make_unique<Producer>();
  producer->client = client;
  producer->make_tile = a;
  KLUContainer handed = nullptr;
  if (b) {
    if (KLUError error = b(object, &handed)) return Drop(error), nullptr;
    producer->space = Adopt(handed);
    // Tested after the space is held, so leaving here drops that hold. Null is accepted as no
    // space.
    if (handed && !colour::SpaceOf(handed)) return nullptr;
  }
  handed = nullptr;
  if (KLUError error = c(object, &handed)) return Drop(error), nullptr;
  producer->prototype = Adopt(handed);
  // Null fails IsImage as well, so a producer always has a prototype.
  if (!IsImage(handed) || !ImagePixelsOf(handed, &producer->format)) return nullptr;
  const Rect bounds = RectOf(producer->format.bounds);
  // With empty bounds no corner could pass the range test in NewVirtualImageTile.
  if (bounds.Empty()) return nullptr;
  uint32_t keep = 0;
  if (d) {
    if (KLUError error = d(object, &keep)) return Drop(error), nullptr;
  }
  producer->keep_tiles = keep != 0;
  return NewInstance(g_producer_class, std::move(producer), true);
}

// `client` may be null for a tile of a plain image. A null or foreign `image` answers null, which
// also covers a producer that reported success without an image.
KLUContainer NewTile(std::shared_ptr<Client> client, KLUContainer image) {
  auto tile = std::make_unique<Tile>();
  tile->client = std::move(client);
  tile->image = Ref(image);
  if (!IsImage(image) || !ImagePixelsOf(image, &tile->pixels)) return nullptr;
  return NewInstance(g_tile_class, std::move(tile), true);
}

// The tile at (x, y) of a producer; any other container gives a tile of
// that image at its own place.
KLUContainer NewVirtualImageTile(KLUContainer container, int32_t x, int32_t y) {
  Producer* producer = Of<Producer>(container, g_producer_class);
  if (!producer) return IsImage(container) ? NewTile(nullptr, container) : nullptr;
  const Rect bounds = RectOf(producer->format.bounds);
  // The corner has to lie inside the virtual image; its right and bottom edges are already
  // outside.
  if (x < bounds.left || y < bounds.top || x >= bounds.right || y >= bounds.bottom) {
    return nullptr;
  }
  // Held while the producer's callback runs, so two threads asking for the same corner do not both
  // make it. The callback may re-enter on its own thread, but other threads wait until it is done.
  std::lock_guard lock(producer->lock);
  // A kept tile is given out with a further reference for the caller, and the callback is not
  // asked again.
  if (auto it = producer->tiles.find({x, y}); it != producer->tiles.end()) {
    return it->second.Share();
  }
  // Cut off at the right and bottom edges, so border tiles may be smaller. The sums use 64 bits
  // because x or y near the top of int32_t would overflow.
  const Rect wanted{x, y,
                    int32_t(std::min<int64_t>(int64_t{x} + kVRXVirtualTileSize, bounds.right)),
                    int32_t(std::min<int64_t>(int64_t{y} + kVRXVirtualTileSize, bounds.bottom))};
  KLUContainer image = nullptr, iterator = nullptr;
  uint32_t flags = 0;
  KLUError error = producer->make_tile(producer->client->object, &image, wanted.left, wanted.top,
                                       wanted.right, wanted.bottom, &iterator, 0, &flags);
  // Taken before the error is looked at, so containers handed over along with an error are held
  // too. The iterator is not used further.
  const Ref own_image = Adopt(image), own_iterator = Adopt(iterator);
  if (error) return Drop(error), nullptr;
  // The tile reports the bounds of the image it was given, which are not compared with the
  // rectangle asked for.
  KLUContainer tile = NewTile(producer->client, own_image.Get());
  // The map takes its own reference next to the caller's. If a nested call already stored this
  // corner, emplace leaves that entry in place.
  if (tile && producer->keep_tiles) producer->tiles.emplace(std::make_pair(x, y), Ref(tile));
  return tile;
}

// Owns the object in the same way as a producer: a null `next` still frees it, through the Client.
KLUContainer NewVirtualImageIterator(void* object, VRXIteratorTileProc next,
                                     VRXClientReleaseProc release) {
  std::shared_ptr<Client> client = Own(object, release);
  if (!next) return nullptr;
  auto iterator = std::make_unique<Iterator>();
  iterator->client = std::move(client);
  iterator->next = next;
  return NewInstance(g_iterator_class, std::move(iterator), true);
}

// Guards for the registrations: out of memory or any failure frees the
// program object (its Client went with the unwinding) and answers null.
template <auto Fn>
struct NullOnFailure;
template <typename... A, KLUContainer (*Fn)(A...)>
struct NullOnFailure<Fn> {
  // No exception may leave through a procedure pointer the program calls. These procedures return
  // a container and no error, so null is their way to fail.
  static KLUContainer Call(A... args) noexcept {
    try {
      return Fn(args...);
    } catch (...) {
      return nullptr;
    }
  }
};

// The tile is lent, and stays good only until the next successful call replaces `current`.
KLUError IteratorGetTile(KLUContainer container, KLUContainer* out) {
  Iterator* iterator = Of<Iterator>(container, g_iterator_class);
  if (!iterator || !out) return Error("not a virtual-image iterator");
  *out = nullptr;
  std::lock_guard lock(iterator->lock);
  KLUContainer handed = nullptr;
  // The program's error goes on to the caller, where the producer's path drops it. `current` keeps
  // the earlier tile.
  if (KLUError error = iterator->next(iterator->client->object, &handed)) {
    Ref dropped = Adopt(handed);
    return error;
  }
  Ref tile = Adopt(handed);
  // Null is let through and becomes the current tile, with success and null as the answer.
  // Anything else must be a tile from NewTile, because IteratorGetTileImage reads it as one.
  if (tile.Get() && !Of<Tile>(tile.Get(), g_tile_class)) {
    return Error("the iterator answered something that is not a tile");
  }
  iterator->current = std::move(tile);
  *out = iterator->current.Get();
  return nullptr;
}

// Refers to the tile last fetched and does not advance. The image is lent without a reference, and
// is null when there is no current tile.
KLUError IteratorGetTileImage(KLUContainer container, KLUContainer* out) {
  Iterator* iterator = Of<Iterator>(container, g_iterator_class);
  if (!iterator || !out) return Error("not a virtual-image iterator");
  std::lock_guard lock(iterator->lock);
  const Tile* tile = Of<Tile>(iterator->current.Get(), g_tile_class);
  *out = tile ? tile->image.Get() : nullptr;
  return nullptr;
}

// Also null for a tile made from a plain image, since no program object stands behind it.
void* TileProducer(KLUContainer container, VRXClientReleaseProc release) {
  const Tile* tile = Of<Tile>(container, g_tile_class);
  return tile ? ClientIf(tile->client, release) : nullptr;
}

// An address inside the tile image's buffer, good while the tile is held.
KLUError TileBuffer(KLUContainer container, void** base) {
  const Tile* tile = Of<Tile>(container, g_tile_class);
  if (!tile || !base) return Error("not a virtual-image tile");
  *base = tile->pixels.base;
  return nullptr;
}

// Copies the bounds recorded when the tile was made.
KLUError TileBounds(KLUContainer container, int32_t* rect) {
  const Tile* tile = Of<Tile>(container, g_tile_class);
  if (!tile || !rect) return Error("not a virtual-image tile");
  std::copy(tile->pixels.bounds, tile->pixels.bounds + 4, rect);
  return nullptr;
}

int32_t TileByteWidth(KLUContainer container) {
  const Tile* tile = Of<Tile>(container, g_tile_class);
  return tile ? tile->pixels.byte_width : 0;
}

// A producer answers the tile set for its prototype.
void* ProducerProducer(KLUContainer container, VRXClientReleaseProc release) {
  const Producer* producer = Of<Producer>(container, g_producer_class);
  return producer ? ClientIf(producer->client, release) : nullptr;
}

// Lends the prototype's pixels, not those of any tile.
KLUError ProducerBuffer(KLUContainer container, void** base) {
  const Producer* producer = Of<Producer>(container, g_producer_class);
  if (!producer || !base) return Error("not a virtual-image producer");
  *base = producer->format.base;
  return nullptr;
}

// The same bounds that decide which corners NewVirtualImageTile accepts.
KLUError ProducerBounds(KLUContainer container, int32_t* rect) {
  const Producer* producer = Of<Producer>(container, g_producer_class);
  if (!producer || !rect) return Error("not a virtual-image producer");
  std::copy(producer->format.bounds, producer->format.bounds + 4, rect);
  return nullptr;
}

int32_t ProducerByteWidth(KLUContainer container) {
  const Producer* producer = Of<Producer>(container, g_producer_class);
  return producer ? producer->format.byte_width : 0;
}

// Turns the library's convention round: null, meaning no error, becomes true. Classes without
// methods pass an empty list.
bool RegisterClass(KLUClass* out, const char* signature,
                   const std::vector<KLUMethodDesc>& methods = {}) {
  const KLUClassDesc desc{sizeof(KLUClassDesc), signature, methods.data(), methods.size(), nullptr};
  return !Base().containers.RegisterInterface(out, &desc);
}

// Pairs the names of a method set with the entries of `procs`. Tiles and producers are registered
// with the same set, so the same method names work on both.
template <const KLUMethodSetNames& Names, typename Procs>
std::vector<KLUMethodDesc> Methods(const Procs& procs) {
  std::vector<KLUMethodDesc> methods;
  AppendMethodSet<Names>(methods, procs);
  return methods;
}

}  // namespace

// Every part is checked before anything is allocated. Only `image` is required. Running out of
// memory is caught right here and answered as an error.
KLUError NewLayer(KLUContainer* out, KLUContainer image, KLUContainer alpha,
                  KLUContainer image_list, KLUContainer changed_area) {
  if (!out) return Error("no out-parameter");
  *out = nullptr;
  if (!IsImage(image) || (alpha && !IsImage(alpha))) return Error("not an image");
  if (image_list && !Of<ImageList>(image_list, g_list_class)) return Error("not an image list");
  if (changed_area && !Of<ChangedArea>(changed_area, g_area_class)) {
    return Error("not a changed area");
  }
  try {
    auto layer = std::make_unique<Layer>();
    layer->image = Ref(image);
    layer->alpha = Adopt(alpha);
    layer->list = Adopt(image_list);
    layer->area = Adopt(changed_area);
    *out = NewInstance(g_layer_class, std::move(layer), true);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
  return nullptr;
}

bool RegisterImageExtras(meetrix::engines::Registrar& registrar) {
  const VRXVirtualImageTileProcs tile{&TileProducer, kSafe<TileBuffer>, kSafe<TileBounds>,
                                      &TileByteWidth};
  const VRXVirtualImageTileProcs producer{&ProducerProducer, kSafe<ProducerBuffer>,
                                          kSafe<ProducerBounds>, &ProducerByteWidth};
  const VRXVirtualImageIteratorProcs iterator{kSafe<IteratorGetTile>, kSafe<IteratorGetTileImage>};
  using vrx_names::kVirtualImageIterator, vrx_names::kVirtualImageTile;
  // Classes come before the tables, since the constructors in those tables need the handles. The
  // first failure ends the registration and leaves earlier classes registered.
  if (!RegisterClass(&g_list_class, "VRX.ImageList") ||
      !RegisterClass(&g_area_class, "VRX.ChangedArea") ||
      !RegisterClass(&g_layer_class, "VRX.Layer") ||
      !RegisterClass(&g_tile_class, "VRX.VirtualImageTile", Methods<kVirtualImageTile>(tile)) ||
      !RegisterClass(&g_producer_class, "VRX.VirtualImageProducer",
                     Methods<kVirtualImageTile>(producer)) ||
      !RegisterClass(&g_iterator_class, "VRX.VirtualImageIterator",
                     Methods<kVirtualImageIterator>(iterator))) {
    return false;
  }
  const VRXNewImageListProcs new_list{kSafe<NewImageList>};
  const VRXImageListProcs list{kSafe<AddImage>, &NumImages, &NthImage};
  // Filled by position: image, list, alpha, area. That is not the order of the fields in Layer, so
  // the two must not be matched up by eye.
  const VRXLayerProcs layer{&LayerPart<&Layer::image>, &LayerPart<&Layer::list>,
                            &LayerPart<&Layer::alpha>, &LayerPart<&Layer::area>};
  const VRXNewChangedAreaProcs new_area{kSafe<NewChangedArea>};
  const VRXChangedAreaProcs area{kSafe<AddDeviceRect>, &EraseAll, &NumDeviceRects, &NthDeviceRect};
  // Also by position: iterator, tile, producer. Each goes through the guard because each can
  // throw, on allocation if nothing else.
  const VRXNewVirtualImageProcs new_virtual{&NullOnFailure<&NewVirtualImageIterator>::Call,
                                            &NullOnFailure<&NewVirtualImageTile>::Call,
                                            &NullOnFailure<&NewVirtualImageProducer>::Call};
  return registrar.Register<vrx_names::kNewImageList>(new_list) &&
         registrar.Register<vrx_names::kImageList>(list) &&
         registrar.Register<vrx_names::kLayer>(layer) &&
         registrar.Register<vrx_names::kNewChangedArea>(new_area) &&
         registrar.Register<vrx_names::kChangedArea>(area) &&
         registrar.Register<vrx_names::kNewVirtualImage>(new_virtual);
}

}  // namespace vrx
