/*
 * Wraps program objects (symbol context, error observer, error resolver) for the back end and
 * carries its calls back to them. A constructor looks up the factory table, hands the factory the
 * object with its callbacks, takes a reference of the adaptor that comes back and finds that
 * adaptor's own procedure table. Until the factory has made an adaptor, a failure deletes the
 * object here; afterwards the release callback does it. Calls from the back end arrive in
 * swf_callbacks, which cast the pointer back, wrap the raw handles and call the virtual method
 * inside a barrier.
 */
#include "meetrix/client/swf_objects.h"

#include <utility>

#include "meetrix/client/barrier.h"
#include "meetrix/client/base_tables.h"
#include "meetrix/client/errors.h"

namespace KLU_T_MT {

VRXSWFNewSymbolContextTable g_VRXSWFNewSymbolContextTable;
VRXSWFNewErrorObserverTable g_VRXSWFNewErrorObserverTable;
VRXSWFNewErrorResolverTable g_VRXSWFNewErrorResolverTable;
VRXSWFErrorStrategistTable g_VRXSWFErrorStrategistTable;

// Linked into the terminate list at static initialisation.
VRXSWFSymbolContextTerminate& VRXSWFSymbolContextTerminate::Get() {
  // Built on the first call, so a caller running earlier in static initialisation still gets a
  // constructed list.
  static VRXSWFSymbolContextTerminate instance;
  return instance;
}
VRXSWFPortErrorObserverTerminate& VRXSWFPortErrorObserverTerminate::Get() {
  static VRXSWFPortErrorObserverTerminate instance;
  return instance;
}
VRXSWFPortErrorResolverTerminate& VRXSWFPortErrorResolverTerminate::Get() {
  static VRXSWFPortErrorResolverTerminate instance;
  return instance;
}
namespace {
// The value is of no interest: the comma expression is here to run the three Get calls, in this
// order, before the program's own code needs the lists. Without it each list would be built only
// when the first adaptor of its kind is made.
[[maybe_unused]] const bool g_linked =
    (VRXSWFSymbolContextTerminate::Get(), VRXSWFPortErrorObserverTerminate::Get(),
     VRXSWFPortErrorResolverTerminate::Get(), true);

// A factory table looked up once and kept for the run.
template <typename Procs, typename Table>
const Procs& KeptFactory(std::atomic<const Procs*>& kept, Table& table, const char* failure) {
  // The acquire load pairs with the release store below. Two threads may both find null and both
  // ask the table; each then stores what it got, so no lock is needed.
  const Procs* procs = kept.load(std::memory_order_acquire);
  if (!procs) {
    procs = table.Get();
    // Nothing is stored on failure, so a later call asks the table again. The caller's message is
    // used only when Get returns null; an error that Get raises itself passes through unchanged.
    if (!procs) throw WEHException(failure);
    kept.store(procs, std::memory_order_release);
  }
  return *procs;
}

// Constant-initialised to null, so they are ready before any dynamic initialiser runs.
std::atomic<const VRXSWFNewSymbolContextProcs*> g_newSymbolContext{nullptr};
std::atomic<const VRXSWFNewErrorObserverProcs*> g_newObserver{nullptr};
std::atomic<const VRXSWFNewErrorResolverProcs*> g_newResolver{nullptr};

// The handle an adaptor factory returned, with the adaptor's reference. When
// the back end made nothing, it never took the program object: that object
// is deleted here rather than lost.
template <typename Object>
KLUContainer TakeAdaptor(KLUContainer made, Object* object, const char* failure) {
  // The null test comes first, so AddRef is never asked about a null handle. On success the caller
  // owns exactly one new reference and must release it or store it in a wrapper.
  if (!made || !KLUContainers().AddRef(made)) {
    delete object;
    throw WEHException(failure);
  }
  return made;
}

// The per-object table of an adaptor handle; on failure the reference goes
// (and with the last one the program object, through the release callback).
template <typename Procs, typename List>
const Procs* AdaptorTable(List& list, KLUContainer handle) {
  // The caller must already hold a reference of the handle and must not release it again when this
  // throws, because the handler has done so.
  try {
    return reinterpret_cast<const Procs*>(list.Find(handle));
  } catch (...) {
    KLUContainers().Release(handle);
    throw;
  }
}

}  // namespace

// --- symbol context ------------------------------------------------------

CVRXSWFSymbolContext::CVRXSWFSymbolContext(ClientVRXSWFSymbolContext* object) {
  const VRXSWFNewSymbolContextProcs* factory;
  // The caller gave up the object by calling this constructor, so a failed lookup has to delete
  // it. The try block ends before the factory call because from there on TakeAdaptor decides who
  // deletes the object; a wider block could delete it twice.
  try {
    factory = &KeptFactory(g_newSymbolContext, g_VRXSWFNewSymbolContextTable,
                           "couldn't construct NewVRXSWFSymbolContext");
  } catch (...) {
    delete object;
    throw;
  }
  // The object travels as a void pointer made from exactly this class, and the callbacks must cast
  // back to the same class. Passing a pointer of another type here would break those casts.
  const KLUContainer made = factory->NewExternalVRXSWFSymbolContext(
      object, &swf_callbacks::ReleaseSymbolContext, &swf_callbacks::NameForBlendmodeSymbol);
  m_handle = TakeAdaptor(made, object,
                         "null VRXSWFSymbolContext passed to CVRXSWFSymbolContext constructor");
  // If this throws, AdaptorTable has released the reference, and the destructor does not run for
  // an object whose constructor failed, so the handle left in m_handle is not released a second
  // time.
  m_procs = AdaptorTable<VRXSWFSymbolContextProcs>(VRXSWFSymbolContextTerminate::Get(), m_handle);
}

CVRXSWFSymbolContext CVRXSWFSymbolContext::FromHandle(KLUContainer handle) {
  if (!handle) throw WEHException("null container passed to CVRXSWFSymbolContext");
  if (!KLUContainers().AddRef(handle)) ThrowKLUErrorNamed("invalid container");
  CVRXSWFSymbolContext context;
  // Here the order matters: context is a finished local whose destructor runs during unwinding.
  // The handle is stored only after the lookup succeeded; stored earlier, a failure would release
  // it once in AdaptorTable and again in the destructor.
  context.m_procs =
      AdaptorTable<VRXSWFSymbolContextProcs>(VRXSWFSymbolContextTerminate::Get(), handle);
  context.m_handle = handle;
  return context;
}

CVRXSWFSymbolContext::CVRXSWFSymbolContext(const CVRXSWFSymbolContext& other)
    : m_procs(other.m_procs) {
  // An empty source has no reference to take, so the copy is simply empty too.
  if (other.m_handle && !KLUContainers().AddRef(other.m_handle)) {
    ThrowKLUErrorNamed("invalid container");
  }
  m_handle = other.m_handle;
}

CVRXSWFSymbolContext& CVRXSWFSymbolContext::operator=(const CVRXSWFSymbolContext& other) {
  if (this != &other) {
    // The new reference is taken before the old one goes. When both wrappers hold the same handle
    // the count therefore cannot reach zero in between, and when AddRef fails this wrapper is
    // still unchanged.
    if (other.m_handle && !KLUContainers().AddRef(other.m_handle)) {
      ThrowKLUErrorNamed("invalid container");
    }
    KLUContainers().Release(std::exchange(m_handle, other.m_handle));
    m_procs = other.m_procs;
  }
  return *this;
}

// When this is the last reference, the adaptor goes and its release callback deletes the program
// object.
CVRXSWFSymbolContext::~CVRXSWFSymbolContext() {
  if (m_handle) KLUContainers().Release(m_handle);
}

// --- observer and resolver -------------------------------------------------

CVRXSWFPortErrorObserver::CVRXSWFPortErrorObserver(ClientVRXSWFPortErrorObserver* object) {
  const VRXSWFNewErrorObserverProcs* factory;
  try {
    factory = &KeptFactory(g_newObserver, g_VRXSWFNewErrorObserverTable,
                           "couldn't construct NewVRXSWFPortErrorObserver");
  } catch (...) {
    delete object;
    throw;
  }
  const KLUContainer made = factory->NewExternalVRXSWFPortErrorObserver(
      object, &swf_callbacks::ReleaseObserver, &swf_callbacks::ObserverWarning,
      &swf_callbacks::ObserverFatalError);
  // Kept in a local until the table is found, since only one reference exists at this point and
  // the two members stand for two.
  const KLUContainer handle = TakeAdaptor(
      made, object, "null VRXSWFPortErrorObserver passed to CVRXSWFPortErrorObserver constructor");
  m_procs = AdaptorTable<VRXSWFErrorObserverProcs>(VRXSWFPortErrorObserverTerminate::Get(), handle);
  // TakeAdaptor gave the first reference and this is the second, so the count rises by 2 in all,
  // matching the two releases of the destructor.
  KLUContainers().AddRef(handle);
  m_handle = m_second = handle;
}

CVRXSWFPortErrorObserver CVRXSWFPortErrorObserver::FromHandle(KLUContainer handle) {
  if (!handle) throw WEHException("null container passed to CVRXSWFPortErrorObserver");
  if (!KLUContainers().AddRef(handle)) ThrowKLUErrorNamed("invalid container");
  CVRXSWFPortErrorObserver observer;
  observer.m_procs =
      AdaptorTable<VRXSWFErrorObserverProcs>(VRXSWFPortErrorObserverTerminate::Get(), handle);
  // Taken only after the lookup: AdaptorTable gives back one reference on failure, which at that
  // moment is the only one held.
  KLUContainers().AddRef(handle);
  observer.m_handle = observer.m_second = handle;
  return observer;
}

CVRXSWFPortErrorObserver::CVRXSWFPortErrorObserver(const CVRXSWFPortErrorObserver& other)
    : m_procs(other.m_procs) {
  // A copy adds two references of its own, one for each word. From an empty source both words stay
  // null.
  if (other.m_handle) {
    if (!KLUContainers().AddRef(other.m_handle)) ThrowKLUErrorNamed("invalid container");
    KLUContainers().AddRef(other.m_handle);
  }
  m_handle = m_second = other.m_handle;
}

// Each word is tested and released separately, so one wrapper gives back the two references it
// took.
CVRXSWFPortErrorObserver::~CVRXSWFPortErrorObserver() {
  if (m_second) KLUContainers().Release(m_second);
  if (m_handle) KLUContainers().Release(m_handle);
}

CVRXSWFPortErrorResolver::CVRXSWFPortErrorResolver(ClientVRXSWFPortErrorResolver* object) {
  const VRXSWFNewErrorResolverProcs* factory;
  try {
    factory = &KeptFactory(g_newResolver, g_VRXSWFNewErrorResolverTable,
                           "couldn't construct NewVRXSWFPortErrorResolver");
  } catch (...) {
    delete object;
    throw;
  }
  // Same hand-over as for the observer, with a single callback besides the release one.
  const KLUContainer made = factory->NewExternalVRXSWFPortErrorResolver(
      object, &swf_callbacks::ReleaseResolver, &swf_callbacks::ResolveUnknownErrorType);
  const KLUContainer handle = TakeAdaptor(
      made, object, "null VRXSWFPortErrorResolver passed to CVRXSWFPortErrorResolver constructor");
  m_procs = AdaptorTable<VRXSWFErrorResolverProcs>(VRXSWFPortErrorResolverTerminate::Get(), handle);
  KLUContainers().AddRef(handle);
  m_handle = m_second = handle;
}

CVRXSWFPortErrorResolver CVRXSWFPortErrorResolver::FromHandle(KLUContainer handle) {
  if (!handle) throw WEHException("null container passed to CVRXSWFPortErrorResolver");
  if (!KLUContainers().AddRef(handle)) ThrowKLUErrorNamed("invalid container");
  CVRXSWFPortErrorResolver resolver;
  // The members are still null during the lookup, so the destructor of resolver has nothing to
  // release if it throws.
  resolver.m_procs =
      AdaptorTable<VRXSWFErrorResolverProcs>(VRXSWFPortErrorResolverTerminate::Get(), handle);
  KLUContainers().AddRef(handle);
  resolver.m_handle = resolver.m_second = handle;
  return resolver;
}

CVRXSWFPortErrorResolver::CVRXSWFPortErrorResolver(const CVRXSWFPortErrorResolver& other)
    : m_procs(other.m_procs) {
  if (other.m_handle) {
    if (!KLUContainers().AddRef(other.m_handle)) ThrowKLUErrorNamed("invalid container");
    KLUContainers().AddRef(other.m_handle);
  }
  m_handle = m_second = other.m_handle;
}

CVRXSWFPortErrorResolver::~CVRXSWFPortErrorResolver() {
  if (m_second) KLUContainers().Release(m_second);
  if (m_handle) KLUContainers().Release(m_handle);
}

// --- callbacks -------------------------------------------------------------

namespace swf_callbacks {

// The back end calls this when it is done with the object. The delete goes through the virtual
// destructor, so the derived program class is destroyed completely.
void ReleaseSymbolContext(void* object) {
  KLUReportBarrierVoid([&] { delete static_cast<ClientVRXSWFSymbolContext*>(object); });
}

KLUStringAtom NameForBlendmodeSymbol(void* object, KLUContainer movie_clip, int32_t mode,
                                     int32_t* result) {
  return KLUReportBarrier<KLUStringAtom>(nullptr, [&]() -> KLUStringAtom {
    CKLUString name;
    // The handle constructor raises an error for null, so a null clip has to choose the empty
    // wrapper instead. A real clip is held by a reference of its own for the length of the call.
    const CSWFPortMovieClip clip = movie_clip ? CSWFPortMovieClip(movie_clip) : CSWFPortMovieClip();
    const int32_t answer =
        static_cast<ClientVRXSWFSymbolContext*>(object)->GetNameForBlendmodeSymbol(clip, mode,
                                                                                   &name);
    // The back end may pass no place for the answer. If the method throws, this line is not
    // reached and the place keeps its old value.
    if (result) *result = answer;
    // The slot's own reference goes with it; the back end gets one of its
    // own.
    return name.Atom() ? KLUStrings().AddRef(name.Atom()) : nullptr;
  });
}

namespace {
// Wraps the two raw handles for the duration of one call. A null subject becomes an empty
// CPOSObject, so the program's method can be given a reference to an object either way.
template <typename Call>
auto WithErrorArguments(KLUContainer dictionary, KLUContainer subject, Call&& call) {
  const CPOSDict error(dictionary);
  const CPOSObject object = subject ? CPOSObject(subject) : CPOSObject();
  return call(error, object);
}
}  // namespace

void ReleaseObserver(void* object) {
  KLUReportBarrierVoid([&] { delete static_cast<ClientVRXSWFPortErrorObserver*>(object); });
}

void ObserverWarning(void* object, KLUContainer dictionary, KLUContainer subject) {
  KLUReportBarrierVoid([&] {
    WithErrorArguments(dictionary, subject, [&](const CPOSDict& error, const CPOSObject& item) {
      static_cast<ClientVRXSWFPortErrorObserver*>(object)->Warning(error, item);
      return 0;
    });
  });
}

void ObserverFatalError(void* object, KLUContainer dictionary, KLUContainer subject) {
  KLUReportBarrierVoid([&] {
    WithErrorArguments(dictionary, subject, [&](const CPOSDict& error, const CPOSObject& item) {
      static_cast<ClientVRXSWFPortErrorObserver*>(object)->FatalError(error, item);
      return 0;
    });
  });
}

void ReleaseResolver(void* object) {
  KLUReportBarrierVoid([&] { delete static_cast<ClientVRXSWFPortErrorResolver*>(object); });
}

// WithErrorArguments returns whatever the inner call returns, so the object's answer becomes the
// result of the lambda.
int32_t ResolveUnknownErrorType(void* object, KLUContainer dictionary, KLUContainer subject) {
  return KLUReportBarrier<int32_t>(2, [&] {
    return WithErrorArguments(
        dictionary, subject, [&](const CPOSDict& error, const CPOSObject& item) {
          return static_cast<ClientVRXSWFPortErrorResolver*>(object)->ResolveUnknownErrorType(error,
                                                                                              item);
        });
  });
}

}  // namespace swf_callbacks
}  // namespace KLU_T_MT
