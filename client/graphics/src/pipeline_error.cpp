/*
 * Hands a program's error handler object to the library with two callbacks, one that reports an
 * error to it and one that deletes it, both behind the reporting barrier. The wrapper class keeps
 * the resulting container and sends errors through the procedure table.
 */
#include "meetrix/client/pipeline_error.h"

#include "meetrix/client/barrier.h"
#include "meetrix/client/errors.h"

namespace KLU_T_MT {
namespace {

void DestroyClient(void* client) {
  KLUReportBarrierVoid([&] { delete static_cast<GPLineErrorHandler*>(client); });
}

void ReportToClient(void* client, KLUStringAtom atom, int32_t flag) {
  KLUReportBarrierVoid([&] {
    if (!client) return;
    const CKLUString message = atom ? CKLUString(atom) : CKLUString();
    static_cast<GPLineErrorHandler*>(client)->Error(message, flag != 0);
  });
}

KLUContainer Register(GPLineErrorHandler* client) {
  KLUContainer handler = nullptr;
  if (const GPLineErrorHandlerProcs* procs = g_GPLineErrorHandlerTable.Get())
    handler = procs->NewGPLineErrorHandler(client, &DestroyClient, &ReportToClient);
  // A null handler, from a missing table or a refused registration, leaves the client without an
  // owner, so it is deleted here.
  if (!handler) delete client;
  return handler;
}

}  // namespace

CGPLineErrorHandler::CGPLineErrorHandler(GPLineErrorHandler* client)
    : TKLUContainerBase(TKLUContainerHolder(Register(client))),
      m_procs(g_GPLineErrorHandlerTable.Get()) {}

void CGPLineErrorHandler::Error(const CKLUString& message, bool flag) const {
  if (!m_procs) ThrowKLUErrorNamed("invalid container");
  m_procs->Error(Container(), message.Atom(), flag ? 1 : 0, 0);
}

}  // namespace KLU_T_MT
