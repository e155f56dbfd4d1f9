#pragma once
// Graphics ports: the three per-object method sets (every port, GState
// ports, graphix ports) with their caches, the static port interfaces, the
// port wrappers and their factories.

#include <atomic>
#include <cstdint>

#include "meetrix/client/color.h"
#include "meetrix/client/image.h"
#include "meetrix/client/static_table.h"
#include "meetrix/client/vtab.h"
#include "meetrix/vrx/port_names.h"
#include "meetrix/vrx/port_procs.h"

namespace KLU_T_MT {

class CVRXPaint;

// Fill functions of the three sets, in the argument order of a list's
// refill, and their forms with every method required.
int32_t LoadVRXPortVTab(KLUContainer container, int32_t optional, KLUProcAddr* procedures);
int32_t LoadVRXGStatePortVTab(KLUContainer container, int32_t optional, KLUProcAddr* procedures);
int32_t LoadVRXGraphixPortVTab(KLUContainer container, int32_t optional, KLUProcAddr* procedures);
int32_t LoadVRXPortVTabRequired(KLUContainer container, KLUProcAddr* procedures);
int32_t LoadVRXGStatePortVTabRequired(KLUContainer container, KLUProcAddr* procedures);
int32_t LoadVRXGraphixPortVTabRequired(KLUContainer container, KLUProcAddr* procedures);

// The cleaning singletons of the three caches.
class CVRXPortTerminate : public KLUVTabListTerminate {
 public:
  CVRXPortTerminate();
  static CVRXPortTerminate& Get();
  static KLUVTabListGeneric& GetList();
};
class CVRXGStatePortTerminate : public KLUVTabListTerminate {
 public:
  CVRXGStatePortTerminate();
  static CVRXGStatePortTerminate& Get();
  static KLUVTabListGeneric& GetList();
};
class CVRXGraphixPortTerminate : public KLUVTabListTerminate {
 public:
  CVRXGraphixPortTerminate();
  static CVRXGraphixPortTerminate& Get();
  static KLUVTabListGeneric& GetList();
};

// Cached lookups of a port's sets, as the wrappers, the page renderer and
// the rich-media code do them: null when the port's class lacks a method;
// "couldn't get signature" for a null container.
const VRXPortProcs* FindVRXPortProcs(KLUContainer container);
const VRXGStatePortProcs* FindVRXGStatePortProcs(KLUContainer container);
const VRXGraphixPortProcs* FindVRXGraphixPortProcs(KLUContainer container);

#define MEETRIX_VRX_TABLE(Name, Procs, Names)                   \
  using Name##Table = TKLUStaticTable<Procs, vrx_names::Names>; \
  extern Name##Table g_##Name##Table;
MEETRIX_VRX_TABLE(VRXNewGStatePort, VRXNewGStatePortProcs, kNewGStatePort)
MEETRIX_VRX_TABLE(VRXNewGStateToGraphixPort, VRXNewGStateToGraphixPortProcs,
                  kNewGStateToGraphixPort)
MEETRIX_VRX_TABLE(VRXNewGraphixCapturePort, VRXNewGraphixCapturePortProcs, kNewGraphixCapturePort)
MEETRIX_VRX_TABLE(VRXNewGraphixRasterPort, VRXNewGraphixRasterPortProcs, kNewGraphixRasterPort)
MEETRIX_VRX_TABLE(VRXGraphixRasterPort, VRXGraphixRasterPortProcs, kGraphixRasterPort)
MEETRIX_VRX_TABLE(VRXNewGraphixToGStatePort, VRXNewGraphixToGStatePortProcs,
                  kNewGraphixToGStatePort)
MEETRIX_VRX_TABLE(VRXGraphixToGStatePort, VRXGraphixToGStatePortProcs, kGraphixToGStatePort)
MEETRIX_VRX_TABLE(VRXNewGraphixResourcePort, VRXNewGraphixResourcePortProcs,
                  kNewGraphixResourcePort)
MEETRIX_VRX_TABLE(VRXGraphixResourcePort, VRXGraphixResourcePortProcs, kGraphixResourcePort)
MEETRIX_VRX_TABLE(VRXNewRasterPort, VRXNewRasterPortProcs, kNewRasterPort)
MEETRIX_VRX_TABLE(VRXRasterPort, VRXRasterPortProcs, kRasterPort)
MEETRIX_VRX_TABLE(VRXNewResourcePort, VRXNewResourcePortProcs, kNewResourcePort)
MEETRIX_VRX_TABLE(VRXResourcePort, VRXResourcePortProcs, kResourcePort)
MEETRIX_VRX_TABLE(VRXGDIPort, VRXGDIPortProcs, kGDIPort)
#undef MEETRIX_VRX_TABLE

// Table getters of the object interfaces no wrapper holds.
const VRXGraphixRasterPortProcs* GetVRXGraphixRasterPortProcs();
const VRXGraphixResourcePortProcs* GetVRXGraphixResourcePortProcs();
const VRXResourcePortProcs* GetVRXResourcePortProcs();
const VRXGDIPortProcs* GetVRXGDIPortProcs();

class CVRXPort;
class CVRXGraphixPort;

// Factories: each answers the new container, or null when its table cannot
// be bound; a failure status raises.
class CVRXNewGStatePort {
 public:
  static bool Init();
  static KLUContainer NewPort();

 private:
  static std::atomic<const VRXNewGStatePortProcs*> s_procs;
};

class CVRXNewGStateToGraphixPort {
 public:
  static bool Init();
  static KLUContainer NewPort(const CVRXGraphixPort& port, bool b);
  // Around a capture port made, for the call, over x.
  static KLUContainer NewPort(KLUContainer x, bool b);

