/*
 * Wraps a library's flattening procedure tables in C++ classes for settings, a flattening port and
 * a manager that steps through tiles. Settings feed the constructors of both the port and the
 * manager, and the manager's page loop draws through the port of the current tile. Calls into the
 * library return an error handle that goes to Check, while results come back through
 * out-parameters. Control also runs the other way: a record of plain functions lets the library
 * call a C++ handler, with KLUErrorBarrier around the handler's code. Wrappers hold references to
 * library containers, so the order of taking, storing and releasing them matters throughout.
 */
#include "meetrix/client/flatten.h"

#include <utility>

#include "meetrix/client/barrier.h"
#include "meetrix/client/dictionary.h"
#include "meetrix/client/errors.h"
#include "meetrix/client/image.h"
#include "meetrix/client/paint.h"
#include "wrap_support.h"

namespace KLU_T_MT {

using graphics_detail::Check;
using graphics_detail::Release;

VRXFlatteningPortTable g_VRXFlatteningPortTable;
VRXFlatteningPortManagerTable g_VRXFlatteningPortManagerTable;
VRXFlatSettingsTable g_VRXFlatSettingsTable;

// --- settings --------------------------------------------------------------

const VRXFlatSettingsProcs& CVRXFlatSettings::GetInterface() {
  // A null table means the interface is unavailable. Throwing here lets the constructors store the
  // address of the returned reference without testing it.
  const VRXFlatSettingsProcs* procs = g_VRXFlatSettingsTable.Get();
  if (!procs) throw WEHException("couldn't load flattening settings manager interface");
  return *procs;
}

CVRXFlatSettings::CVRXFlatSettings(float f1, float f2, float f3, float f4, float f5)
    : procs(&GetInterface()) {
  KLUContainer made = nullptr;
  Check(procs->NewSettings(0, f1, f2, f3, f4, f5, 0, &made));
  // The new settings carry the caller's reference.
  if (!made) ThrowKLUErrorNamed("invalid container");
  // The member is set once the call has succeeded and the container is known to be non-null, so a
  // finished object from this constructor has both a table and a container.
  container = made;
}

CVRXFlatSettings::CVRXFlatSettings(KLUContainer from)
    : container(graphics_detail::ReferencedRequired(from)) {
  try {
    procs = &GetInterface();
  } catch (...) {
    // A constructor that throws does not get its destructor run, so the reference taken in the
    // initializer list has to be given back here before the exception goes on.
    Release(std::exchange(container, nullptr));
    throw;
  }
}

// The copy takes a reference of its own because both destructors release the container. The table
// pointer is not owned and is simply shared.
CVRXFlatSettings::CVRXFlatSettings(const CVRXFlatSettings& other)
    : container(graphics_detail::ReferencedRequired(other.container)), procs(other.procs) {}

CVRXFlatSettings::~CVRXFlatSettings() {
  Release(container);
}

void CVRXFlatSettings::SetUseComplexRegions(bool use, int32_t value, bool second) const {
  Check(procs->SetUseComplexRegions(container, use ? 1 : 0, value, second ? 1 : 0));
}
void CVRXFlatSettings::SetFlatteningLevel(int32_t level) const {
  Check(procs->SetFlatteningLevel(container, level));
}
void CVRXFlatSettings::SetMaxImageSize(int32_t value) const {
  Check(procs->SetMaxImageSize(container, value));
}
void CVRXFlatSettings::SetMinimumStrokePath(float value) const {
  Check(procs->SetMinimumStrokePath(container, value));
}
int16_t CVRXFlatSettings::GetFlatteningLevel() const {
  int16_t level = 0;
  Check(procs->GetFlatteningLevel(container, &level));
  return level;
}

// The handler travels as an opaque pointer next to the record, and the library hands it back to
// the callbacks below as their void* argument. It must therefore stay alive for as long as the
// library may raise events.
void CVRXFlatSettings::SetFlattenerEventsHandler(CVRXFlattenerEventsHandler* handler) const {
  const VRXFlattenerEvents record = FlattenerEventsRecord();
  Check(procs->SetFlattenerEventsHandler20(container, &record, handler));
}

// --- flattener events --------------------------------------------------------

namespace {

// The cast is valid because SetFlattenerEventsHandler passes a pointer of exactly this type. A
// pointer to a derived class turned directly into void* could come out with the wrong address.
CVRXFlattenerEventsHandler* HandlerOf(void* handler) {
  return static_cast<CVRXFlattenerEventsHandler*>(handler);
}

void HandOut(TKLUContainerHolder made, KLUContainer* out) {
  *out = made.HandOver();
}

// The flag is cleared before anything else, so it reads 0 when there is no handler and also when
// OnImage throws, since the assignment then does not happen. An answer of true is stored as 1.
KLUError ImageEvent(KLUContainer image, void* handler, int32_t* flag) {
  *flag = 0;
  if (!handler) return nullptr;
  return KLUErrorBarrier([&] { *flag = HandlerOf(handler)->OnImage(CVRXImage(image)) ? 1 : 0; });
}
KLUError ValueEvent(int32_t value, void* handler, int32_t* flag) {
  *flag = 0;
  if (!handler) return nullptr;
  return KLUErrorBarrier([&] { *flag = HandlerOf(handler)->OnValue(value) ? 1 : 0; });
}
// Clearing the output first means a null handler, or a Make that throws, leaves the library with a
// null container instead of an unset pointer. The other container-making events keep the same
// rule.
KLUError MakeEvent(void* handler, KLUContainer* out) {
  *out = nullptr;
  if (!handler) return nullptr;
  return KLUErrorBarrier([&] { HandOut(HandlerOf(handler)->Make(), out); });
}
KLUError ValueMakeEvent(int32_t value, void* handler, KLUContainer* out) {
  *out = nullptr;
  if (!handler) return nullptr;
  return KLUErrorBarrier([&] { HandOut(HandlerOf(handler)->MakeFor(value), out); });
}
KLUError PaintEvent(int32_t value, KLUContainer paint, void* handler, KLUContainer* out) {
  *out = nullptr;
  if (!handler) return nullptr;
  return KLUErrorBarrier(
      [&] { HandOut(HandlerOf(handler)->MakeForPaint(value, CVRXPaint(paint)), out); });
}
KLUError DictionaryEvent(KLUContainer dictionary, int32_t a, int32_t b, void* handler,
                         int32_t* value, KLUContainer* first, KLUContainer* second) {
  *value = 0;
  *first = nullptr;
  *second = nullptr;
  if (!handler) return nullptr;
  return KLUErrorBarrier([&] {
    // The two results stay in local holders until OnDictionary has returned. If it throws, both
    // output containers are still null and the holders clean up whatever they were given.
    TKLUContainerHolder one, two;
    *value = HandlerOf(handler)->OnDictionary(CDQEDictionary(dictionary, true), a, b, one, two);
    HandOut(std::move(one), first);
    HandOut(std::move(two), second);
  });
}
KLUError LastEvent(void* handler, KLUContainer* out) {
  *out = nullptr;
  if (!handler) return nullptr;
  return KLUErrorBarrier([&] { HandOut(HandlerOf(handler)->MakeLast(), out); });
}

}  // namespace

VRXFlattenerEvents FlattenerEventsRecord() {
  // The braces zero the whole record, so a slot that is not assigned below is null and not a stray
  // address.
  VRXFlattenerEvents record{};
  record.image = &ImageEvent;
  record.value = &ValueEvent;
  record.make = &MakeEvent;
  record.value_make = &ValueMakeEvent;
  record.paint = &PaintEvent;
  record.dictionary = &DictionaryEvent;
  record.last = &LastEvent;
  return record;
}

// --- flattening port -------------------------------------------------------

KLUContainer CVRXFlatteningPort::NewFlatPort(const CVRXColorSpace& space,
                                             const CVRXFlatSettings& settings, const float* area) {
  const VRXFlatteningPortProcs* procs = g_VRXFlatteningPortTable.Get();
  // A missing table gives a null container here, not an exception as in the settings and manager
  // constructors. The constructor below passes that null on to its base class.
  if (!procs) return nullptr;
  KLUContainer made = nullptr;
  Check(procs->NewFlatPort(space.GetContainer(), settings.GetContainer(), area, &made));
  return made;
}

// The base class is initialized before flatProcs, so NewFlatPort runs while this object is still
// incomplete. It fetches the table for itself and does not touch the members.
CVRXFlatteningPort::CVRXFlatteningPort(const CVRXColorSpace& space,
                                       const CVRXFlatSettings& settings, const float* area)
    : CVRXGStatePort(NewFlatPort(space, settings, area)),
      flatProcs(g_VRXFlatteningPortTable.TablePointer()) {}

CVRXFlatteningPort::CVRXFlatteningPort(const TKLUContainerHolder& made)
    : CVRXGStatePort(made.Get()), flatProcs(g_VRXFlatteningPortTable.TablePointer()) {}

// Works as a checked downcast: the port is first wrapped as it is, and the container is dropped
// again if the library does not recognise it as a flattening port. The caller then holds an object
// with a null container, not an exception.
CVRXFlatteningPort::CVRXFlatteningPort(const CVRXPort& port) : CVRXGStatePort(port) {
  flatProcs = g_VRXFlatteningPortTable.Get();
  // The order of the tests matters: a null container is not queried, and a missing table
  // short-circuits before it would be dereferenced.
  if (container && (!flatProcs || flatProcs->IsFlatteningPort(container) == 0)) {
    Release(std::exchange(container, nullptr));
  }
}

CVRXColorSpace CVRXFlatteningPort::GetCompositeColorSpace() const {
  return CVRXColorSpace(flatProcs->GetCompositeColorSpace(container));
}

CVRXFlatSettings CVRXFlatteningPort::GetSettings() const {
  KLUContainer out = nullptr;
  Check(flatProcs->GetSettings(container, &out));
  return CVRXFlatSettings(out);
}

bool CVRXFlatteningPort::ShowPageB(const CVRXPort& target, KLUContainer page) const {
  // Failure is reported through Check, so the returned value is true whenever control gets past
  // this line.
  Check(flatProcs->ShowPageB(container, target.GetContainer(), page));
  return true;
}

// --- tile manager ------------------------------------------------------------

const VRXFlatteningPortManagerProcs& CVRXFlatteningPortManager::GetInterface() {
  const VRXFlatteningPortManagerProcs* procs = g_VRXFlatteningPortManagerTable.Get();
  if (!procs) throw WEHException("couldn't load flattening port manager interface");
  return *procs;
}

CVRXFlatteningPortManager::CVRXFlatteningPortManager(const CVRXColorSpace& space,
                                                     const CVRXFlatSettings& settings, int32_t c,
                                                     int32_t d, float width, float height)
    : procs(&GetInterface()) {
  KLUContainer made = nullptr;
  Check(
      procs->NewManager(space.GetContainer(), settings.GetContainer(), c, d, width, height, &made));
  if (!made) ThrowKLUErrorNamed("invalid container");
  container = made;
}

CVRXFlatteningPortManager::~CVRXFlatteningPortManager() {
  Release(container);
}

// Moves the manager on as well as answering, so calling it just to test for more tiles would skip
// one.
bool CVRXFlatteningPortManager::NextTile() const {
  int32_t more = 0;
  Check(procs->NextTile(container, &more));
  return more != 0;
}

int32_t CVRXFlatteningPortManager::GetNumberOfTiles() const {
  int32_t count = 0;
  Check(procs->GetNumberOfTiles(container, &count));
  return count;
}

CVRXFlatteningPort CVRXFlatteningPortManager::GetFlatteningPortForCurrentTile() const {
  KLUContainer port = nullptr;
  Check(procs->GetFlatteningPortForCurrentTile(container, &port));
  // The conversion goes through the checking constructor, so a container that is not a flattening
  // port yields an empty wrapper.
  return CVRXFlatteningPort(CVRXPort(port));
}

void CVRXFlatteningPortManager::ShowPage(KLUContainer page) const {
  // The current tile is drawn before the first advance, so the manager must still stand on its
  // first tile. With three tiles the body runs three times, and the third NextTile returns false
  // and ends the loop.
  do {
    // The wrapper lives inside the loop body, so it is destroyed before the condition moves the
    // manager to the next tile.
    const CVRXFlatteningPort tile = GetFlatteningPortForCurrentTile();
    tile.ShowPageB(tile, page);
  } while (NextTile());
}

}  // namespace KLU_T_MT
