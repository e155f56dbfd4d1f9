/*
 * Unlinks a path only if lstat finds a regular file there, so symbolic links stay.
 */
#include "meetrix/platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

namespace meetrix::platform {

void RemoveIfRegularFile(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) ::unlink(path.c_str());
}

}  // namespace meetrix::platform
