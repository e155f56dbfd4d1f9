// Copying a sample's data out of the file.
#include "reader/Sample.h"

#include "orvx/f4v/exception.h"
#include "reader/ReadCache.h"

namespace orvx::f4v::impl {

void Sample::CopyData(void* destination) const {
  if (info.sampleSize == 0) return;
  const std::uint32_t got =
      cache != nullptr ? cache->Read(destination, info.sampleSize, file_offset) : 0;
  if (got < info.sampleSize) ThrowF4VError(kOrvxF4VErrShortSample);
}

}  // namespace orvx::f4v::impl
