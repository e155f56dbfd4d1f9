// Container holders and the base value types.

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "meetrix/client/base_tables.h"
#include "meetrix/client/bootstrap.h"
#include "meetrix/client/client_base.h"
#include "meetrix/client/container_holder.h"
#include "meetrix/client/errors.h"
#include "meetrix/client/progress.h"
#include "meetrix/client/shared_buff.h"
#include "meetrix/client/string.h"

namespace KLU_T_MT {

// --- TKLUContainerHolder

namespace {
[[noreturn]] void ThrowInvalidContainer() {
  ThrowKLUErrorNamed("invalid container");
}

// AddRef of a null handle would be refused anyway; skipping it keeps holders
// in static storage from calling a library that has not started.
bool TakeReference(KLUContainer container) {
  return container && KLUContainers().AddRef(container) != 0;
}
}  // namespace

TKLUContainerHolder::TKLUContainerHolder(KLUContainer container) {
  // A null handle or a refused reference raises. The member is set only afterwards, so a failed
  // constructor has nothing to release.
  if (!TakeReference(container)) ThrowInvalidContainer();
  m_container = container;
}

// With adopt set, the caller's reference passes to the holder unchecked and null is accepted;
// otherwise this behaves like the checked constructor.
TKLUContainerHolder::TKLUContainerHolder(KLUContainer container, bool adopt) {
  if (!adopt && !TakeReference(container)) ThrowInvalidContainer();
  m_container = container;
}

TKLUContainerHolder::TKLUContainerHolder(KLUContainer container, KLUUnchecked) noexcept
    : m_container(container) {
  // The result of AddRef is ignored and null is accepted, which lets this constructor be noexcept.
  if (container) KLUContainers().AddRef(container);
}

TKLUContainerHolder::TKLUContainerHolder(const TKLUContainerHolder& other) {
  // Copying an empty holder gives an empty holder, although constructing one from a null handle
  // raises.
  if (other.m_container && !TakeReference(other.m_container)) ThrowInvalidContainer();
  m_container = other.m_container;
}

TKLUContainerHolder& TKLUContainerHolder::operator=(const TKLUContainerHolder& other) {
  // The new reference first: assigning a holder to itself keeps the object.
  if (other.m_container && !TakeReference(other.m_container)) ThrowInvalidContainer();
  // The member already names the new object when the old one is released, so code run by that
  // release finds the holder in its final state.
  KLUContainer old = m_container;
  m_container = other.m_container;
  KLUContainers().Release(old);
  return *this;
}

TKLUContainerHolder& TKLUContainerHolder::operator=(TKLUContainerHolder&& other) noexcept {
  if (this != &other) {
    // The inner exchange empties the source, the outer one stores its handle and yields the old
    // one. With A here and B there, this ends with B, the source with null, and A is released.
    KLUContainer old = std::exchange(m_container, std::exchange(other.m_container, nullptr));
    KLUContainers().Release(old);
  }
  return *this;
}

TKLUContainerHolder::~TKLUContainerHolder() {
  // Release accepts null; outside the started period it is a no-op stub.
  KLUContainers().Release(m_container);
}

void TKLUContainerHolder::ReleaseAndClear() noexcept {
  // The member is cleared before Release runs.
  KLUContainers().Release(std::exchange(m_container, nullptr));
}

// Gives up the holder's reference without Release, which could destroy an object whose last
// reference this was. The returned handle is bare: the holder no longer accounts for it.
KLUContainer TKLUContainerHolder::HandOver() noexcept {
  if (m_container) KLUContainers().DecrementWithoutDelete(m_container);
  return std::exchange(m_container, nullptr);
}

void TKLUContainerHolder::DiscardUnowned() noexcept {
  // Clearing the member in the same step keeps the destructor from releasing the discarded
  // container.
  if (m_container) KLUContainers().DeleteUnownedContainer(std::exchange(m_container, nullptr));
}

KLUContainer TKLUContainerHolder::NewEmptyContainer() {
  KLUContainer out = nullptr;
  // ThrowKLUError takes over the error's reference, so nothing is left to release here.
  if (KLUError error = KLUContainers().NewContainer(&out)) ThrowKLUError(error);
  return out;
}

// --- CKLUString

CKLUString::CKLUString(const char* text) {
  m_atom = KLUStrings().NewStringAtom(text);
  if (!m_atom) ThrowBadAlloc();
  // The text pointer comes from the atom and is not a copy, so it may be used only while a
  // reference to the atom is held.
  m_text = KLUStrings().GetCString(m_atom);
}

CKLUString::CKLUString(KLUStringAtom atom) : m_atom(atom) {
  if (m_atom) {
    // The caller keeps its own reference and must still give it back.
    KLUStrings().AddRef(m_atom);
    m_text = KLUStrings().GetCString(m_atom);
  }
}

// The caller's reference becomes this string's and is given back by the destructor. A null atom
// leaves the text null too.
CKLUString::CKLUString(KLUStringAtom atom, KLUAdopt) noexcept : m_atom(atom) {
  if (m_atom) m_text = KLUStrings().GetCString(m_atom);
}

CKLUString::CKLUString(const CKLUString& other) noexcept
    : m_atom(other.m_atom), m_text(other.m_text) {
  if (m_atom) KLUStrings().AddRef(m_atom);
}

CKLUString& CKLUString::operator=(const CKLUString& other) noexcept {
  // The order matters for self-assignment: an atom with one reference goes from 1 to 2 and back to
  // 1, where deleting first would have let it go.
  if (other.m_atom) KLUStrings().AddRef(other.m_atom);
  KLUStringAtom old = m_atom;
  m_atom = other.m_atom;
  m_text = other.m_text;
  if (old) KLUStrings().DeleteStringAtom(old);
  return *this;
}

CKLUString& CKLUString::operator=(CKLUString&& other) noexcept {
  if (this != &other) {
    // The source loses both atom and text, so its destructor does nothing.
    KLUStringAtom old = std::exchange(m_atom, std::exchange(other.m_atom, nullptr));
    m_text = std::exchange(other.m_text, nullptr);
    if (old) KLUStrings().DeleteStringAtom(old);
  }
  return *this;
}

CKLUString::~CKLUString() {
  if (m_atom) KLUStrings().DeleteStringAtom(m_atom);
}

CKLUString CKLUString::Join(const char* first, const char* second) {
  if (!first) first = "";
  if (!second) second = "";
  const uint64_t first_length = std::strlen(first);
  const uint64_t second_length = std::strlen(second);
  // The sum is kept in 64 bits so that the limit test sees the true length. Lengths 4294967290 and
  // 10 give 4294967301 with the terminator, which raises; in 32 bits the sum would wrap to 5 and
  // the copies would overrun the buffer.
  const uint64_t total = first_length + second_length + 1;
  if (total > UINT32_MAX) throw WEHException("Math overflow exception");
  // The block frees itself on every way out, including when making the atom raises.
  CKLUMemBlock buffer(static_cast<size_t>(total));
  auto* text = static_cast<char*>(buffer.Get());
  std::memcpy(text, first, first_length);
  std::memcpy(text + first_length, second, second_length);
  // For "ab" and "cde" the total is 6, the copies fill positions 0 to 4, and the terminator lands
  // at 5.
  text[first_length + second_length] = '\0';
  return CKLUString(text);
}

CKLUString CKLUString::FromNumber(uint32_t value) {
  char text[16];
  // The value 255 gives 0x000000ff. The result has ten characters for any value, so 16 bytes hold
  // it with its terminator.
  std::snprintf(text, sizeof text, "0x%08" PRIx32, value);
  return CKLUString(text);
}

// --- CKLUSharedBuff

namespace {
const KLUSharedBuffProcs& SharedBuffTableOrThrow() {
  const KLUSharedBuffProcs* table = g_KLUSharedBuffTable.Get();
  if (!table) ThrowMissingInterface();
  return *table;
}
}  // namespace

CKLUSharedBuff::CKLUSharedBuff(uint32_t size) : CKLUSharedBuff(size, 0) {}

// The buffer starts with size 0; the capacity is only passed on to NewBuffer, and Size is not
// raised by it.
CKLUSharedBuff CKLUSharedBuff::WithCapacity(uint32_t capacity) {
  return CKLUSharedBuff(0, capacity);
}

CKLUSharedBuff::CKLUSharedBuff(uint32_t size, uint32_t capacity) {
  const KLUSharedBuffProcs& table = SharedBuffTableOrThrow();
  // The new buffer carries one reference, which this wrapper adopts.
  m_buffer = table.NewBuffer(size, capacity, nullptr, nullptr, nullptr);
  if (!m_buffer) ThrowBadAlloc();
  // Address and size are read once and kept beside the handle; copies of the wrapper take over
  // these values without asking the library.
  m_data = table.GetBuffer(m_buffer);
  m_size = size;
}

CKLUSharedBuff::CKLUSharedBuff(KLUSharedBuff handle) : m_buffer(handle) {
  // A null handle gives an empty wrapper and does not need the table to be loaded.
  if (!m_buffer) return;
  const KLUSharedBuffProcs& table = SharedBuffTableOrThrow();
  table.AddRef(m_buffer);
  m_data = table.GetBuffer(m_buffer);
  m_size = table.GetSize(m_buffer);
}

CKLUSharedBuff::CKLUSharedBuff(const CKLUSharedBuff& other) noexcept
    : m_buffer(other.m_buffer), m_data(other.m_data), m_size(other.m_size) {
  // A buffer that is not null came through a constructor that had loaded the table, so this
  // noexcept copy does without the check that may raise.
  if (m_buffer) g_KLUSharedBuffTable.Procedures().AddRef(m_buffer);
}

CKLUSharedBuff& CKLUSharedBuff::operator=(const CKLUSharedBuff& other) noexcept {
  // Added before the old buffer is released, so assigning a wrapper to itself never drops the last
  // reference.
  if (other.m_buffer) g_KLUSharedBuffTable.Procedures().AddRef(other.m_buffer);
  KLUSharedBuff old = m_buffer;
  m_buffer = other.m_buffer;
  m_data = other.m_data;
  m_size = other.m_size;
  if (old) g_KLUSharedBuffTable.Procedures().Release(old);
  return *this;
}

CKLUSharedBuff::~CKLUSharedBuff() {
  // The slot is tested as well as the buffer: where no release procedure is bound, the destructor
  // does nothing.
  auto release = g_KLUSharedBuffTable.Procedures().Release;
  if (m_buffer && release) release(m_buffer);
}

// --- CKLUProgress

CKLUProgress::CKLUProgress() {
  const KLUProgressProcs* table = g_KLUProgressTable.Get();
  // The null progress carries one reference, which this wrapper adopts.
  if (table) m_progress = table->NewNullProgress();
  // A missing table and a failed creation both end here, so a constructed object always has a
  // progress.
  if (!m_progress) ThrowKLUErrorNamed("couldn't construct CKLUProgress");
}

CKLUProgress::~CKLUProgress() {
  // After the stop the progress went with the library.
  if (!m_progress || !KLUClientIsStarted()) return;
  if (const KLUProgressProcs* table = g_KLUProgressTable.TablePointer()) table->Release(m_progress);
}

}  // namespace KLU_T_MT
