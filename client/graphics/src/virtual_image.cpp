/*
 * Carries virtual-image objects across a C procedure boundary in both directions. Going out, a
 * factory binds its procedure table and passes a client object along with plain callback
 * functions; each callback casts the void pointer back, runs the client method inside a barrier
 * and turns its answer or exception into an error handle. Coming in, wrappers hold a counted
 * container next to the table looked up for it, and an empty wrapper has neither. Containers
 * handed out lose the wrapper's reference without being deleted, so the receiver has to take its
 * own. A client object belongs to the factory from the moment it is passed in.
 */
#include "meetrix/client/virtual_image.h"

#include <utility>

#include "meetrix/client/barrier.h"
#include "meetrix/client/base_tables.h"
#include "wrap_support.h"

namespace KLU_T_MT {

using graphics_detail::Check;
using graphics_detail::Referenced;

VRXNewImageListTable g_VRXNewImageListTable;
VRXImageListTable g_VRXImageListTable;
VRXLayerTable g_VRXLayerTable;
VRXNewChangedAreaTable g_VRXNewChangedAreaTable;
VRXChangedAreaTable g_VRXChangedAreaTable;
VRXNewVirtualImageTable g_VRXNewVirtualImageTable;

// These start null and are filled by the matching Init, so code that reads them has to run Init
// first and stop when it answers false.
std::atomic<const VRXNewImageListProcs*> CVRXNewImageList::s_procs{nullptr};
std::atomic<const VRXNewChangedAreaProcs*> CVRXNewChangedArea::s_procs{nullptr};
std::atomic<const VRXNewVirtualImageProcs*> CVRXNewVirtualImage::s_procs{nullptr};

KLUVTabListGeneric g_VRXVirtualImageIteratorVTabs{2};
KLUVTabListGeneric g_VRXVirtualImageTileVTabs{4};
KLUVTabListGeneric g_VRXVirtualImageProducerVTabs{4};

namespace {

// Made at static initialisation, so they join the terminate list before the
// client starts.
CVRXVirtualImageIteratorTerminate g_iteratorTerminate;
CVRXVirtualImageTileTerminate g_tileTerminate;
CVRXVirtualImageProducerTerminate g_producerTerminate;

// The error a program callback answers: the value's handle with a reference
// of its own for the library.
KLUError Answer(const CKLUError& error) {
  // The CKLUError drops its own reference when it goes out of scope, so the handle would die with
  // it unless one more is added here. An empty error becomes null, which means success.
  return error.Handle() ? KLUErrors().AddRef(error.Handle()) : nullptr;
}

// Runs a callback body inside the barrier; the body's own answer, or the
// barrier's when it threw.
template <typename Body>
KLUError Callback(Body&& body) {
  // Both variables can be set when something raises after the assignment has been made. The thrown
  // error then wins and the answer's reference is given back, so exactly one error leaves the
  // callback.
  KLUError answer = nullptr;
  KLUError thrown = KLUErrorBarrier([&] { answer = Answer(body()); });
  if (thrown && answer) KLUErrors().Release(std::exchange(answer, nullptr));
  return thrown ? thrown : answer;
}

// Hands a holder's container to the library through `out`.
void HandOver(TKLUContainerHolder& holder, KLUContainer* out) {
  *out = holder.HandOver();
}

// An image wrapper's reference handed to the library: the wrapper ends
// empty and the container keeps only the references others hold.
KLUContainer HandOver(CVRXImage& image) {
  // The extra reference must come before the wrapper is emptied, or a container held by nobody
  // else would be deleted there. With one holder the count goes 1, 2, 1 and then 0, the last step
  // by the decrement that does not delete.
  KLUContainer container = image.GetContainer();
  if (!container) return nullptr;
  KLUContainers().AddRef(container);
  image = CVRXImage();
  KLUContainers().DecrementWithoutDelete(container);
  return container;
}

KLUError ProducerTile(void* object, KLUContainer* image, int32_t left, int32_t top, int32_t right,
                      int32_t bottom, KLUContainer* iterator, int32_t level, uint32_t* flags) {
  // The cast is valid because the factory registered the pointer as exactly this type; registering
  // a derived pointer directly would break it.
  auto* client = static_cast<ClientVRXVirtualImageProducer*>(object);
  return Callback([&] {
    // The incoming image is read before its slot is cleared below; swapping the two would hand the
    // client an empty image each time.
    CVRXImage tile_image(image ? *image : nullptr);
    CVRXVirtualImageIterator sub_tiles;
    // Outputs are cleared before the client runs, so if ProduceTile throws, the caller finds zero
    // flags and null containers instead of stale values.
    if (flags) *flags = 0;
    if (image) *image = nullptr;
    if (iterator) *iterator = nullptr;
    // ProduceTile takes the flags by reference, so this gives it somewhere to write when the
    // caller passed no flags.
    uint32_t ignored = 0;
    CKLUError error = client->ProduceTile(tile_image, left, top, right, bottom, sub_tiles, level,
                                          flags ? *flags : ignored);
    // The wrappers give up their containers before they are destroyed at the end of the body. This
    // also happens when the client answered an error, so the outputs then carry whatever it had
    // set.
    KLUContainer handed_image = HandOver(tile_image);
    KLUContainer handed_iterator = sub_tiles.HandOver();
    if (image) *image = handed_image;
    if (iterator) *iterator = handed_iterator;
    return error;
  });
}

KLUError ProducerSpace(void* object, KLUContainer* out) {
  auto* client = static_cast<ClientVRXVirtualImageProducer*>(object);
  return Callback([&] {
    TKLUContainerHolder space;
    CKLUError error = client->GetColorSpace(space);
    HandOver(space, out);
    return error;
  });
}

KLUError ProducerPrototype(void* object, KLUContainer* out) {
  auto* client = static_cast<ClientVRXVirtualImageProducer*>(object);
  return Callback([&] {
    TKLUContainerHolder prototype;
    CKLUError error = client->GetPrototype(prototype);
    HandOver(prototype, out);
    return error;
  });
}

KLUError ProducerKeepTiles(void* object, uint32_t* out) {
  auto* client = static_cast<ClientVRXVirtualImageProducer*>(object);
  return Callback([&] {
    // Starts at 0 so that a client which leaves it untouched answers no; a nonzero byte such as 4
    // goes out as 1.
    uint8_t keep = 0;
    CKLUError error = client->GetKeepTiles(keep);
    *out = keep ? 1 : 0;
    return error;
  });
}

void ReleaseProducer(void* object) {
  // Deleting runs the client's own destructor, which may raise, and an exception must not travel
  // into the C caller. The barrier stops it here.
  KLUReportBarrierVoid([&] { delete static_cast<ClientVRXVirtualImageProducer*>(object); });
}

KLUError IteratorTile(void* object, KLUContainer* out) {
  auto* client = static_cast<ClientVRXVirtualImageIterator*>(object);
  return Callback([&] {
    *out = nullptr;
    CVRXVirtualImageTile tile;
    CKLUError error = client->GetTile(tile);
    *out = tile.HandOver();
    return error;
  });
}

// Binds the table; without it the object, which is ours once handed in, is
// freed, also when the binding raises.
template <typename Client>
bool InitOrFree(Client* client) {
  // False means the client has already been deleted and the caller must not touch it. True leaves
  // it alive for the caller to pass on.
  bool bound = false;
  try {
    bound = CVRXNewVirtualImage::Init();
  } catch (...) {
    delete client;
    throw;
  }
  if (!bound) delete client;
  return bound;
}

void ReleaseIterator(void* object) {
  KLUReportBarrierVoid([&] { delete static_cast<ClientVRXVirtualImageIterator*>(object); });
}

const VRXVirtualImageTileProcs* TileTable(KLUVTabListGeneric& cache, KLUContainer container) {
  // An empty wrapper gets a null table instead of a lookup error. Tiles and producers both come
  // through here with the same loader but separate caches.
  if (!container) return nullptr;
  return reinterpret_cast<const VRXVirtualImageTileProcs*>(
      FindProcTableOrThrow(cache, container, &LoadVRXVirtualImageTileVTab));
}

}  // namespace

int32_t LoadVRXVirtualImageIteratorVTab(KLUContainer container, int32_t required,
                                        KLUProcAddr* procedures) {
  return KLUFillVTab<vrx_names::kVirtualImageIterator>(container, required, procedures);
}

bool LoadVRXVirtualImageIteratorVTab(KLUContainer container, bool required,
                                     VRXVirtualImageIteratorProcs& procedures) {
  // The struct is filled as a flat array of procedure addresses, so its fields must stay in the
  // order of the name list. Reordering either one would bind calls to the wrong procedures without
  // a compile error.
  return LoadVRXVirtualImageIteratorVTab(container, required ? 1 : 0,
                                         reinterpret_cast<KLUProcAddr*>(&procedures)) != 0;
}

bool LoadVRXVirtualImageIteratorVTab(const TKLUContainerHolder& container, bool required,
                                     VRXVirtualImageIteratorProcs& procedures) {
  return LoadVRXVirtualImageIteratorVTab(container.Get(), required, procedures);
}

int32_t LoadVRXVirtualImageTileVTab(KLUContainer container, int32_t required,
                                    KLUProcAddr* procedures) {
  return KLUFillVTab<vrx_names::kVirtualImageTile>(container, required, procedures);
}

bool LoadVRXVirtualImageTileVTab(KLUContainer container, bool required,
                                 VRXVirtualImageTileProcs& procedures) {
  return LoadVRXVirtualImageTileVTab(container, required ? 1 : 0,
                                     reinterpret_cast<KLUProcAddr*>(&procedures)) != 0;
}

bool LoadVRXVirtualImageTileVTab(const TKLUContainerHolder& container, bool required,
                                 VRXVirtualImageTileProcs& procedures) {
  return LoadVRXVirtualImageTileVTab(container.Get(), required, procedures);
}

// Tiles.

CVRXVirtualImageTile::CVRXVirtualImageTile(KLUContainer from, bool adopt)
    : container(adopt ? from : Referenced(from)) {
  // The destructor does not run for an object whose constructor throws, so the reference is
  // released by hand. This covers an adopted reference too: after a failed construction the caller
  // no longer owns it.
  try {
    procs = TileTable(g_VRXVirtualImageTileVTabs, container);
  } catch (...) {
    if (container) KLUContainers().Release(std::exchange(container, nullptr));
    throw;
  }
}

CVRXVirtualImageTile::CVRXVirtualImageTile(const CVRXVirtualImageTile& other)
    : container(Referenced(other.container)), procs(other.procs) {}

CVRXVirtualImageTile& CVRXVirtualImageTile::operator=(const CVRXVirtualImageTile& other) {
  // The new reference is taken before the old one is released. Assigning a tile to itself then
  // counts 1, 2, 1 instead of touching 0, and a refused reference leaves this tile unchanged.
  KLUContainer next = Referenced(other.container);
  if (KLUContainer old = std::exchange(container, next)) KLUContainers().Release(old);
  procs = other.procs;
  return *this;
}

CVRXVirtualImageTile::~CVRXVirtualImageTile() {
  if (container) KLUContainers().Release(container);
}

KLUContainer CVRXVirtualImageTile::HandOver() {
  KLUContainer handed = std::exchange(container, nullptr);
  // The table goes together with the container, so a later GetProducer on this wrapper answers
  // null instead of calling with a null container.
  procs = nullptr;
  if (handed) KLUContainers().DecrementWithoutDelete(handed);
  return handed;
}

ClientVRXVirtualImageProducer* CVRXVirtualImageTile::GetProducer() const {
  if (!procs) return nullptr;
  return static_cast<ClientVRXVirtualImageProducer*>(
      procs->GetProducer(container, &ReleaseProducer));
}

// Producers.

CVRXVirtualImageProducer::CVRXVirtualImageProducer(KLUContainer from, bool adopt)
    : container(adopt ? from : Referenced(from)) {
  try {
    procs = TileTable(g_VRXVirtualImageProducerVTabs, container);
  } catch (...) {
    if (container) KLUContainers().Release(std::exchange(container, nullptr));
    throw;
  }
}

CVRXVirtualImageProducer::~CVRXVirtualImageProducer() {
  if (container) KLUContainers().Release(container);
}

// Iterators.

CVRXVirtualImageIterator::CVRXVirtualImageIterator(KLUContainer from, bool adopt)
    : TKLUContainerBase(TKLUContainerHolder(from, kKLUAdopt)) {
  // The base has already put the container in its holder without counting it, so a non-adopting
  // caller's reference is added afterwards. If that fails, the holder is detached first, since its
  // destructor would otherwise release a reference that was never taken.
  if (!from) return;
  if (!adopt && !KLUContainers().AddRef(from)) {
    m_container.Detach();
    ThrowKLUErrorNamed("invalid container");
  }
  // No catch is needed here, unlike in the tile constructor: the base is complete by now, so its
  // destructor releases the container if the lookup throws.
  procs = reinterpret_cast<const VRXVirtualImageIteratorProcs*>(
      FindProcTableOrThrow(g_VRXVirtualImageIteratorVTabs, from, &LoadVRXVirtualImageIteratorVTab));
}

CVRXVirtualImageTile CVRXVirtualImageIterator::GetTile() {
  if (!procs) ThrowKLUErrorNamed("invalid container");
  KLUContainer tile = nullptr;
  Check(procs->GetTile(Container(), &tile));
  // A successful call may still give no tile, which becomes an empty wrapper. Otherwise the
  // wrapper adds a reference of its own.
  if (!tile) return CVRXVirtualImageTile();
  return CVRXVirtualImageTile(tile, false);
}

CVRXImage CVRXVirtualImageIterator::GetTileImage() {
  if (!procs) ThrowKLUErrorNamed("invalid container");
  KLUContainer image = nullptr;
  Check(procs->GetTileImage(Container(), &image));
  return CVRXImage(image);
}

// Factories.

bool CVRXNewImageList::Init() {
  s_procs = g_VRXNewImageListTable.Get();
  return s_procs != nullptr;
}

KLUContainer CVRXNewImageList::NewImageList(int32_t capacity) {
  // Failure shows in two ways: null when the table cannot be bound, and an exception when the
  // procedure answers an error.
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(s_procs.load()->NewImageList(&out, capacity));
  return out;
}

bool CVRXNewChangedArea::Init() {
  s_procs = g_VRXNewChangedAreaTable.Get();
  return s_procs != nullptr;
}

KLUContainer CVRXNewChangedArea::NewChangedArea(int32_t limit) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(s_procs.load()->NewChangedArea(&out, limit));
  return out;
}

bool CVRXNewVirtualImage::Init() {
  s_procs = g_VRXNewVirtualImageTable.Get();
  return s_procs != nullptr;
}

KLUContainer CVRXNewVirtualImage::NewVirtualImageTile(const CVRXVirtualImageProducer& producer,
                                                      int32_t x, int32_t y) {
  if (!Init()) return nullptr;
  return s_procs.load()->NewVirtualImageTile(producer.GetContainer(), x, y);
}

KLUContainer CVRXNewVirtualImage::NewVirtualImageProducer(ClientVRXVirtualImageProducer* client) {
  // After a successful bind the client is freed through ReleaseProducer, so the caller must not
  // delete it in either case.
  if (!InitOrFree(client)) return nullptr;
  return s_procs.load()->NewVirtualImageProducer(client, &ProducerTile, &ProducerSpace,
                                                 &ProducerPrototype, &ReleaseProducer,
                                                 &ProducerKeepTiles);
}

KLUContainer CVRXNewVirtualImage::NewVirtualImageIterator(ClientVRXVirtualImageIterator* client) {
  if (!InitOrFree(client)) return nullptr;
  return s_procs.load()->NewVirtualImageIterator(client, &IteratorTile, &ReleaseIterator);
}

}  // namespace KLU_T_MT