 private:
  static std::atomic<const VRXNewGStateToGraphixPortProcs*> s_procs;
};

class CVRXNewGraphixCapturePort {
 public:
  static bool Init();
  static KLUContainer NewPort(KLUContainer x);

 private:
  static std::atomic<const VRXNewGraphixCapturePortProcs*> s_procs;
};

class CVRXNewGraphixRasterPort {
 public:
  static bool Init();
  static KLUContainer NewPort(const CVRXImage& image);
  static KLUContainer NewWndPort(uintptr_t window);

 private:
  static std::atomic<const VRXNewGraphixRasterPortProcs*> s_procs;
};

class CVRXNewGraphixToGStatePort {
 public:
  static bool Init();
  static KLUContainer NewPort(const CVRXPort& port, bool flag);
  static KLUContainer NewPort(KLUContainer port, bool flag);

 private:
  static std::atomic<const VRXNewGraphixToGStatePortProcs*> s_procs;
};

class CVRXNewGraphixResourcePort {
 public:
  static bool Init();
  static KLUContainer NewPort();

 private:
  static std::atomic<const VRXNewGraphixResourcePortProcs*> s_procs;
};

// The raster-port constructors answer the port themselves and report
// through an error out-parameter.
class CVRXNewRasterPort {
 public:
  static bool Init();
  static KLUContainer NewImagePort(const CVRXImage& image);
  static KLUContainer NewWindowPort(uintptr_t a, uintptr_t b);
  // The two values reach the procedure in reverse order.
  static KLUContainer NewBitmapPort(uintptr_t a, uintptr_t b);
  static KLUContainer NewCompositePort(KLUContainer x, KLUContainer y);

 private:
  static std::atomic<const VRXNewRasterPortProcs*> s_procs;
};

class CVRXNewResourcePort {
 public:
  static bool Init();
  static KLUContainer NewPort(bool flag);

 private:
  static std::atomic<const VRXNewResourcePortProcs*> s_procs;
};

// Every port.
class CVRXPort {
 public:
  // Takes a reference; "invalid container" for a dead or null container
  // and for a port without the VRX port set.
  explicit CVRXPort(KLUContainer container);
  CVRXPort(const CVRXPort& other);
  CVRXPort& operator=(const CVRXPort& other);
  virtual ~CVRXPort();

  KLUContainer GetContainer() const { return container; }
  const VRXPortProcs* PortProcs() const { return portProcs; }

  void NewPath();
  void Rect(const VRXRect& rect);
  void Clip();
  void StartTransparencyGroup(const VRXRect* area, const CVRXColorSpace& space);
  void EndTransparencyGroup();
  void Translate(float x, float y);
  void Scale(float x, float y);
  void Concat(const VRXMatrix* matrix);
  void SetColorServer(const CVRXPaint& paint);
  void Fill();

 protected:
  CVRXPort() = default;

  KLUContainer container = nullptr;
  const VRXPortProcs* portProcs = nullptr;
};

// Ports that keep a graphics state.
class CVRXGStatePort : public CVRXPort {
 public:
  explicit CVRXGStatePort(KLUContainer container);
  // Empty (null container, no reference kept) when the port is not a
  // GState port.
  explicit CVRXGStatePort(const CVRXPort& port);
  CVRXGStatePort(const CVRXGStatePort& other) = default;
  CVRXGStatePort& operator=(const CVRXGStatePort& other) = default;

  const VRXGStatePortProcs* GStateProcs() const { return gstateProcs; }

 protected:
  const VRXGStatePortProcs* gstateProcs = nullptr;
};

class CVRXRasterPort : public CVRXGStatePort {
 public:
  // A port drawing into the image, erased when made.
  explicit CVRXRasterPort(const CVRXImage& image);
  CVRXRasterPort(const CVRXRasterPort& other) = default;
  CVRXRasterPort& operator=(const CVRXRasterPort& other) = default;

  const VRXRasterPortProcs* RasterProcs() const { return rasterProcs; }
  void Erase();

 private:
  const VRXRasterPortProcs* rasterProcs = nullptr;
};

// Ports of the graphix model.
class CVRXGraphixPort {
 public:
  // Keeps the container without adding a reference.
  explicit CVRXGraphixPort(KLUContainer container);
  CVRXGraphixPort(const CVRXGraphixPort& other);
  CVRXGraphixPort& operator=(const CVRXGraphixPort& other);
  virtual ~CVRXGraphixPort();

  KLUContainer GetContainer() const { return container; }
  const VRXGraphixPortProcs* GraphixProcs() const { return graphixProcs; }

 protected:
  CVRXGraphixPort() = default;
  void LookUp();

  KLUContainer container = nullptr;
  const VRXGraphixPortProcs* graphixProcs = nullptr;
};

// What the PDF library is handed: a graphix port drawing into a GState port.
class CVRXGraphixToGStatePort : public CVRXGraphixPort {
 public:
  explicit CVRXGraphixToGStatePort(const CVRXPort& port);
  CVRXGraphixToGStatePort(const CVRXGraphixToGStatePort& other) = default;
  CVRXGraphixToGStatePort& operator=(const CVRXGraphixToGStatePort& other) = default;

  // Null when the interface cannot be bound.
  const VRXGraphixToGStatePortProcs* GraphixToGStateProcs() const { return graphixToGStateProcs; }

 private:
  const VRXGraphixToGStatePortProcs* graphixToGStateProcs = nullptr;
};

class CVRXGraphixCapturePort : public CVRXGraphixPort {
 public:
  explicit CVRXGraphixCapturePort(KLUContainer x);
};

}  // namespace KLU_T_MT
