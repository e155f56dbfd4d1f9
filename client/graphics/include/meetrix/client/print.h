#pragma once
// Print production: OPI references, EPS containers and PostScript resource
// information, and the program objects that act as an EPS client or a
// resource-information client. A program object handed to the library
// belongs to it from then on: the library frees it through the release
// callback, and a registration that fails frees it at once.

#include <atomic>
#include <cstdint>

#include "meetrix/client/container_holder.h"
#include "meetrix/client/static_table.h"
#include "meetrix/client/streams.h"
#include "meetrix/client/vtab.h"
#include "meetrix/vrx/print_names.h"
#include "meetrix/vrx/print_procs.h"

namespace KLU_T_MT {

class CVRXPort;
class CVRXGStatePort;

using VRXNewOPITable = TKLUStaticTable<VRXNewOPIProcs, vrx_names::kNewOPI>;
using VRXOPITable = TKLUStaticTable<VRXOPIProcs, vrx_names::kOPI>;
using VRXNewEPSClientTable = TKLUStaticTable<VRXNewEPSClientProcs, vrx_names::kNewEPSClient>;
using VRXPrintMarksTable = TKLUStaticTable<VRXPrintMarksProcs, vrx_names::kPrintMarks>;
using VRXPrintInfoTable = TKLUStaticTable<VRXPrintInfoProcs, vrx_names::kPrintInfo>;
using VRXNewPrintPSResInfoTable =
    TKLUStaticTable<VRXNewPrintPSResInfoProcs, vrx_names::kNewPrintPSResInfo>;
using VRXPrintSessionTable = TKLUStaticTable<VRXPrintSessionProcs, vrx_names::kPrintSession>;
using VRXPrintParamsFactoryTable =
    TKLUStaticTable<VRXPrintParamsFactoryProcs, vrx_names::kPrintParamsFactory>;
using VRXPPDFactoryTable = TKLUStaticTable<VRXPPDFactoryProcs, vrx_names::kPPDFactory>;
using VRXPrintRecordTable = TKLUStaticTable<VRXPrintRecordProcs, vrx_names::kPrintRecord>;
using VRXTrapRecorderPortTable =
    TKLUStaticTable<VRXTrapRecorderPortProcs, vrx_names::kTrapRecorderPort>;
using VRXPrintTrapPreviewerTable =
    TKLUStaticTable<VRXPrintTrapPreviewerProcs, vrx_names::kPrintTrapPreviewer>;
extern VRXNewOPITable g_VRXNewOPITable;
extern VRXOPITable g_VRXOPITable;
extern VRXNewEPSClientTable g_VRXNewEPSClientTable;
extern VRXPrintMarksTable g_VRXPrintMarksTable;
extern VRXPrintInfoTable g_VRXPrintInfoTable;
extern VRXNewPrintPSResInfoTable g_VRXNewPrintPSResInfoTable;
extern VRXPrintSessionTable g_VRXPrintSessionTable;
extern VRXPrintParamsFactoryTable g_VRXPrintParamsFactoryTable;
extern VRXPPDFactoryTable g_VRXPPDFactoryTable;
extern VRXPrintRecordTable g_VRXPrintRecordTable;
extern VRXTrapRecorderPortTable g_VRXTrapRecorderPortTable;
extern VRXPrintTrapPreviewerTable g_VRXPrintTrapPreviewerTable;

// The per-class caches of the EPS container, print device controller and
// resource-information sets, and their cleaning singletons.
int32_t LoadVRXEPSContainerVTab(KLUContainer container, int32_t optional, KLUProcAddr* procedures);
int32_t LoadVRXPrintDeviceControllerVTab(KLUContainer container, int32_t optional,
                                         KLUProcAddr* procedures);
int32_t LoadVRXPrintPSResInfoVTab(KLUContainer container, int32_t optional,
                                  KLUProcAddr* procedures);
extern KLUVTabListGeneric g_VRXEPSContainerList;
extern KLUVTabListGeneric g_VRXPrintDeviceControllerList;
extern KLUVTabListGeneric g_VRXPrintPSResInfoList;
class CVRXEPSClientTerminate : public KLUVTabListTerminate {
 public:
  CVRXEPSClientTerminate();
  static CVRXEPSClientTerminate& Get();
};
class CVRXPrintDeviceControllerTerminate : public KLUVTabListTerminate {
 public:
  CVRXPrintDeviceControllerTerminate();
  static CVRXPrintDeviceControllerTerminate& Get();
};
class CVRXPrintPSResInfoClientTerminate : public KLUVTabListTerminate {
 public:
  CVRXPrintPSResInfoClientTerminate();
  static CVRXPrintPSResInfoClientTerminate& Get();
};

class CVRXNewOPI {
 public:
  static bool Init();
  static KLUContainer NewOPIV4(VRXPrintValue a, VRXPrintValue b, bool flag);
  static KLUContainer NewOPI(VRXPrintValue a, bool flag);

