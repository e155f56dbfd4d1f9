// File-system steps the programs share.
#pragma once

#include <string>

namespace meetrix::platform {

// Removes a half-written output so it is not left looking finished. Only a
// regular file is removed: the path may name a device or a FIFO the caller
// was given, and a link is left alone rather than followed.
void RemoveIfRegularFile(const std::string& path);

}  // namespace meetrix::platform
