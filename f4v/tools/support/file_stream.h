// An input stream record of the flat interface over a C stdio file, for the
// tools and harnesses that hand the library a file they opened themselves.
// The file stays the caller's: the record neither holds nor closes it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>

#include "orvx/f4v/OrvxF4VApi.h"

namespace orvx::f4v::tools {

inline OrvxF4VIStreamCallBacks FileStream(std::FILE* file) {
  OrvxF4VIStreamCallBacks r;
  r.userData = file;
  r.AddRef = [](void*) { return kOrvxF4VOk; };
  r.Release = [](void*) { return kOrvxF4VOk; };
  r.Open = [](void* f) {
    return std::fseek(static_cast<std::FILE*>(f), 0, SEEK_SET) == 0 ? kOrvxF4VOk
                                                                    : kOrvxF4VErrShortRead;
  };
  r.Close = [](void*) { return kOrvxF4VOk; };
  r.Read = [](void* f, void* buffer, std::uint32_t length, std::uint32_t* count) {
    auto* in = static_cast<std::FILE*>(f);
    *count = static_cast<std::uint32_t>(std::fread(buffer, 1, length, in));
    return std::ferror(in) ? kOrvxF4VErrShortRead : kOrvxF4VOk;
  };
  r.Seek = [](void* f, std::uint64_t offset, std::uint32_t mode) {
    const int whence = mode == 0 ? SEEK_SET : mode == 1 ? SEEK_CUR : SEEK_END;
    return fseeko(static_cast<std::FILE*>(f), static_cast<off_t>(offset), whence) == 0
               ? kOrvxF4VOk
               : kOrvxF4VErrShortRead;
  };
  r.Tell = [](void* f, std::uint64_t* position) {
    const off_t at = ftello(static_cast<std::FILE*>(f));
    if (at < 0) return kOrvxF4VErrShortRead;
    *position = static_cast<std::uint64_t>(at);
    return kOrvxF4VOk;
  };
  return r;
}

}  // namespace orvx::f4v::tools
