// Ports drawing into several ports ("VRX.MultiPlexPort"), and the machinery
// they share with resource ports: each operation of the VRX port set goes
// to every port held, the GState-port queries to the first, which keeps
// the state (a GState port of the multiplex port's own).

#include <algorithm>
#include <utility>

#include "meetrix/vrx/paint_names.h"
#include "meetrix/vrx/paint_procs.h"
#include "meetrix/vrx/port_names.h"
#include "port_extras.h"
#include "port_fanout.h"

namespace vrx {
namespace {

// Lets one port stand for several by keeping a list of bound targets, each a port reference with
// its two method tables. Each sends a drawing call to every target, while First and the dictionary
// functions use only the front target, the state keeper, so the list must never be empty and its
// front must stay in place. NewMultiPlex puts the keeper there, and AppendPort and RemovePort work
// behind it. The classes listed here let FanoutOf recognise other fanout ports too, so
// RegisterMultiPlexPorts, which clears the list, has to run before other fanout classes are
// registered.
std::vector<KLUClass> g_fanout_classes;
KLUClass g_multiplex_class = nullptr;

Fanout& Checked(KLUContainer container) {
  Fanout* fanout = FanoutOf(container);
  if (!fanout) throw Failure("not a port");
  return *fanout;
}

// The unused pointer is only a tag: its type selects the overload, so Each can find the right
// table from the struct its slot belongs to.
const VRXPortProcs& Table(const FanoutTarget& target, const VRXPortProcs*) {
  return target.procs;
}
const VRXGStatePortProcs& Table(const FanoutTarget& target, const VRXGStatePortProcs*) {
  return target.gstate;
}

// Every port gets the call; the first failure is answered. The list is
// copied: a port drawn into may change what this one holds.
template <auto Slot>
struct Each;
// The table struct and argument types are deduced from the slot itself, so Run gets exactly the
// signature the table entry needs. Only slots that return KLUError and take the container first
// match.
template <typename S, typename... A, KLUError (*S::*Slot)(KLUContainer, A...)>
struct Each<Slot> {
  static KLUError Run(KLUContainer container, A... args) {
    const std::vector<FanoutTarget> targets = Checked(container).targets;
    KLUError first = nullptr;
    for (const FanoutTarget& target : targets) {
      KLUError error =
          (Table(target, static_cast<const S*>(nullptr)).*Slot)(target.port.Get(), args...);
      // A failure does not stop the loop, so the remaining ports still get the call and their
      // states stay in step. Only one error can be returned; if the second and third ports both
      // fail, the second's is returned and the third's is released here.
      if (error && first) {
        Base().errors.Release(error);
      } else if (error) {
        first = error;
      }
    }
    return first;
  }
};

// The state keeper alone answers.
template <auto Slot>
struct First;
template <typename R, typename... A, R (*VRXGStatePortProcs::*Slot)(KLUContainer, A...)>
struct First<Slot> {
  static R Run(KLUContainer container, A... args) {
    // The front target is used without an emptiness check, relying on the keeper being put in at
    // creation and never removed.
    const FanoutTarget& keeper = Checked(container).targets.front();
    return (keeper.gstate.*Slot)(keeper.port.Get(), args...);
  }
};

int32_t GetPortType(KLUContainer container) {
  // Tested before FanoutOf, which recognises multiplex ports as well and would report them as
  // resource ports.
  if (InstanceOf<Fanout>(container, g_multiplex_class)) return kMultiPlexPortType;
  return FanoutOf(container) ? kResourcePortType : 0;
}

int32_t IsGStatePort(KLUContainer container) {
  return FanoutOf(container) ? 1 : 0;
}

int32_t CurrentGStateLevel(KLUContainer container) {
  const Fanout* fanout = FanoutOf(container);
  // This entry is installed without kSafe and has no error to return, so a container that is no
  // fanout port gives level 0 instead of raising Failure.
  if (!fanout) return 0;
  const FanoutTarget& keeper = fanout->targets.front();
  return keeper.gstate.CurrentGStateLevel(keeper.port.Get());
}

// Sits in the port table, where most entries go to every port, but a query needs a single answer.
// SetColorConvertOptions reaches all targets, the keeper included, so the keeper's options are the
// ones last set through this port.
KLUError GetColorConvertOptions(KLUContainer container, KLUContainer* out) {
  const FanoutTarget& keeper = Checked(container).targets.front();
  return keeper.procs.GetColorConvertOptions(keeper.port.Get(), out);
}

// As an option dictionary, a fanout port is its state keeper.
KLUContainer Keeper(KLUContainer container) {
  const Fanout* fanout = FanoutOf(container);
  // Other containers pass through unchanged, which lets DictionaryCopyEntries take a plain
  // dictionary as its source.
  return fanout ? fanout->targets.front().port.Get() : container;
}

const VRXPortProcs& KeeperProcs(KLUContainer container) {
  return Checked(container).targets.front().procs;
}

KLUError DictionaryClone(KLUContainer* out, KLUContainer container) {
  return KeeperProcs(container).Clone(out, Keeper(container));
}

KLUError DictionaryCopyEntries(KLUContainer to, KLUContainer from) {
  // The destination must be a fanout port, as KeeperProcs raises Failure otherwise; the source may
  // be any container the keeper's CopyEntries accepts. Entries go into the keeper alone and do not
  // reach the other targets.
  return KeeperProcs(to).CopyEntries(Keeper(to), Keeper(from));
}

KLUError DictionaryGet(uintptr_t* value, KLUContainer container, KLUStringAtom key) {
  return KeeperProcs(container).Get(value, Keeper(container), key);
}

KLUError DictionarySet(KLUContainer container, KLUStringAtom key, uintptr_t value,
                       DQEValueProc add_ref, DQEValueProc release) {
  return KeeperProcs(container).Set(Keeper(container), key, value, add_ref, release);
}

// Option bits are the keeper's.
KLUError PortOptions(KLUContainer container, uint32_t bits, uint32_t mask, uint32_t* previous) {
  return KeeperProcs(container).PortOptions(Keeper(container), bits, mask, previous);
}

// Multiplex ports.

KLUContainer NewMultiPlex() {
  KLUContainer keeper = nullptr;
  Check(Published<VRXNewGStatePortProcs>(vrx_names::kNewGStatePort).NewPort(&keeper));
  auto fanout = std::make_unique<Fanout>();
  // The keeper must be the first target pushed, since the queries and RemovePort identify it by
  // its position alone.
  fanout->targets.push_back(BindTarget(keeper));
  return NewInstance(g_multiplex_class, std::move(fanout), false);
}

Fanout& MultiPlex(KLUContainer container) {
  Fanout* fanout = InstanceOf<Fanout>(container, g_multiplex_class);
  if (!fanout) throw Failure("not a multiplex port");
  return *fanout;
}

KLUError AppendPort(KLUContainer container, KLUContainer port) {
  Fanout& fanout = MultiPlex(container);
  if (!port) throw Failure("no port");
  // Refuses the multiplex port itself and any port that leads back to it. If A holds B, appending
  // A to B would make each drawing call circle between them without end.
  if (Reaches(port, container)) throw Failure("the port draws into the multiplex port");
  for (const FanoutTarget& target : fanout.targets) {
    // A port held twice would receive each call twice, for example two GSave calls or a doubled
    // Translate. The keeper is compared too.
    if (target.port.Get() == port) throw Failure("the port is already in the multiplex port");
  }
  // Comes last, and BindTarget raises for unsuitable ports, so a refused port leaves the list as
  // it was. Calls made earlier are not replayed: the new port receives only what follows.
  fanout.targets.push_back(BindTarget(port));
  return nullptr;
}

KLUError RemovePort(KLUContainer container, KLUContainer port) {
  Fanout& fanout = MultiPlex(container);
  // The state keeper is the multiplex port's own, never handed out.
  auto found = std::find_if(fanout.targets.begin() + 1, fanout.targets.end(),
                            [&](const FanoutTarget& target) { return target.port.Get() == port; });
  // The search starts behind the front target, so asking to remove the keeper fails like any
  // unknown port.
  if (!port || found == fanout.targets.end()) throw Failure("not in the multiplex port");
  fanout.targets.erase(found);
  return nullptr;
}

// A multiplex port holding only its keeper: it tracks the graphics state and answers queries, but
// passes drawing to no other port until one is appended.
KLUError NullPort(KLUContainer* out) {
  *OutParam(out) = nullptr;
  *out = NewMultiPlex();
  return nullptr;
}

KLUError NewPort(KLUContainer* out, KLUContainer first, KLUContainer second) {
  *OutParam(out) = nullptr;
  // Made outside the try block because a failure here leaves nothing to free, while a failing
  // append below has to dispose of the new port.
  KLUContainer made = NewMultiPlex();
  try {
    // Either port may be null and is then passed over; two nulls give the same result as NullPort.
    // Passing one port twice fails in AppendPort.
    for (KLUContainer port : {first, second}) {
      if (port) AppendPort(made, port);
    }
  } catch (...) {
    // Unowned until handed out: a reference taken and dropped frees it.
    Base().containers.AddRef(made);
    Base().containers.Release(made);
    throw;
  }
  *out = made;
  return nullptr;
}

// Into the GState port behind a graphix port.
KLUError NewGStateToGraphixPort(KLUContainer* out, KLUContainer graphix, int32_t) {
  KLUContainer target = GraphixTarget(graphix);
  // The second lookup is tried only when the first finds nothing, so both kinds of graphix port
  // are accepted.
  if (!target) target = GraphixResourceTarget(graphix);
  if (!target) throw Failure("not a graphix port");
  return NewPort(out, target, nullptr);
}

}  // namespace

VRXNewGStateToGraphixPortProcs NewGStateToGraphixPortProcs() {
  return {kSafe<NewGStateToGraphixPort>};
}

FanoutTarget BindTarget(KLUContainer port) {
  FanoutTarget target;
  target.port = Ref(port);
  // The order matters: IsGStatePort can be called only once the second table is bound. Both tables
  // are stored with the reference, so later calls go straight to the methods without another
  // lookup.
  if (!BindMethods(port, vrx_names::kPort, target.procs) ||
      !BindMethods(port, vrx_names::kGStatePort, target.gstate) ||
      !target.gstate.IsGStatePort(port)) {
    throw Failure("not a GState port");
  }
  return target;
}

// Recognises every class registered through RegisterFanoutClass, not just the multiplex class;
// null means the container is none of them.
Fanout* FanoutOf(KLUContainer container) {
  for (KLUClass cls : g_fanout_classes) {
    if (Fanout* fanout = InstanceOf<Fanout>(container, cls)) return fanout;
  }
  return nullptr;
}

// Follows nested fanout ports to any depth: with A holding B and B holding C, A reaches C. The
// recursion ends because AppendPort refuses ports that would close a loop.
bool Reaches(KLUContainer port, KLUContainer into) {
  if (port == into) return true;
  const Fanout* fanout = FanoutOf(port);
  if (!fanout) return false;
  return std::any_of(fanout->targets.begin(), fanout->targets.end(),
                     [&](const FanoutTarget& target) { return Reaches(target.port.Get(), into); });
}

VRXPortProcs FanoutPortProcs() {
  VRXPortProcs p{};
// Wraps the broadcasting Run of the slot with the same name, so an entry cannot be wired to
// another operation by mistake. Queries and dictionary entries are set by hand because they answer
// from one port.
#define MEETRIX_EACH(name) p.name = kSafe<&Each<&VRXPortProcs::name>::Run>
  p.GetPortType = &GetPortType;
  p.GetKLUError = kSafe<GetKeptError<Checked>>;
  p.SetKLUError = kSafe<SetKeptError<Checked>>;
  p.PortOptions = kSafe<PortOptions>;
  MEETRIX_EACH(SetFlat);
  MEETRIX_EACH(SetSmoothness);
  MEETRIX_EACH(SetColorConvertOptions);
  p.GetColorConvertOptions = kSafe<GetColorConvertOptions>;
  MEETRIX_EACH(SetRenderIntent);
  MEETRIX_EACH(SetOverPrintMode);
  MEETRIX_EACH(NewPath);
  MEETRIX_EACH(MoveTo);
  MEETRIX_EACH(RMoveTo);
  MEETRIX_EACH(LineTo);
  MEETRIX_EACH(CurveTo);
  MEETRIX_EACH(CurveToV);
  MEETRIX_EACH(ClosePath);
  MEETRIX_EACH(Rect);
  MEETRIX_EACH(Clip);
  MEETRIX_EACH(EOClip);
  MEETRIX_EACH(ClipPath);
  MEETRIX_EACH(SetAlpha);
  MEETRIX_EACH(SetAlphaServer);
  MEETRIX_EACH(RemoveAlphaServer);
  MEETRIX_EACH(StartTransparencyGroup);
  MEETRIX_EACH(EndTransparencyGroup);
  MEETRIX_EACH(SetOverPrint);
  MEETRIX_EACH(SetBlendingMode);
  MEETRIX_EACH(GSave);
  MEETRIX_EACH(GRestore);
  MEETRIX_EACH(Translate);
  MEETRIX_EACH(Scale);
  MEETRIX_EACH(Concat);
  MEETRIX_EACH(Rotate);
  MEETRIX_EACH(SetLineWidth);
  MEETRIX_EACH(SetLineDash);
  MEETRIX_EACH(SetLineCap);
  MEETRIX_EACH(SetLineJoin);
  MEETRIX_EACH(SetMiterLimit);
  MEETRIX_EACH(SetStrokeAdjust);
  MEETRIX_EACH(SetColorServer);
  MEETRIX_EACH(Fill);
  MEETRIX_EACH(EOFill);
  MEETRIX_EACH(FillPath);
  MEETRIX_EACH(Stroke);
  MEETRIX_EACH(StrokePath);
  MEETRIX_EACH(Image);
  MEETRIX_EACH(Show);
  MEETRIX_EACH(ShowNoList);
  MEETRIX_EACH(TextClip);
  MEETRIX_EACH(TextClipNoList);
  MEETRIX_EACH(ShadingFill);
#undef MEETRIX_EACH
  p.Clone = kSafe<DictionaryClone>;
  p.CopyEntries = kSafe<DictionaryCopyEntries>;
  p.Get = kSafe<DictionaryGet>;
  p.Set = kSafe<DictionarySet>;
  return p;
}

VRXGStatePortProcs FanoutGStateProcs() {
  VRXGStatePortProcs g{};
// Like the port table's macro, but the wrapped call goes to the keeper alone, whose result is
// returned as it is.
#define MEETRIX_FIRST(name) g.name = kSafe<&First<&VRXGStatePortProcs::name>::Run>
  g.IsGStatePort = &IsGStatePort;
  MEETRIX_FIRST(GetMatrix);
  MEETRIX_FIRST(GetStrokeParams);
  MEETRIX_FIRST(GetRenderIntent);
  MEETRIX_FIRST(GetOverPrintMode);
  MEETRIX_FIRST(GetGStateColorOptions);
  g.CurrentGStateLevel = &CurrentGStateLevel;
  MEETRIX_FIRST(GetTransparencyGroupInfo);
  MEETRIX_FIRST(GetAlpha);
  MEETRIX_FIRST(GetBlendingMode);
  MEETRIX_FIRST(GetOverPrint);
  MEETRIX_FIRST(StrokePath);
  MEETRIX_FIRST(GetColorServer);
  MEETRIX_FIRST(GetAlphaServer);
  MEETRIX_FIRST(IteratePathSegs);
#undef MEETRIX_FIRST
  // Setting the matrix is drawing state: every port takes it.
  g.SetMatrix = kSafe<&Each<&VRXGStatePortProcs::SetMatrix>::Run>;
  // Path building reaches every port, so simplifying must as well; otherwise the keeper's path,
  // read by IteratePathSegs, would differ from the paths the other ports draw.
  g.SimplifyPath = kSafe<&Each<&VRXGStatePortProcs::SimplifyPath>::Run>;
  return g;
}

KLUClass RegisterFanoutClass(const char* name, const VRXPortProcs& port,
                             const VRXGStatePortProcs& gstate) {
  std::vector<KLUMethodDesc> methods;
  AppendMethodSet<vrx_names::kPort>(methods, port);
  AppendMethodSet<vrx_names::kGStatePort>(methods, gstate);
  // Built after both method sets are appended, since appending can move the vector's storage and
  // leave an earlier data pointer dangling.
  const KLUClassDesc desc{sizeof(KLUClassDesc), name, methods.data(), methods.size(), nullptr};
  KLUClass cls = nullptr;
  if (Base().containers.RegisterInterface(&cls, &desc)) return nullptr;
  // Recorded only after successful registration; without this entry FanoutOf would not recognise
  // ports of the class and Checked would refuse their calls.
  g_fanout_classes.push_back(cls);
  return cls;
}

bool RegisterMultiPlexPorts(meetrix::engines::Registrar& registrar) {
  // Drops classes left from an earlier registration, so FanoutOf compares only against those
  // registered since.
  g_fanout_classes.clear();
  g_multiplex_class =
      RegisterFanoutClass("VRX.MultiPlexPort", FanoutPortProcs(), FanoutGStateProcs());
  if (!g_multiplex_class) return false;
  return registrar.Register<vrx_names::kMultiPlexPort>(
      VRXMultiPlexPortProcs{kSafe<NullPort>, kSafe<NewPort>, kSafe<AppendPort>, kSafe<RemovePort>});
}

}  // namespace vrx