 private:
  static std::atomic<const VRXNewOPIProcs*> s_procs;
};

class CVRXOPI {
 public:
  CVRXOPI() = default;
  // A reference when the container is not null ("invalid container" when
  // that fails); the table only for a container.
  explicit CVRXOPI(KLUContainer container);
  KLUContainer GetContainer() const { return m_container.Get(); }
  const VRXOPIProcs* Procs() const { return m_procs; }
  KLUContainer HandOver() { return m_container.HandOver(); }

 private:
  TKLUContainerHolder m_container;
  const VRXOPIProcs* m_procs = nullptr;
};

// The program's side of resource information: what a resource-information
// client forwards to.
class ClientVRXPrintPSResInfo {
 public:
  virtual ~ClientVRXPrintPSResInfo() = default;
  virtual void FontNeeded(VRXPrintValue a, VRXPrintValue b) = 0;
  virtual void FontSupplied(VRXPrintValue a, VRXPrintValue b) = 0;
  virtual void ProcNeeded(VRXPrintValue a, VRXPrintValue b, VRXPrintValue c, VRXPrintValue d) = 0;
  virtual void ProcSupplied(VRXPrintValue a, VRXPrintValue b, VRXPrintValue c, VRXPrintValue d) = 0;
  virtual void Ink(VRXPrintValue a, VRXPrintValue b, VRXPrintValue c) = 0;
  virtual void NInk(VRXPrintValue a, VRXPrintValue b, VRXPrintValue c) = 0;
  virtual void RGBColor(VRXPrintValue a, VRXPrintValue b, VRXPrintValue c) = 0;
  virtual void CMYKCustomColor(VRXPrintValue a, VRXPrintValue b, VRXPrintValue c) = 0;
  virtual void CMYKProcessColor(VRXPrintValue a, VRXPrintValue b, VRXPrintValue c) = 0;
  virtual void ProcessColorsUsed(uint8_t* cyan, uint8_t* magenta, uint8_t* yellow,
                                 uint8_t* black) = 0;
};

class CVRXNewPrintPSResInfo {
 public:
  static bool Init();
  // Registers the program's object (taking it over); the new container,
  // unowned, or null when the table cannot be bound or the library refuses.
  static KLUContainer NewPrintPSResInfoClient(ClientVRXPrintPSResInfo* client);

 private:
  static std::atomic<const VRXNewPrintPSResInfoProcs*> s_procs;
};

// A resource-information object of the library.
class CVRXPrintPSResInfoClient : public TKLUContainerBase {
 public:
  CVRXPrintPSResInfoClient() = default;
  // Takes a reference and binds the set ("invalid container" when either
  // fails).
  explicit CVRXPrintPSResInfoClient(KLUContainer container);
  // Registers the program's object, then as above.
  explicit CVRXPrintPSResInfoClient(ClientVRXPrintPSResInfo* client);
  CVRXPrintPSResInfoClient(const CVRXPrintPSResInfoClient& other) = default;
  CVRXPrintPSResInfoClient& operator=(const CVRXPrintPSResInfoClient& other) = default;

