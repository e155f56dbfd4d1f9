#pragma once
// Process start without a shell: a Windows-style command line is split into
// an argument vector the way the C runtime of a Windows program splits it,
// the program is found on PATH and started with the caller's descriptors,
// environment and current directory.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace meetrix::platform::process {

// Splits a command line by the rules a Windows program's C runtime applies:
// the program name ends at a blank outside double quotes and takes no
// backslash escapes; later arguments are separated by blanks and tabs, 2n
// backslashes before a quote give n backslashes and toggle quoting, 2n+1
// give n backslashes and a literal quote, and "" inside quotes is one quote.
std::vector<std::u16string> SplitCommandLine(std::u16string_view line);

// The Windows system error code closest to an errno value, so callers can
// report the code a Windows start would have given.
int WindowsErrorFromErrno(int error);

class StartError : public std::runtime_error {
 public:
  StartError(int error, const std::string& what) : std::runtime_error(what), m_errno(error) {}
  int errno_value() const { return m_errno; }
  int windows_code() const { return WindowsErrorFromErrno(m_errno); }

 private:
  int m_errno;
};

// Starts argv[0] (searched on PATH when it holds no "/") with argv, waits for
// it and answers its exit status: the exit code, or 128+n when signal n ended
// it. Throws StartError when the program could not be started.
int RunAndWait(const std::vector<std::string>& argv);

}  // namespace meetrix::platform::process
