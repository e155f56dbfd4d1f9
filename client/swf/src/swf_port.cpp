/*
 * Turns the back end's C-style procedure tables into typed wrappers for a movie and its parts. A
 * call fetches the table through P(), which refuses an empty wrapper, passes the raw handle and
 * gives the returned error code to Check, which throws. Procedures that create something return a
 * handle instead, and the wrapper built around it takes a reference and raises an error when it is
 * null. Byte data is copied into shared buffers and names become string atoms before they cross
 * over. The port at the end is built from the handles of two frames and an animation.
 */
#include "meetrix/client/swf_port.h"

#include <cstring>
#include <utility>

#include "meetrix/client/base_tables.h"
#include "meetrix/client/errors.h"
#include "meetrix/client/string.h"
#include "meetrix/client/swf_objects.h"

namespace KLU_T_MT {

// One table for each interface, shared by all wrappers of that kind; the handle template takes its
// table as a template argument, so these need external linkage.
SWFNewPortTable g_SWFNewPortTable;
SWFPortAnimationTable g_SWFPortAnimationTable;
SWFPortFrameTable g_SWFPortFrameTable;
SWFPortMovieClipTable g_SWFPortMovieClipTable;
SWFPortObjectTable g_SWFPortObjectTable;
SWFPortButtonTable g_SWFPortButtonTable;
SWFPortEventSoundTable g_SWFPortEventSoundTable;
SWFPortSoundObjectTable g_SWFPortSoundObjectTable;
SWFPortVideoStreamTable g_SWFPortVideoStreamTable;

namespace {

// Zero means success. Procedures that return a handle, an ID or a depth do not pass through here.
void Check(KLUError error) {
  if (error) ThrowKLUError(error);
}

// A shared buffer of exactly the bytes given; the caller's reference goes
// with the wrapper, the back end keeps its own.
CKLUSharedBuff BufferOf(std::string_view data) {
  CKLUSharedBuff buffer(static_cast<uint32_t>(data.size()));
  // An empty view may have a null data pointer, which memcpy must not be given even for zero
  // bytes. The result is then a buffer of size 0, which is still passed on.
  if (!data.empty()) std::memcpy(buffer.Data(), data.data(), data.size());
  return buffer;
}

}  // namespace

template <typename Procs, typename TableType, TableType& kTable>
TSWFPortHandle<Procs, TableType, kTable>::TSWFPortHandle(KLUContainer handle) {
  if (!handle || !KLUContainers().AddRef(handle)) ThrowKLUErrorNamed("invalid container");
  try {
    // The destructor does not run when a constructor throws, so the reference taken above has to
    // be given back by hand. Binding the table here also means a wrapper with a handle has its
    // table from the start.
    m_procs = RequireTable(kTable);
  } catch (...) {
    KLUContainers().Release(handle);
    throw;
  }
  m_handle = handle;
}

template <typename Procs, typename TableType, TableType& kTable>
TSWFPortHandle<Procs, TableType, kTable>::TSWFPortHandle(const TSWFPortHandle& other)
    : m_procs(other.m_procs) {
  // Copying an empty wrapper takes no reference but still copies the table pointer, so a copied
  // "no object" stays like its source.
  if (other.m_handle && !KLUContainers().AddRef(other.m_handle)) {
    ThrowKLUErrorNamed("invalid container");
  }
  m_handle = other.m_handle;
}

template <typename Procs, typename TableType, TableType& kTable>
TSWFPortHandle<Procs, TableType, kTable>& TSWFPortHandle<Procs, TableType, kTable>::operator=(
    const TSWFPortHandle& other) {
  if (this != &other) {
    if (other.m_handle && !KLUContainers().AddRef(other.m_handle)) {
      ThrowKLUErrorNamed("invalid container");
    }
    // The reference of the new handle is already held, so releasing the old one cannot end an
    // object both wrappers share. The exchange happens before Release is entered, so m_handle
    // already names the new object by then.
    KLUContainers().Release(std::exchange(m_handle, other.m_handle));
    m_procs = other.m_procs;
  }
  return *this;
}

template <typename Procs, typename TableType, TableType& kTable>
TSWFPortHandle<Procs, TableType, kTable>::~TSWFPortHandle() {
  if (m_handle) KLUContainers().Release(m_handle);
}

template <typename Procs, typename TableType, TableType& kTable>
const Procs& TSWFPortHandle<Procs, TableType, kTable>::P() const {
  // Both words are tested because a default CSWFPortObject can have a table without a handle.
  // Methods that take a wrapper as an argument use Handle() instead, which lets an empty one
  // through as null.
  if (!m_handle || !m_procs) ThrowKLUErrorNamed("invalid container");
  return *m_procs;
}

// The member definitions of the template are only in this source file, so other sources link
// against these instantiations. They must come after the definitions above, and a wrapper over a
// new interface needs its own line here.
template class TSWFPortHandle<SWFPortObjectProcs, SWFPortObjectTable, g_SWFPortObjectTable>;
template class TSWFPortHandle<SWFPortSoundObjectProcs, SWFPortSoundObjectTable,
                              g_SWFPortSoundObjectTable>;
template class TSWFPortHandle<SWFPortFrameProcs, SWFPortFrameTable, g_SWFPortFrameTable>;
template class TSWFPortHandle<SWFPortMovieClipProcs, SWFPortMovieClipTable,
                              g_SWFPortMovieClipTable>;
template class TSWFPortHandle<SWFPortButtonProcs, SWFPortButtonTable, g_SWFPortButtonTable>;
template class TSWFPortHandle<SWFPortEventSoundProcs, SWFPortEventSoundTable,
                              g_SWFPortEventSoundTable>;
template class TSWFPortHandle<SWFPortAnimationProcs, SWFPortAnimationTable,
                              g_SWFPortAnimationTable>;

// --- objects -----------------------------------------------------------

CSWFPortObject::CSWFPortObject() {
  // A null table is kept rather than raised, unlike in the handle constructor: this wrapper serves
  // as an argument, and P() would refuse it anyway for lack of a handle.
  m_procs = g_SWFPortObjectTable.Get();
}

void CSWFPortObject::Rotate(float degrees) const {
  Check(P().Rotate(m_handle, degrees));
}
void CSWFPortObject::Scale(float x, float y) const {
  Check(P().Scale(m_handle, x, y));
}
void CSWFPortObject::SetDepth(int32_t depth) const {
  Check(P().SetDepth(m_handle, depth));
}
void CSWFPortObject::Translate(float x, float y) const {
  Check(P().Translate(m_handle, x, y));
}
void CSWFPortObject::SetName(const char* name) const {
  // The local keeps the atom alive until the call has returned, then drops its reference.
  const CKLUString atom(name);
  Check(P().SetName(m_handle, atom.Atom()));
}

// --- frames ------------------------------------------------------------

void CSWFPortFrame::Show(const CSWFPortObject& object) const {
  // Only the frame goes through P(); the object's handle is passed as it is, so an empty object
  // reaches the back end as null.
  Check(P().Show(m_handle, object.Handle()));
}
void CSWFPortFrame::Update(const CSWFPortObject& object) const {
  Check(P().Update(m_handle, object.Handle()));
}
void CSWFPortFrame::StartSound(const CSWFPortSoundObject& sound) const {
  Check(P().StartSound(m_handle, sound.Handle()));
}
void CSWFPortFrame::AddABC(std::string_view code) const {
  // The bytes are copied, so the caller's view need only stay valid until this method returns.
  const CKLUSharedBuff buffer = BufferOf(code);
  Check(P().AddABC(m_handle, buffer.Handle()));
}
void CSWFPortFrame::AddSymbol(const CSWFPortObject& definition, const char* name) const {
  const CKLUString atom(name);
  // An empty definition arrives as a null handle, which is how the movie's own class is named;
  // calling P() on it would raise an error instead.
  Check(P().AddSymbol(m_handle, definition.Handle(), atom.Atom()));
}
void CSWFPortFrame::AddBinaryData(std::string_view data, const char* name) const {
  // The temporary buffer selects the other overload and lives until that call has returned.
  AddBinaryData(BufferOf(data), name);
}
void CSWFPortFrame::AddBinaryData(const CKLUSharedBuff& data, const char* name) const {
  const CKLUString atom(name);
  Check(P().AddBinaryData(m_handle, data.Handle(), atom.Atom()));
}
void CSWFPortFrame::AddAction(std::string_view actions, int32_t kind, const char* name) const {
  // Buffer and atom are both locals, so if making the atom throws, the buffer's reference is
  // dropped during unwinding.
  const CKLUSharedBuff buffer = BufferOf(actions);
  const CKLUString atom(name);
  Check(P().AddAction(m_handle, buffer.Handle(), kind, atom.Atom()));
}

CSWFPortMovieClip CSWFPortFrame::NewMovieClip() const {
  // There is no error code to check: a null handle makes the wrapper's constructor raise "invalid
  // container", so a returned clip is never empty.
  return CSWFPortMovieClip(P().NewMovieClip(m_handle));
}

// --- clips, buttons, sounds ----------------------------------------------

CSWFPortFrame CSWFPortMovieClip::NewFrame() const {
  return CSWFPortFrame(P().NewFrame(m_handle));
}
CSWFPortObject CSWFPortMovieClip::NewObject() const {
  return CSWFPortObject(P().NewObject(m_handle));
}
void CSWFPortMovieClip::BeginDefinition() const {
  // The begin and end calls are passed straight on and no state is kept here, so pairing them is
  // up to the caller.
  Check(P().BeginDefinition(m_handle));
}
void CSWFPortMovieClip::EndDefinition() const {
  Check(P().EndDefinition(m_handle));
}
int32_t CSWFPortMovieClip::GetID() const {
  // The value is returned as the back end gives it; the only error raised on this side is the one
  // for an empty wrapper.
  return P().GetID(m_handle);
}

CSWFPortObject CSWFPortButton::NewObject() const {
  return CSWFPortObject(P().NewObject(m_handle));
}
void CSWFPortButton::BeginDefinition() const {
  Check(P().BeginDefinition(m_handle));
}
void CSWFPortButton::EndDefinition() const {
  Check(P().EndDefinition(m_handle));
}
void CSWFPortButton::SetDownMovie(const CSWFPortMovieClip& clip) const {
  // The button's three movie setters pass the clip's handle without testing it; this wrapper keeps
  // no reference of the clip.
  Check(P().SetDownMovie(m_handle, clip.Handle()));
}
void CSWFPortButton::SetOverMovie(const CSWFPortMovieClip& clip) const {
  Check(P().SetOverMovie(m_handle, clip.Handle()));
}
void CSWFPortButton::SetUpMovie(const CSWFPortMovieClip& clip) const {
  Check(P().SetUpMovie(m_handle, clip.Handle()));
}
void CSWFPortButton::SetHitArea(KLUContainer owner, int32_t left, int32_t top, int32_t right,
                                int32_t bottom) const {
  // The owner is a raw handle, not a wrapper: no reference is taken for it here, so the caller
  // must keep it alive during the call. The edges go in the order left, top, right, bottom.
  Check(P().SetHitArea(m_handle, owner, left, top, right, bottom));
}

CSWFPortSoundObject CSWFPortEventSound::NewSoundObject() const {
  return CSWFPortSoundObject(P().NewSoundObject(m_handle));
}
void CSWFPortEventSound::BeginDefinition() const {
  Check(P().BeginDefinition(m_handle));
}
void CSWFPortEventSound::EndDefinition() const {
  Check(P().EndDefinition(m_handle));
}
void CSWFPortEventSound::SetSoundData(std::string_view data) const {
  // A copy of exactly data.size() bytes; the sample count, format, rate, size and type are not
  // derived from it and have their own setters.
  const CKLUSharedBuff buffer = BufferOf(data);
  Check(P().SetSoundData(m_handle, buffer.Handle()));
}
void CSWFPortEventSound::SetSampleCount(int32_t value) const {
  // Like the setters below, this forwards the number without a range check, so a bad value shows
  // up only if the back end returns an error.
  Check(P().SetSampleCount(m_handle, value));
}
void CSWFPortEventSound::SetSoundFormat(int32_t value) const {
  Check(P().SetSoundFormat(m_handle, value));
}
void CSWFPortEventSound::SetSoundRate(int32_t value) const {
  Check(P().SetSoundRate(m_handle, value));
}
void CSWFPortEventSound::SetSoundSize(int32_t value) const {
  Check(P().SetSoundSize(m_handle, value));
}
void CSWFPortEventSound::SetSoundType(int32_t value) const {
  Check(P().SetSoundType(m_handle, value));
}

// --- the animation -------------------------------------------------------

CSWFPortAnimation::CSWFPortAnimation()
    : TSWFPortHandle(RequireTable(g_SWFPortAnimationTable)->NewSWFAnimation()) {}

void CSWFPortAnimation::SetBackgroundColor(float red, float green, float blue) const {
  Check(P().SetBackgroundColor(m_handle, red, green, blue));
}
void CSWFPortAnimation::SetCubicCurveTolerance(double tolerance) const {
  Check(P().SetCubicCurveTolerance(m_handle, tolerance));
}
void CSWFPortAnimation::SetFrameRate(float rate) const {
  Check(P().SetFrameRate(m_handle, rate));
}
void CSWFPortAnimation::SetFrameDimensions(int32_t width, int32_t height) const {
  Check(P().SetFrameDimensions(m_handle, width, height));
}
void CSWFPortAnimation::SetNetworkAccess(int32_t value) const {
  Check(P().SetNetworkAccess(m_handle, value));
}
void CSWFPortAnimation::SetSwfVersion(int32_t version) const {
  Check(P().SetSwfVersion(m_handle, version));
}
void CSWFPortAnimation::SetJPEGQuality(int32_t quality) const {
  Check(P().SetJPEGQuality(m_handle, quality));
}
void CSWFPortAnimation::EnableAS3Support() const {
  Check(P().EnableAS3Support(m_handle));
}
void CSWFPortAnimation::Export2(KLUContainer stream, int32_t compressed) const {
  // The stream is a raw handle that the caller keeps alive for the call; no reference is taken
  // here.
  Check(P().Export2(m_handle, stream, compressed));
}
CSWFPortFrame CSWFPortAnimation::NewFrame() const {
  return CSWFPortFrame(P().NewFrame(m_handle));
}
CSWFPortMovieClip CSWFPortAnimation::NewMovieClip() const {
  return CSWFPortMovieClip(P().NewMovieClip(m_handle));
}
CSWFPortEventSound CSWFPortAnimation::NewEventSound() const {
  return CSWFPortEventSound(P().NewEventSound(m_handle));
}
CSWFPortButton CSWFPortAnimation::NewButton() const {
  return CSWFPortButton(P().NewButton(m_handle));
}

CKLUSharedBuff CSWFPortAnimation::GetVosk(VoskBlendMode mode) {
  // The method is static and has no handle, so it asks for the table directly instead of through
  // P().
  const KLUSharedBuff data = RequireTable(g_SWFPortAnimationTable)->GetVosk(mode);
  // Having no data is a normal answer, not an error, and is settled before the buffer table is
  // needed.
  if (!data) return CKLUSharedBuff();
  const KLUSharedBuffProcs* buffers = g_KLUSharedBuffTable.Get();
  if (!buffers) ThrowMissingInterface();
  // The back end hands over a reference of its own: the wrapper takes one
  // and the handed one is dropped, so the wrapper's is the only one left.
  CKLUSharedBuff wrapped(data);
  // In numbers: 1 reference is handed over, wrapping makes it 2, and this brings it back to 1.
  // Releasing first could free the data before the wrapper had hold of it.
  buffers->Release(data);
  return wrapped;
}

// --- the port ------------------------------------------------------------

namespace {

// Used for both factory procedures, so the two constructors make ports of the same kind.
constexpr int32_t kPortKind = 9;

KLUContainer NewSWFPort(int32_t width, int32_t height, const CSWFPortFrame& frame,
                        const CSWFPortFrame& definition_frame, const CSWFPortAnimation& animation,
                        const CVRXSWFSymbolContext* context) {
  // Raises an error before anything is made when the interface cannot be bound.
  const VRXSWFNewPortProcs* procs = RequireTable(g_SWFNewPortTable);
  // The pointer only chooses the procedure: with a context, its handle takes the last place;
  // without one, the flag 1 does. The context is borrowed, and no reference is taken here.
  if (context) {
    return procs->NewPort5(width, height, kPortKind, frame.Handle(), definition_frame.Handle(),
                           animation.Handle(), context->Handle());
  }
  return procs->NewPort(width, height, kPortKind, frame.Handle(), definition_frame.Handle(),
                        animation.Handle(), 1);
}

}  // namespace

// The base is initialised before the member, so NewSWFPort has already bound the table when
// TablePointer is read. Reading it earlier would give up that guarantee.
CVRXSWFPort::CVRXSWFPort(int32_t width, int32_t height, const CSWFPortFrame& frame,
                         const CSWFPortFrame& definition_frame, const CSWFPortAnimation& animation)
    : CVRXGStatePort(NewSWFPort(width, height, frame, definition_frame, animation, nullptr)),
      m_newPort(g_SWFNewPortTable.TablePointer()) {}

// The address of the by-value parameter is valid throughout the base initialiser, so the context's
// reference is held while the port is being made.
CVRXSWFPort::CVRXSWFPort(int32_t width, int32_t height, const CSWFPortFrame& frame,
                         const CSWFPortFrame& definition_frame, const CSWFPortAnimation& animation,
                         CVRXSWFSymbolContext context)
    : CVRXGStatePort(NewSWFPort(width, height, frame, definition_frame, animation, &context)),
      m_newPort(g_SWFNewPortTable.TablePointer()) {}

int32_t CVRXSWFPort::GetCurrentDepth() const {
  if (!m_newPort) ThrowMissingInterface();
  // The result is a depth and not an error code, so it must not go through Check, which would
  // treat any depth other than 0 as a failure.
  return m_newPort->GetCurrentDepth(container);
}

}  // namespace KLU_T_MT
