#pragma once
// Procedure shapes of the graphics library's image lists, layers, changed
// areas and virtual images, in slot order (meetrix/vrx/image_ext_names.h).
// Rectangles are {left, top, right, bottom}. Container getters hand out the
// object's own reference: a holder adds its own.

#include "meetrix/klu/procs.h"

struct VRXNewImageListProcs {
  KLUError (*NewImageList)(KLUContainer* out, int32_t capacity);
};

struct VRXImageListProcs {
  KLUError (*AddImage)(KLUContainer list, KLUContainer image);
  int32_t (*GetNumImages)(KLUContainer list);  // 0 for anything but a list
  KLUError (*GetNthImage)(KLUContainer list, int32_t index, KLUContainer* out);
};

// A layer: an image, the images drawn over it, its alpha and what changed.
struct VRXLayerProcs {
  KLUError (*GetImage)(KLUContainer layer, KLUContainer* out);
  KLUError (*GetImageList)(KLUContainer layer, KLUContainer* out);
  KLUError (*GetAlphaImage)(KLUContainer layer, KLUContainer* out);
  KLUError (*GetChangedArea)(KLUContainer layer, KLUContainer* out);
};

struct VRXNewChangedAreaProcs {
  // `limit`: beyond this many rectangles the area keeps their union as one.
  KLUError (*NewChangedArea)(KLUContainer* out, int32_t limit);
};

struct VRXChangedAreaProcs {
  KLUError (*AddDeviceRect)(KLUContainer area, const int32_t* rect);
  KLUError (*EraseAll)(KLUContainer area);
  int32_t (*NumDeviceRects)(KLUContainer area);  // 0 for anything but an area
  KLUError (*GetNthDeviceRect)(KLUContainer area, int32_t index, int32_t* rect);
};

extern "C" {
// Callbacks of a program's virtual-image producer; `client` is the object
// given at registration. Each answers an error handle (null on success) and
// hands its containers over to the library.
//
// A: the image of the tile at `rect`; `image` comes in null and goes out as
// the tile's image; `iterator` may give sub-tiles; `level` is 0.
using VRXProducerTileProc = KLUError (*)(void* client, KLUContainer* image, int32_t left,
                                         int32_t top, int32_t right, int32_t bottom,
                                         KLUContainer* iterator, int32_t level, uint32_t* flags);
// B: the colour space of the tiles; C: the prototype image, whose bounds are
// the virtual image's and whose format the tiles share.
using VRXProducerContainerProc = KLUError (*)(void* client, KLUContainer* out);
// D: whether the library may keep the tiles it made.
using VRXProducerFlagProc = KLUError (*)(void* client, uint32_t* flag);
using VRXClientReleaseProc = void (*)(void* client);
// An iterator's next tile; null at the end.
using VRXIteratorTileProc = KLUError (*)(void* client, KLUContainer* tile);
}

// Registrations answer the new container with one reference for the caller,
// or null; a null answer has released the client object.
struct VRXNewVirtualImageProcs {
  KLUContainer (*NewVirtualImageIterator)(void* client, VRXIteratorTileProc tile,
                                          VRXClientReleaseProc release);
  // The tile of the producer at (x, y), made by its callback A; null when the
  // producer cannot make it.
  KLUContainer (*NewVirtualImageTile)(KLUContainer producer, int32_t x, int32_t y);
  KLUContainer (*NewVirtualImageProducer)(void* client, VRXProducerTileProc a,
                                          VRXProducerContainerProc b, VRXProducerContainerProc c,
                                          VRXClientReleaseProc release, VRXProducerFlagProc d);
};

// Edge of the tiles a producer is asked for.
inline constexpr int32_t kVRXVirtualTileSize = 256;

struct VRXVirtualImageIteratorProcs {
  // The iterator's current tile, kept by the iterator until the next call.
  KLUError (*GetTile)(KLUContainer iterator, KLUContainer* tile);
  // The current tile's image.
  KLUError (*GetTileImage)(KLUContainer iterator, KLUContainer* image);
};

struct VRXVirtualImageTileProcs {
  // The program object behind the tile's producer (or the producer) when it
  // was registered with this release callback, else null.
  void* (*GetProducer)(KLUContainer tile, VRXClientReleaseProc release);
  KLUError (*GetBuffer)(KLUContainer tile, void** base);
  KLUError (*GetBounds)(KLUContainer tile, int32_t* rect);
  int32_t (*GetByteWidth)(KLUContainer tile);  // 0 for anything but a tile
};

// The other image factories' shapes; the image factory's table keeps them
// untyped, callers cast the slot.
using VRXNewImageAllocProc = KLUError (*)(KLUContainer* out, KLUContainer space, int32_t left,
                                          int32_t top, int32_t right, int32_t bottom,
                                          int32_t bits_per_pixel, int32_t flags,
                                          KLUContainer further, int32_t reserved);
using VRXNewImageProducerProc = KLUError (*)(KLUContainer* out, KLUContainer space,
                                             KLUContainer producer, int32_t left, int32_t top,
                                             int32_t right, int32_t bottom, int32_t flags,
                                             KLUContainer further, int32_t reserved);
using VRXNewImageDDBProc = KLUError (*)(KLUContainer* out, uintptr_t device, KLUContainer image);
