#pragma once
// Objects the program implements for the SWF back end: the symbol context
// a port asks for blend-mode symbol names, and the error observer and
// resolver. The back end wraps each program object in an adaptor of its
// own, owns it from then on and deletes it through the release callback.

#include <atomic>
#include <cstdint>

#include "meetrix/client/client_base.h"
#include "meetrix/client/pos.h"
#include "meetrix/client/static_table.h"
#include "meetrix/client/string.h"
#include "meetrix/client/swf_port.h"
#include "meetrix/client/vtab.h"

namespace KLU_T_MT {

template <>
struct KLUVTabNames<VRXSWFSymbolContextProcs> {
  static constexpr const KLUMethodSetNames& kNames = swf_names::kSymbolContext;
};
template <>
struct KLUVTabNames<VRXSWFErrorObserverProcs> {
  static constexpr const KLUMethodSetNames& kNames = swf_names::kErrorObserver;
};
template <>
struct KLUVTabNames<VRXSWFErrorResolverProcs> {
  static constexpr const KLUMethodSetNames& kNames = swf_names::kErrorResolver;
};

// The per-class caches of the three method sets; each deletes its entries
// when the client stops.
class VRXSWFSymbolContextTerminate : public TDelVTabList<VRXSWFSymbolContextProcs> {
 public:
  VRXSWFSymbolContextTerminate() : TDelVTabList(KLUStaticOrder::kVRXSWFSymbolContext) {}
  static VRXSWFSymbolContextTerminate& Get();
};
class VRXSWFPortErrorObserverTerminate : public TDelVTabList<VRXSWFErrorObserverProcs> {
 public:
  VRXSWFPortErrorObserverTerminate() : TDelVTabList(KLUStaticOrder::kVRXSWFPortErrorObserver) {}
  static VRXSWFPortErrorObserverTerminate& Get();
};
class VRXSWFPortErrorResolverTerminate : public TDelVTabList<VRXSWFErrorResolverProcs> {
 public:
  VRXSWFPortErrorResolverTerminate() : TDelVTabList(KLUStaticOrder::kVRXSWFPortErrorResolver) {}
  static VRXSWFPortErrorResolverTerminate& Get();
};

using VRXSWFNewSymbolContextTable =
    TKLUStaticTable<VRXSWFNewSymbolContextProcs, swf_names::kNewSymbolContext>;
using VRXSWFNewErrorObserverTable =
    TKLUStaticTable<VRXSWFNewErrorObserverProcs, swf_names::kNewErrorObserver>;
using VRXSWFNewErrorResolverTable =
    TKLUStaticTable<VRXSWFNewErrorResolverProcs, swf_names::kNewErrorResolver>;
using VRXSWFErrorStrategistTable =
    TKLUStaticTable<VRXSWFErrorStrategistProcs, swf_names::kErrorStrategist>;
extern VRXSWFNewSymbolContextTable g_VRXSWFNewSymbolContextTable;
extern VRXSWFNewErrorObserverTable g_VRXSWFNewErrorObserverTable;
extern VRXSWFNewErrorResolverTable g_VRXSWFNewErrorResolverTable;
// Bound for completeness; the program attaches no observer.
extern VRXSWFErrorStrategistTable g_VRXSWFErrorStrategistTable;

// A symbol context of the program. Its memory comes from the base library;
// once an adaptor has been made around it, only the back end deletes it.
class ClientVRXSWFSymbolContext : public CKLUClientBase {
 public:
  virtual ~ClientVRXSWFSymbolContext() = default;
  // The name of the blend-mode symbol of `clip` (empty when the port asks
  // for the page itself): a name left in `name` is the symbol's.
  virtual int32_t GetNameForBlendmodeSymbol(CSWFPortMovieClip clip, int32_t mode,
                                            CKLUString* name) = 0;
};

class ClientVRXSWFPortErrorObserver : public CKLUClientBase {
 public:
  virtual ~ClientVRXSWFPortErrorObserver() = default;
  virtual void Warning(const CPOSDict& error, const CPOSObject& subject) = 0;
  virtual void FatalError(const CPOSDict& error, const CPOSObject& subject) = 0;
};

class ClientVRXSWFPortErrorResolver : public CKLUClientBase {
 public:
  virtual ~ClientVRXSWFPortErrorResolver() = default;
  virtual int32_t ResolveUnknownErrorType(const CPOSDict& error, const CPOSObject& subject) = 0;
};

// The back end's adaptor of a program symbol context.
class CVRXSWFSymbolContext {
 public:
  // Makes the adaptor around `object`, which the back end owns from then
  // on. When no adaptor could be made the object is deleted here and the
  // error raised: "couldn't construct NewVRXSWFSymbolContext" without the
  // factory, "null VRXSWFSymbolContext passed to CVRXSWFSymbolContext
  // constructor" when it made nothing.
  explicit CVRXSWFSymbolContext(ClientVRXSWFSymbolContext* object);
  // Around an existing adaptor, with a reference of its own: "null
  // container passed to CVRXSWFSymbolContext" for null.
  static CVRXSWFSymbolContext FromHandle(KLUContainer handle);
  CVRXSWFSymbolContext(const CVRXSWFSymbolContext& other);
  CVRXSWFSymbolContext& operator=(const CVRXSWFSymbolContext& other);
  ~CVRXSWFSymbolContext();

