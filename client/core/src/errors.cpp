/*
 * Carries the library's error handles as C++ exceptions and turns caught exceptions back into
 * handles. ThrowKLUError raises a handle, splitting off out-of-memory as a bad allocation;
 * KLUBarrierErrorFor goes the other way and falls back on the kept core errors. A CKLUError owns
 * one reference and shares its texts among copies, so what() needs no call into the library.
 */
#include "meetrix/client/errors.h"

#include <cstring>
#include <new>

#include "meetrix/client/barrier.h"
#include "meetrix/client/base_tables.h"
#include "meetrix/client/bootstrap.h"

namespace KLU_T_MT {

// Adopts the caller's reference: nothing is added here, yet the destructor releases it.
CKLUError::CKLUError(KLUError handle) : m_handle(handle) {
  ReadText();
}

// With the procedure slot still null this yields an error without a handle, and what() answers
// "Invalid CKLUError".
CKLUError::CKLUError(KLUCoreErrorIndex index)
    : m_handle(KLUErrors().GetCoreError ? KLUErrors().GetCoreError(static_cast<int32_t>(index))
                                        : nullptr) {
  ReadText();
}

CKLUError::CKLUError(const char* message, const char* component)
    : m_handle(KLUErrors().NewError ? KLUErrors().NewError(message, component, 0, 0, nullptr)
                                    : nullptr) {
  ReadText();
}

CKLUError::CKLUError(const std::exception& caught) : m_handle(KLUErrorFromException(caught)) {
  ReadText();
}

CKLUError::CKLUError(const CKLUError& other) noexcept
    : std::exception(other), m_handle(other.m_handle), m_text(other.m_text) {
  if (m_handle) KLUErrors().AddRef(m_handle);
}

CKLUError& CKLUError::operator=(const CKLUError& other) noexcept {
  // The new reference is taken before the old one goes, so self-assignment
  // keeps the error alive.
  if (other.m_handle) KLUErrors().AddRef(other.m_handle);
  KLUError old = m_handle;
  m_handle = other.m_handle;
  m_text = other.m_text;
  if (old) KLUErrors().Release(old);
  return *this;
}

CKLUError::~CKLUError() {
  // Outside the started period Release is a no-op stub.
  if (m_handle) KLUErrors().Release(m_handle);
}

void CKLUError::ReadText() {
  if (!m_handle) return;
  const KLUErrorProcs& errors = KLUErrors();
  const KLUStringProcs& strings = KLUStrings();
  if (!errors.GetErrorMessage || !strings.GetCString) return;
  const char* message = strings.GetCString(errors.GetErrorMessage(m_handle));
  const char* component = strings.GetCString(errors.GetComponent(m_handle));
  try {
    // The texts are copied into strings of their own, so they do not depend on the atoms staying
    // alive.
    m_text = std::make_shared<const Text>(
        Text{message ? message : "", component ? component : "", errors.GetID(m_handle)});
  } catch (const std::bad_alloc&) {
    // Without memory for the texts the error still carries its handle.
  }
}

const char* CKLUError::what() const noexcept {
  return m_text ? m_text->message.c_str() : "Invalid CKLUError";
}

const char* CKLUError::Component() const noexcept {
  return m_text ? m_text->component.c_str() : "";
}

bool IsKLUOutOfMemory(KLUError handle) {
  if (!handle) return false;
  const char* component = KLUStrings().GetCString(KLUErrors().GetComponent(handle));
  return component && std::strcmp(component, kKLUOutOfMemoryComponent) == 0 &&
         KLUErrors().GetID(handle) == kKLUOutOfMemoryID;
}

// Consumes the caller's reference on both paths. A null handle is not out-of-memory and raises a
// CKLUError without a handle.
void ThrowKLUError(KLUError handle) {
  if (IsKLUOutOfMemory(handle)) {
    // The bad allocation carries no handle, so the reference has to be given back here.
    KLUErrors().Release(handle);
    ThrowBadAlloc();
  }
  throw CKLUError(handle);
}

void ThrowKLUErrorNamed(const char* message) {
  throw CKLUError(message, "");
}

void ThrowMissingInterface() {
  throw CKLUError("Missing Interface", "KLU");
}

void ThrowKLUCoreError(KLUCoreErrorIndex index) {
  throw CKLUError(index);
}

void ThrowBadAlloc() {
  throw CKLUBadAlloc();
}

// Returns a reference the caller owns, or null when no handle can be had, as for a CKLUError that
// is empty itself.
KLUError KLUErrorFromException(const std::exception& caught) {
  if (const auto* error = dynamic_cast<const CKLUError*>(&caught)) {
    // The exception releases its own reference when it is destroyed, so the caller needs a second
    // one.
    return error->Handle() ? KLUErrors().AddRef(error->Handle()) : nullptr;
  }
  if (!KLUErrors().GetCoreError) return nullptr;
  if (dynamic_cast<const std::bad_alloc*>(&caught)) {
    return KLUErrors().GetCoreError(static_cast<int32_t>(KLUCoreErrorIndex::kOutOfMemory));
  }
  return KLUErrors().NewError(caught.what(), kKLUOutOfMemoryComponent, 0, 0, nullptr);
}

namespace {
// Core error 0, then core error 1: the library can always hand those out,
// so a failed callback never answers "no error".
KLUError CoreErrorFallback() {
  // The bootstrap made these errors in advance, so nothing new is created here. The added
  // reference is the caller's; the static object keeps its own.
  if (KLUError kept = KLUCoreErrors[0].Handle()) return KLUErrors().AddRef(kept);
  if (KLUError kept = KLUCoreErrors[1].Handle()) return KLUErrors().AddRef(kept);
  return nullptr;
}
}  // namespace

KLUError KLUBarrierErrorFor(const std::exception& caught) {
  KLUError error = KLUErrorFromException(caught);
  return error ? error : CoreErrorFallback();
}

KLUError KLUBarrierUnknownError() {
  return CoreErrorFallback();
}

void KLUBarrierReport(const char* message) {
  // Without a bound report procedure, as outside the started period, the message is dropped.
  if (KLUReportErrorProc report = KLUClientReportError()) report(message);
}

}  // namespace KLU_T_MT
