#pragma once
// The one place where exceptions stop on their way out of the library: every
// export runs its body through Guard, which answers the library's code.

#include <exception>
#include <new>

#include "orvx/f4v/OrvxF4V.h"
#include "orvx/f4v/exception.h"

namespace orvx::f4v::api {

// Null among `required` answers 20 before the body runs; then a library
// exception answers its code, exhausted memory 18, another standard
// exception 19 and anything else 1.
template <class Body, class... Required>
OrvxF4VError Guard(Body&& body, const Required*... required) noexcept {
  if (((required == nullptr) || ...)) return kOrvxF4VErrNullArgument;
  try {
    body();
    return kOrvxF4VOk;
  } catch (const exception_t& e) {
    return static_cast<OrvxF4VError>(e.code());
  } catch (const std::bad_alloc&) {
    return kOrvxF4VErrOutOfMemory;
  } catch (const std::exception&) {
    return kOrvxF4VErrStandard;
  } catch (...) {
    return kOrvxF4VErrUnknown;
  }
}

// Handles are the library objects behind opaque types.
template <class Impl, class Handle>
Impl* From(Handle* handle) {
  return reinterpret_cast<Impl*>(handle);
}
template <class Handle, class Impl>
Handle* To(Impl* object) {
  return reinterpret_cast<Handle*>(object);
}

}  // namespace orvx::f4v::api
