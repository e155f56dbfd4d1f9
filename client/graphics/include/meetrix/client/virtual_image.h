#pragma once
// Image lists, layers, changed areas and virtual images of the graphics
// library, and the program side of a virtual image: a producer or an
// iterator object the library calls back.

#include <atomic>
#include <cstdint>

#include "meetrix/client/container_holder.h"
#include "meetrix/client/errors.h"
#include "meetrix/client/image.h"
#include "meetrix/client/lazy_terminate.h"
#include "meetrix/client/static_table.h"
#include "meetrix/client/vtab.h"
#include "meetrix/vrx/image_ext_names.h"
#include "meetrix/vrx/image_ext_procs.h"

namespace KLU_T_MT {

using VRXNewImageListTable = TKLUStaticTable<VRXNewImageListProcs, vrx_names::kNewImageList>;
using VRXImageListTable = TKLUStaticTable<VRXImageListProcs, vrx_names::kImageList>;
using VRXLayerTable = TKLUStaticTable<VRXLayerProcs, vrx_names::kLayer>;
using VRXNewChangedAreaTable = TKLUStaticTable<VRXNewChangedAreaProcs, vrx_names::kNewChangedArea>;
using VRXChangedAreaTable = TKLUStaticTable<VRXChangedAreaProcs, vrx_names::kChangedArea>;
using VRXNewVirtualImageTable =
    TKLUStaticTable<VRXNewVirtualImageProcs, vrx_names::kNewVirtualImage>;
extern VRXNewImageListTable g_VRXNewImageListTable;
extern VRXImageListTable g_VRXImageListTable;
extern VRXLayerTable g_VRXLayerTable;
extern VRXNewChangedAreaTable g_VRXNewChangedAreaTable;
extern VRXChangedAreaTable g_VRXChangedAreaTable;
extern VRXNewVirtualImageTable g_VRXNewVirtualImageTable;

// Fill functions of the per-object sets, in their three call forms.
int32_t LoadVRXVirtualImageIteratorVTab(KLUContainer container, int32_t required,
                                        KLUProcAddr* procedures);
bool LoadVRXVirtualImageIteratorVTab(KLUContainer container, bool required,
                                     VRXVirtualImageIteratorProcs& procedures);
bool LoadVRXVirtualImageIteratorVTab(const TKLUContainerHolder& container, bool required,
                                     VRXVirtualImageIteratorProcs& procedures);
int32_t LoadVRXVirtualImageTileVTab(KLUContainer container, int32_t required,
                                    KLUProcAddr* procedures);
bool LoadVRXVirtualImageTileVTab(KLUContainer container, bool required,
                                 VRXVirtualImageTileProcs& procedures);
bool LoadVRXVirtualImageTileVTab(const TKLUContainerHolder& container, bool required,
                                 VRXVirtualImageTileProcs& procedures);

// The per-class caches and their cleaning singletons.
extern KLUVTabListGeneric g_VRXVirtualImageIteratorVTabs;
extern KLUVTabListGeneric g_VRXVirtualImageTileVTabs;
extern KLUVTabListGeneric g_VRXVirtualImageProducerVTabs;
class CVRXVirtualImageIteratorTerminate : public KLUVTabListTerminate {
 public:
  CVRXVirtualImageIteratorTerminate()
      : KLUVTabListTerminate(g_VRXVirtualImageIteratorVTabs, true,
                             KLUStaticOrder::kVRXVirtualImageIterator) {}
};
class CVRXVirtualImageTileTerminate : public KLUVTabListTerminate {
 public:
  CVRXVirtualImageTileTerminate()
      : KLUVTabListTerminate(g_VRXVirtualImageTileVTabs, true,
                             KLUStaticOrder::kVRXVirtualImageTile) {}
};
class CVRXVirtualImageProducerTerminate : public KLUVTabListTerminate {
 public:
  CVRXVirtualImageProducerTerminate()
      : KLUVTabListTerminate(g_VRXVirtualImageProducerVTabs, true,
                             KLUStaticOrder::kVRXVirtualImageProducer) {}
};

// Container-only holders: one reference of the container (none added when
// `adopt` is set).
class CVRXImageList : public TKLUContainerHolder {
 public:
  CVRXImageList() = default;
  CVRXImageList(KLUContainer container, bool adopt) : TKLUContainerHolder(container, adopt) {}
};
class CVRXLayer : public TKLUContainerHolder {
 public:
  CVRXLayer() = default;
  CVRXLayer(KLUContainer container, bool adopt) : TKLUContainerHolder(container, adopt) {}
};
class CVRXChangedArea : public TKLUContainerHolder {
 public:
  CVRXChangedArea() = default;
  CVRXChangedArea(KLUContainer container, bool adopt) : TKLUContainerHolder(container, adopt) {}
};

class CVRXVirtualImageTile {
 public:
  CVRXVirtualImageTile() = default;
  // A reference unless `adopt`; the table from the tile cache.
  CVRXVirtualImageTile(KLUContainer container, bool adopt);
  CVRXVirtualImageTile(const CVRXVirtualImageTile& other);
  CVRXVirtualImageTile& operator=(const CVRXVirtualImageTile& other);
  ~CVRXVirtualImageTile();