  KLUContainer HandOver() { return m_container.HandOver(); }

  virtual void FontNeeded(VRXPrintValue a, VRXPrintValue b) const;
  virtual void FontSupplied(VRXPrintValue a, VRXPrintValue b) const;
  virtual void ProcNeeded(VRXPrintValue a, VRXPrintValue b, VRXPrintValue c, VRXPrintValue d) const;
  virtual void ProcSupplied(VRXPrintValue a, VRXPrintValue b, VRXPrintValue c,
                            VRXPrintValue d) const;
  virtual void Ink(VRXPrintValue a, VRXPrintValue b, VRXPrintValue c) const;
  virtual void NInk(VRXPrintValue a, VRXPrintValue b, VRXPrintValue c) const;
  virtual void RGBColor(VRXPrintValue a, VRXPrintValue b, VRXPrintValue c) const;
  virtual void CMYKCustomColor(VRXPrintValue a, VRXPrintValue b, VRXPrintValue c) const;
  virtual void CMYKProcessColor(VRXPrintValue a, VRXPrintValue b, VRXPrintValue c) const;
  virtual void ProcessColorsUsed(bool* cyan, bool* magenta, bool* yellow, bool* black) const;
  // The program's object behind this container, when it is one of ours.
  void* GetClient() const;

 private:
  const VRXPrintPSResInfoProcs& Procs() const;
  const VRXPrintPSResInfoProcs* m_procs = nullptr;
};

// The program's side of an EPS container.
class ClientVRXEPSContainer {
 public:
  explicit ClientVRXEPSContainer(int32_t type) : m_type(type) {}
  virtual ~ClientVRXEPSContainer() = default;
  virtual bool PlayArtwork(CVRXPort port) = 0;
  virtual bool ExamineArtwork() = 0;
  virtual int32_t GetInjectionType() = 0;
  virtual CVRXPrintPSResInfoClient GetEPSResourceServer() = 0;
  virtual CVRXOPI GetOPI() = 0;
  virtual CKLUSimpleStream GetFontPSStream(int32_t value) = 0;
  virtual void InjectEPSContent(CKLUSimpleStream& stream, int32_t value) = 0;
  virtual bool PlayEPS(CVRXGStatePort port) = 0;

  int32_t Type() const { return m_type; }

 private:
  int32_t m_type;
};

class CVRXNewEPSClient {
 public:
  static bool Init();
  // Registers the program's object (taking it over); the new container,
  // unowned, or null when the table cannot be bound or the library refuses.
  static KLUContainer NewEPSClient(ClientVRXEPSContainer* client);

 private:
  static std::atomic<const VRXNewEPSClientProcs*> s_procs;
};

// An EPS container of the library.
class CVRXEPSClient : public TKLUContainerBase {
 public:
  // Registers the program's object, takes a reference of the container and
  // binds the set ("invalid container" when any step fails).
  explicit CVRXEPSClient(ClientVRXEPSContainer* client);
  explicit CVRXEPSClient(KLUContainer container);

  int32_t GetType() const;
  virtual bool PlayArtwork(const CVRXPort& port) const;
  virtual bool PlayEPS(const CVRXGStatePort& port) const;
  int32_t GetInjectionType() const;
  bool ExamineArtwork() const;
  // Empty when the container has none.
  CVRXPrintPSResInfoClient GetEPSResourceServer() const;
  CVRXOPI GetOPI() const;
  CKLUSimpleStream GetFontPSStream(int32_t value) const;
  void InjectEPSContent(const CKLUSimpleStream& stream, int32_t value) const;

 private:
  const VRXEPSContainerProcs* m_procs = nullptr;
};

}  // namespace KLU_T_MT
