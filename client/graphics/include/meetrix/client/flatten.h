#pragma once
// Flattening: the settings, the flattening port that renders transparent
// artwork onto an opaque port, and the tile manager. Unlike the other
// factories, the settings and the manager raise when their table cannot be
// bound.

#include <cstdint>

#include "meetrix/client/container_holder.h"
#include "meetrix/client/port.h"
#include "meetrix/client/static_table.h"
#include "meetrix/vrx/flatten_names.h"
#include "meetrix/vrx/flatten_procs.h"

namespace KLU_T_MT {

using VRXFlatteningPortTable = TKLUStaticTable<VRXFlatteningPortProcs, vrx_names::kFlatteningPort>;
using VRXFlatteningPortManagerTable =
    TKLUStaticTable<VRXFlatteningPortManagerProcs, vrx_names::kFlatteningPortManager>;
using VRXFlatSettingsTable = TKLUStaticTable<VRXFlatSettingsProcs, vrx_names::kFlatSettings>;
extern VRXFlatteningPortTable g_VRXFlatteningPortTable;
extern VRXFlatteningPortManagerTable g_VRXFlatteningPortManagerTable;
extern VRXFlatSettingsTable g_VRXFlatSettingsTable;

class CVRXImage;
class CVRXPaint;
class CDQEDictionary;

// What a flattener reports while it works. Containers an operation returns
// are handed to the library without the program's reference.
class CVRXFlattenerEventsHandler {
 public:
  virtual ~CVRXFlattenerEventsHandler() = default;
  virtual bool OnImage(const CVRXImage& image) = 0;
  virtual bool OnValue(int32_t value) = 0;
  virtual TKLUContainerHolder Make() = 0;
  virtual TKLUContainerHolder MakeFor(int32_t value) = 0;
  virtual TKLUContainerHolder MakeForPaint(int32_t value, const CVRXPaint& paint) = 0;
  virtual int32_t OnDictionary(const CDQEDictionary& dictionary, int32_t a, int32_t b,
                               TKLUContainerHolder& first, TKLUContainerHolder& second) = 0;
  virtual TKLUContainerHolder MakeLast() = 0;
};

// The record SetFlattenerEventsHandler hands to the library.
VRXFlattenerEvents FlattenerEventsRecord();

class CVRXFlatSettings {
 public:
  // NewSettings(0, f1 .. f5, 0).
  CVRXFlatSettings(float f1, float f2, float f3, float f4, float f5);
  // With a reference of its own; "invalid container" for a dead one.
  explicit CVRXFlatSettings(KLUContainer container);
  CVRXFlatSettings(const CVRXFlatSettings& other);
  CVRXFlatSettings& operator=(const CVRXFlatSettings&) = delete;
  ~CVRXFlatSettings();

  // Raises WEHException "couldn't load flattening settings manager
  // interface" when the table cannot be bound.
  static const VRXFlatSettingsProcs& GetInterface();

  KLUContainer GetContainer() const { return container; }
  void SetUseComplexRegions(bool use, int32_t value, bool second) const;
  void SetFlatteningLevel(int32_t level) const;
  void SetMaxImageSize(int32_t value) const;
  void SetMinimumStrokePath(float value) const;
  int16_t GetFlatteningLevel() const;
  // The handler must outlive these settings.
  void SetFlattenerEventsHandler(CVRXFlattenerEventsHandler* handler) const;

 private:
  KLUContainer container = nullptr;
  const VRXFlatSettingsProcs* procs = nullptr;
};

class CVRXFlatteningPort : public CVRXGStatePort {
 public:
  // A new flattening port over the composite colour space and the area
  // {left, top, right, bottom}; "invalid container" when none was made.
  CVRXFlatteningPort(const CVRXColorSpace& space, const CVRXFlatSettings& settings,
                     const float* area);
  // Empty (null container) when the port is no flattening port.
  explicit CVRXFlatteningPort(const CVRXPort& port);

  static KLUContainer NewFlatPort(const CVRXColorSpace& space, const CVRXFlatSettings& settings,
                                  const float* area);
  CVRXColorSpace GetCompositeColorSpace() const;
  CVRXFlatSettings GetSettings() const;
  // Draws `page` (a display list or port) into `target`.
  bool ShowPageB(const CVRXPort& target, KLUContainer page) const;
  const VRXFlatteningPortProcs* FlatProcs() const { return flatProcs; }

 private:
  // Over a port the caller's holder owns until the wrapper has its own
  // reference.
  explicit CVRXFlatteningPort(const TKLUContainerHolder& made);
  const VRXFlatteningPortProcs* flatProcs = nullptr;
};

class CVRXFlatteningPortManager {
 public:
  CVRXFlatteningPortManager(const CVRXColorSpace& space, const CVRXFlatSettings& settings,
                            int32_t c, int32_t d, float width, float height);
  CVRXFlatteningPortManager(const CVRXFlatteningPortManager&) = delete;
  CVRXFlatteningPortManager& operator=(const CVRXFlatteningPortManager&) = delete;
  ~CVRXFlatteningPortManager();

  // Raises WEHException "couldn't load flattening port manager interface".
  static const VRXFlatteningPortManagerProcs& GetInterface();

  bool NextTile() const;
  int32_t GetNumberOfTiles() const;
  CVRXFlatteningPort GetFlatteningPortForCurrentTile() const;
  // Plays `page` through every tile's port.
  void ShowPage(KLUContainer page) const;

 private:
  KLUContainer container = nullptr;
  const VRXFlatteningPortManagerProcs* procs = nullptr;
};

}  // namespace KLU_T_MT
