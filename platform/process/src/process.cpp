/*
 * Starts a program directly through posix_spawnp, blocks until it ends and turns its wait status
 * into one number. Start and wait failures are thrown as StartError carrying the errno value,
 * which WindowsErrorFromErrno translates when a caller wants the Windows code.
 */
#include "meetrix/platform/process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace meetrix::platform::process {

int WindowsErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return 0;
    case ENOENT:
      return 2;  // ERROR_FILE_NOT_FOUND
    case ENOTDIR:
      return 3;  // ERROR_PATH_NOT_FOUND
    case EMFILE:
    case ENFILE:
      return 4;  // ERROR_TOO_MANY_OPEN_FILES
    case EACCES:
    case EPERM:
      return 5;  // ERROR_ACCESS_DENIED
    case ENOMEM:
      return 8;  // ERROR_NOT_ENOUGH_MEMORY
    case ETXTBSY:
      return 32;  // ERROR_SHARING_VIOLATION
    case E2BIG:
    case EINVAL:
      return 87;  // ERROR_INVALID_PARAMETER
    case ENOEXEC:
      return 193;  // ERROR_BAD_EXE_FORMAT
    case ENAMETOOLONG:
      return 206;  // ERROR_FILENAME_EXCED_RANGE
    case EAGAIN:
      return 1450;  // ERROR_NO_SYSTEM_RESOURCES
    default:
      return 31;  // ERROR_GEN_FAILURE
  }
}

int RunAndWait(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) throw StartError(ENOENT, "no program to start");
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers borrow the strings in argv, which outlive the call; the cast only satisfies the C
  // signature.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawnp returns the error instead of setting errno, so rc is what gets reported.
  const int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) throw StartError(rc, "cannot start " + argv.front() + ": " + std::strerror(rc));

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // A signal handled by the caller can interrupt the wait; the child is still running then, so
    // wait again.
    if (errno != EINTR) throw StartError(errno, "cannot wait for " + argv.front());
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace meetrix::platform::process
