// Exports that create nothing: the version tag and the allocator and stream
// handles, which no other export takes.
#include "orvx/f4v/OrvxF4VApi.h"

namespace {
// Static storage, so the pointer handed out below outlives any caller.
constexpr char kLibraryVersion[] = "ORVEX_INFO BUILDVERSION : 1.3375";
}  // namespace

OrvxF4VError OrvxF4VCreateAllocator(void*, const OrvxF4VAllocatorCallBacks*,
                                    orvx::f4v::impl::Allocator**) {
  return kOrvxF4VOk;
}

void OrvxF4VReleaseAllocator(orvx::f4v::impl::Allocator*) {}

OrvxF4VError OrvxF4VCreateIStream(void*, const OrvxF4VIStreamCallBacks*,
                                  const OrvxF4VAllocatorCallBacks*,
                                  orvx::f4v::impl::IStream** stream) {
  // A caller that passes a place for the handle finds null there together with a success code, so
  // it must not take success to mean a usable stream.
  if (stream != nullptr) *stream = nullptr;
  return kOrvxF4VOk;
}

// The create call hands out only null, so there is nothing to free.
void OrvxF4VReleaseIStream(orvx::f4v::impl::IStream*) {}

OrvxF4VError OrvxF4VCreateIOStream(void*, const OrvxF4VIOStreamCallBacks*,
                                   const OrvxF4VAllocatorCallBacks*,
                                   orvx::f4v::impl::IOStream** stream) {
  if (stream != nullptr) *stream = nullptr;
  return kOrvxF4VOk;
}

void OrvxF4VReleaseIOStream(orvx::f4v::impl::IOStream*) {}

const char* OrvxF4VGetLibraryVersion() {
  // The string belongs to the library and must not be freed.
  return kLibraryVersion;
}
