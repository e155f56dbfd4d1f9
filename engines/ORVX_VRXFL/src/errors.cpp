// Error observers and resolvers made around program objects, and the error
// strategist that tells observers of the errors it is given.

#include <algorithm>
#include <cmath>

#include "internal.h"
#include "meetrix/swf/names.h"

namespace orvx {
namespace {

// Lets a program plug its own callbacks into SWF error handling. Observers and resolvers are
// containers that wrap a program object with its callbacks, and a strategist holds two lists of
// error IDs and the observers attached to it. An error passed to the strategist is looked up in
// those lists, told to the attached observers through the matching callback, and answered with an
// error handle when it is fatal. The three class handles here are set at registration and must be
// valid before a container of that class is made or looked up.
KLUClass g_observer_class = nullptr;
KLUClass g_resolver_class = nullptr;
KLUClass g_strategist_class = nullptr;

// Instance data of an observer container. Either callback may be null, in which case that sort of
// error passes the observer by. The program object is given back through release when the
// container is destroyed.
struct Observer {
  void* object = nullptr;
  KLUClientReleaseProc release = nullptr;
  VRXSWFErrorCallback warning = nullptr;
  VRXSWFErrorCallback fatal = nullptr;
};

struct Resolver {
  void* object = nullptr;
  KLUClientReleaseProc release = nullptr;
  VRXSWFResolveCallback resolve = nullptr;
};

// The lists keep the order in which IDs were added and hold no ID twice. An ID may stand in both
// lists; StrategistError then treats it as fatal.
struct Strategist {
  std::vector<int32_t> warnings;
  std::vector<int32_t> errors;
  std::vector<KLUContainer> observers;  // one reference each
};

// T must be the type stored under cls, since the cast from void* is checked by the class handle
// alone. A null container and one of another class both give null, and the error handle from a
// failed lookup is released here, so callers have nothing to clean up.
template <typename T>
T* InstanceOf(KLUContainer container, KLUClass cls) {
  void* data = nullptr;
  if (!container) return nullptr;
  if (KLUError error = Base().containers.GetInstance(&data, container, cls)) {
    Base().errors.Release(error);
    return nullptr;
  }
  return static_cast<T*>(data);
}

template <typename T>
KLUContainer NewAdaptor(KLUClass cls, std::unique_ptr<T> data) {
  KLUContainer container = nullptr;
  // Runs when the container is destroyed: the program's release comes first, then the adaptor
  // itself is freed. It calls no base library procedure, so unlike the strategist's destroyer it
  // needs no check of started.
  auto destroy = [](void* p) {
    std::unique_ptr<T> adaptor(static_cast<T*>(p));
    if (adaptor->release) adaptor->release(adaptor->object);
  };
  if (KLUError error = Base().containers.NewFullContainer(&container, cls, data.get(), destroy)) {
    // The program object stays the caller's when no adaptor was made.
    Base().errors.Release(error);
    return nullptr;
  }
  // The container owns the data from here on. Letting go any earlier would leak it when
  // NewFullContainer fails.
  data.release();
  return container;
}

KLUContainer NewObserver(void* object, KLUClientReleaseProc release, VRXSWFErrorCallback warning,
                         VRXSWFErrorCallback fatal) {
  // The procedure is called through a C-style table, so an exception from the allocation must end
  // here as a null handle. The program's release is not called in that case.
  try {
    return NewAdaptor(g_observer_class, std::make_unique<Observer>(Observer{object, release,
                                                                            warning, fatal}));
  } catch (...) {
    return nullptr;
  }
}

// A container that is no observer, or an observer without a warning callback, is passed over
// silently, so one such entry does not stop the strategist's loop over the others.
void ObserverWarning(KLUContainer observer, KLUContainer dictionary, KLUContainer subject) {
  if (auto* o = InstanceOf<Observer>(observer, g_observer_class); o && o->warning) {
    o->warning(o->object, dictionary, subject);
  }
}

void ObserverFatal(KLUContainer observer, KLUContainer dictionary, KLUContainer subject) {
  if (auto* o = InstanceOf<Observer>(observer, g_observer_class); o && o->fatal) {
    o->fatal(o->object, dictionary, subject);
  }
}

KLUContainer NewResolver(void* object, KLUClientReleaseProc release,
                         VRXSWFResolveCallback resolve) {
  try {
    return NewAdaptor(g_resolver_class,
                      std::make_unique<Resolver>(Resolver{object, release, resolve}));
  } catch (...) {
    return nullptr;
  }
}

int32_t Resolve(KLUContainer resolver, KLUContainer dictionary, KLUContainer subject) {
  auto* r = InstanceOf<Resolver>(resolver, g_resolver_class);
  // Without a resolver or callback the answer is 0, which a caller cannot tell from a callback
  // that answered 0 itself.
  return r && r->resolve ? r->resolve(r->object, dictionary, subject) : 0;
}

// Strategists --------------------------------------------------------------------

Strategist& StrategistOf(KLUContainer container) {
  // Throws instead of answering null, so it must be called inside a Guard body, which turns the
  // Failure into an error handle.
  auto* s = InstanceOf<Strategist>(container, g_strategist_class);
  if (!s) throw Failure("not an error strategist");
  return *s;
}

KLUContainer NewStrategist() {
  try {
    auto data = std::make_unique<Strategist>();
    KLUContainer container = nullptr;
    auto destroy = [](void* p) {
      std::unique_ptr<Strategist> s(static_cast<Strategist*>(p));
      // Once the library has stopped, the observer references are left alone and just the
      // strategist's own memory is freed.
      if (!Base().started) return;
      for (KLUContainer o : s->observers) Base().containers.Release(o);
    };
    if (KLUError error =
            Base().containers.NewFullContainer(&container, g_strategist_class, data.get(), destroy)) {
      Base().errors.Release(error);
      return nullptr;
    }
    data.release();
    return container;
  } catch (...) {
    return nullptr;
  }
}

// Error IDs from a POS array of POS numbers.
std::vector<int32_t> Ids(KLUContainer array) {
  // Any bad element throws, so the caller gets either the whole list of IDs or none of it. An
  // empty array is valid and gives an empty list.
  if (!array || !Base().arrays.IsPOSArray(array)) throw Failure("conditions are not an array");
  std::vector<int32_t> ids;
  const uint32_t count = Base().arrays.Count(array);
  for (uint32_t i = 0; i < count; ++i) {
    KLUContainer item = Base().arrays.GetAt(array, i);
    if (!item || !Base().numbers.IsPOSNumber(item)) throw Failure("condition is not a number");
    const double v = Base().numbers.Get(item);
    // The range is checked before the cast because converting an out-of-range double to int32_t is
    // undefined. For example 2147483647 passes, 2147483648 and 1.5 fail, and NaN is caught by
    // isfinite, as each range comparison with it would be false.
    if (!std::isfinite(v) || v < INT32_MIN || v > INT32_MAX || v != std::floor(v)) {
      throw Failure("condition is not an error ID");
    }
    ids.push_back(static_cast<int32_t>(v));
  }
  return ids;
}

KLUError AddConditions(KLUContainer s, KLUContainer array, bool errors) {
  return Guard(nullptr, [&] {
    Strategist& strategist = StrategistOf(s);
    // The array is read in full before either list is touched, so a bad element leaves the
    // strategist as it was.
    const std::vector<int32_t> ids = Ids(array);
    auto& list = errors ? strategist.errors : strategist.warnings;
    for (int32_t id : ids) {
      // Adding 5, 7, 5 to an empty list leaves 5, 7; repeating the call changes nothing.
      if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
    }
  });
}
KLUError AddWarningConditions(KLUContainer s, KLUContainer array) {
  return AddConditions(s, array, false);
}
KLUError AddErrorConditions(KLUContainer s, KLUContainer array) {
  return AddConditions(s, array, true);
}

// A new array the caller owns one reference of.
KLUError GetConditions(KLUContainer s, KLUContainer* out, bool errors) {
  // Cleared before anything can fail, so a caller that ignores the error finds null and not a
  // stale handle.
  if (out) *out = nullptr;
  return Guard(nullptr, [&] {
    if (!out) throw Failure("no out-parameter");
    Strategist& strategist = StrategistOf(s);
    KLUContainer array = Base().arrays.NewPOSArray();
    if (!array) throw std::bad_alloc();
    // This is the reference handed to the caller. Until *out is set it belongs to this function,
    // so the failure path below has to release it.
    Base().containers.AddRef(array);
    for (int32_t id : errors ? strategist.errors : strategist.warnings) {
      KLUContainer number = Base().numbers.NewPOSNumber(id);
      KLUError error = number ? Base().arrays.Append(array, number) : nullptr;
      // A number that could not be made leaves error null, so both must be tested. Either way the
      // half-filled array is dropped and the caller sees an out-of-memory error.
      if (!number || error) {
        if (error) Base().errors.Release(error);
        Base().containers.Release(array);
        throw std::bad_alloc();
      }
    }
    *out = array;
  });
}
KLUError GetWarningConditions(KLUContainer s, KLUContainer* out) {
  return GetConditions(s, out, false);
}
KLUError GetErrorConditions(KLUContainer s, KLUContainer* out) {
  return GetConditions(s, out, true);
}

KLUError AttachObserver(KLUContainer s, KLUContainer observer) {
  return Guard(nullptr, [&] {
    Strategist& strategist = StrategistOf(s);
    if (!InstanceOf<Observer>(observer, g_observer_class)) throw Failure("not an error observer");
    // Attaching the same handle again succeeds without a second entry or reference, so one
    // RemoveObserver call always undoes it.
    if (std::find(strategist.observers.begin(), strategist.observers.end(), observer) !=
        strategist.observers.end()) {
      return;
    }
    // Room is made before the reference is taken, so push_back cannot throw and leave a reference
    // that no list entry accounts for.
    strategist.observers.reserve(strategist.observers.size() + 1);
    Base().containers.AddRef(observer);
    strategist.observers.push_back(observer);
  });
}

KLUError RemoveObserver(KLUContainer s, KLUContainer observer) {
  return Guard(nullptr, [&] {
    Strategist& strategist = StrategistOf(s);
    auto it = std::find(strategist.observers.begin(), strategist.observers.end(), observer);
    if (it == strategist.observers.end()) throw Failure("observer not attached");
    // The entry goes before the reference does. Release may destroy the observer and run the
    // program's release callback, and by then the list must no longer name it.
    strategist.observers.erase(it);
    Base().containers.Release(observer);
  });
}

KLUError StrategistError(KLUContainer s, KLUContainer dictionary, KLUContainer subject) {
  int32_t fatal_id = 0;
  // Kept apart from fatal_id because 0 can be a listed error ID as well.
  bool fatal = false;
  if (KLUError error = Guard(nullptr, [&] {
        Strategist& strategist = StrategistOf(s);
        if (!dictionary || !Base().dicts.IsPOSDict(dictionary)) {
          throw Failure("error description is not a dictionary");
        }
        KLUContainer number = Base().dicts.Get(dictionary, Base().error_id_key);
        if (!number || !Base().numbers.IsPOSNumber(number)) throw Failure("error without an ID");
        const double v = Base().numbers.Get(number);
        if (!std::isfinite(v) || v < INT32_MIN || v > INT32_MAX) throw Failure("bad error ID");
        const auto id = static_cast<int32_t>(v);
        const auto has = [](const std::vector<int32_t>& list, int32_t x) {
          return std::find(list.begin(), list.end(), x) != list.end();
        };
        // A copy: an observer may attach or remove observers while told.
        const std::vector<KLUContainer> observers = strategist.observers;
        // The error list is tried first: an ID of 7 in both lists reaches the fatal callbacks and
        // no warning callback. An ID in neither list is told to nobody and the procedure answers
        // null.
        if (has(strategist.errors, id)) {
          fatal = true;
          fatal_id = id;
          for (KLUContainer o : observers) ObserverFatal(o, dictionary, subject);
        } else if (has(strategist.warnings, id)) {
          for (KLUContainer o : observers) ObserverWarning(o, dictionary, subject);
        }
      })) {
    return error;
  }
  // Observers have been told by now. Null therefore means a warning or an unlisted error, while a
  // handle means either a fatal error or a description that could not be read.
  return fatal ? Error("fatal error " + std::to_string(fatal_id)) : nullptr;
}

bool RegisterClass(KLUClass* cls, const char* signature, const std::vector<KLUMethodDesc>& methods) {
  const KLUClassDesc desc{sizeof(KLUClassDesc), signature, methods.data(), methods.size(), nullptr};
  if (KLUError error = Base().containers.RegisterInterface(cls, &desc)) {
    Base().errors.Release(error);
    return false;
  }
  return true;
}

}  // namespace

bool RegisterErrorInterfaces(meetrix::engines::Registrar& registrar) {
  std::vector<KLUMethodDesc> observer_methods, resolver_methods;
  meetrix::engines::AppendMethods(observer_methods, swf_names::kErrorObserver,
                                  VRXSWFErrorObserverProcs{&ObserverWarning, &ObserverFatal});
  meetrix::engines::AppendMethods(resolver_methods, swf_names::kErrorResolver,
                                  VRXSWFErrorResolverProcs{&Resolve});
  // Classes come before the interfaces below, whose procedures make containers of them. The
  // strategist class has no methods of its own; its procedures are reached through the registered
  // interface.
  if (!RegisterClass(&g_observer_class, "ORVX_VRXFL.SWFErrorObserver", observer_methods) ||
      !RegisterClass(&g_resolver_class, "ORVX_VRXFL.SWFErrorResolver", resolver_methods) ||
      !RegisterClass(&g_strategist_class, "ORVX_VRXFL.SWFErrorStrategist", {})) {
    return false;
  }
  VRXSWFErrorStrategistProcs strategist{&NewStrategist,      &AddWarningConditions,
                                        &AddErrorConditions, &GetWarningConditions,
                                        &GetErrorConditions, &AttachObserver,
                                        &RemoveObserver,     &StrategistError};
  return registrar.Register<swf_names::kNewErrorObserver>(
             VRXSWFNewErrorObserverProcs{&NewObserver}) &&
         registrar.Register<swf_names::kNewErrorResolver>(
             VRXSWFNewErrorResolverProcs{&NewResolver}) &&
         registrar.Register<swf_names::kErrorStrategist>(strategist);
}

}  // namespace orvx