  KLUContainer Handle() const noexcept { return m_handle; }
  const VRXSWFSymbolContextProcs* Procs() const noexcept { return m_procs; }

 private:
  CVRXSWFSymbolContext() = default;
  KLUContainer m_handle = nullptr;
  const VRXSWFSymbolContextProcs* m_procs = nullptr;
};

// The adaptors of an error observer and resolver: the handle twice, each
// word with its own reference.
class CVRXSWFPortErrorObserver {
 public:
  explicit CVRXSWFPortErrorObserver(ClientVRXSWFPortErrorObserver* object);
  static CVRXSWFPortErrorObserver FromHandle(KLUContainer handle);
  CVRXSWFPortErrorObserver(const CVRXSWFPortErrorObserver& other);
  CVRXSWFPortErrorObserver& operator=(const CVRXSWFPortErrorObserver&) = delete;
  ~CVRXSWFPortErrorObserver();

  KLUContainer Handle() const noexcept { return m_handle; }
  const VRXSWFErrorObserverProcs* Procs() const noexcept { return m_procs; }

 private:
  CVRXSWFPortErrorObserver() = default;
  KLUContainer m_handle = nullptr;
  const VRXSWFErrorObserverProcs* m_procs = nullptr;
  KLUContainer m_second = nullptr;
};

class CVRXSWFPortErrorResolver {
 public:
  explicit CVRXSWFPortErrorResolver(ClientVRXSWFPortErrorResolver* object);
  static CVRXSWFPortErrorResolver FromHandle(KLUContainer handle);
  CVRXSWFPortErrorResolver(const CVRXSWFPortErrorResolver& other);
  CVRXSWFPortErrorResolver& operator=(const CVRXSWFPortErrorResolver&) = delete;
  ~CVRXSWFPortErrorResolver();

  KLUContainer Handle() const noexcept { return m_handle; }
  const VRXSWFErrorResolverProcs* Procs() const noexcept { return m_procs; }

 private:
  CVRXSWFPortErrorResolver() = default;
  KLUContainer m_handle = nullptr;
  const VRXSWFErrorResolverProcs* m_procs = nullptr;
  KLUContainer m_second = nullptr;
};

// The callbacks handed to the back end, exposed for the tests that play the
// back end's part.
namespace swf_callbacks {
void ReleaseSymbolContext(void* object);
KLUStringAtom NameForBlendmodeSymbol(void* object, KLUContainer movie_clip, int32_t mode,
                                     int32_t* result);
void ReleaseObserver(void* object);
void ObserverWarning(void* object, KLUContainer dictionary, KLUContainer subject);
void ObserverFatalError(void* object, KLUContainer dictionary, KLUContainer subject);
void ReleaseResolver(void* object);
int32_t ResolveUnknownErrorType(void* object, KLUContainer dictionary, KLUContainer subject);
}  // namespace swf_callbacks

}  // namespace KLU_T_MT