  KLUContainer GetContainer() const { return container; }
  const VRXVirtualImageTileProcs* Procs() const { return procs; }
  // Gives the reference to the library (a callback's result).
  KLUContainer HandOver();
  // The program's producer behind the tile, or null.
  class ClientVRXVirtualImageProducer* GetProducer() const;

 private:
  KLUContainer container = nullptr;
  const VRXVirtualImageTileProcs* procs = nullptr;
};

class CVRXVirtualImageProducer {
 public:
  CVRXVirtualImageProducer() = default;
  CVRXVirtualImageProducer(KLUContainer container, bool adopt);
  CVRXVirtualImageProducer(const CVRXVirtualImageProducer&) = delete;
  CVRXVirtualImageProducer& operator=(const CVRXVirtualImageProducer&) = delete;
  ~CVRXVirtualImageProducer();

  KLUContainer GetContainer() const { return container; }
  const VRXVirtualImageTileProcs* Procs() const { return procs; }

 private:
  KLUContainer container = nullptr;
  const VRXVirtualImageTileProcs* procs = nullptr;
};

struct VRXVirtualImageIteratorContainer;

class CVRXVirtualImageIterator : public TKLUContainerBase {
 public:
  CVRXVirtualImageIterator() = default;
  CVRXVirtualImageIterator(KLUContainer container, bool adopt);
  ~CVRXVirtualImageIterator() override = default;

  // The next tile; an empty wrapper when the iterator yields none.
  virtual CVRXVirtualImageTile GetTile();
  // The current tile's image.
  virtual CVRXImage GetTileImage();

  const VRXVirtualImageIteratorProcs* Procs() const { return procs; }
  // Gives the reference to the library (a callback's result).
  KLUContainer HandOver() { return m_container.HandOver(); }

 private:
  const VRXVirtualImageIteratorProcs* procs = nullptr;
};

// The program's side of a virtual image. Each callback answers a CKLUError
// (an empty one for success).
class ClientVRXVirtualImageProducer {
 public:
  virtual ~ClientVRXVirtualImageProducer() = default;
  // The image of the tile at the rectangle; may give an iterator of
  // sub-tiles.
  virtual CKLUError ProduceTile(CVRXImage& image, int32_t left, int32_t top, int32_t right,
                                int32_t bottom, CVRXVirtualImageIterator& iterator, int32_t level,
                                uint32_t& flags) = 0;
  // The colour space of the tiles (may stay empty).
  virtual CKLUError GetColorSpace(TKLUContainerHolder& space) = 0;
  // Whether the library may keep the tiles it made.
  virtual CKLUError GetKeepTiles(uint8_t& keep) = 0;
  // The prototype image: the virtual image's bounds and the tiles' format.
  virtual CKLUError GetPrototype(TKLUContainerHolder& image) = 0;
};

class ClientVRXVirtualImageIterator {
 public:
  virtual ~ClientVRXVirtualImageIterator() = default;
  // The next tile; an empty tile ends the iteration.
  virtual CKLUError GetTile(CVRXVirtualImageTile& tile) = 0;
};

class CVRXNewImageList {
 public:
  static bool Init();
  static KLUContainer NewImageList(int32_t capacity);

 private:
  static std::atomic<const VRXNewImageListProcs*> s_procs;
};

class CVRXNewChangedArea {
 public:
  static bool Init();
  static KLUContainer NewChangedArea(int32_t limit);

 private:
  static std::atomic<const VRXNewChangedAreaProcs*> s_procs;
};

class CVRXNewVirtualImage {
 public:
  static bool Init();
  // The procedure's answer, unchanged: a tile with one reference, or null.
  static KLUContainer NewVirtualImageTile(const CVRXVirtualImageProducer& producer, int32_t x,
                                          int32_t y);
  // The library owns the object from here on, also when null is answered.
  static KLUContainer NewVirtualImageProducer(ClientVRXVirtualImageProducer* client);
  static KLUContainer NewVirtualImageIterator(ClientVRXVirtualImageIterator* client);

 private:
  static std::atomic<const VRXNewVirtualImageProcs*> s_procs;
};

}  // namespace KLU_T_MT
