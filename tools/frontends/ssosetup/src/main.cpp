// ssosetup: runs dirbind's single sign-on set-up from a shell on a domain
// member, with the caller's own Kerberos credentials. Takes no options;
// arguments are ignored. Exits with the set-up's result.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "meetrix/platform/exit_code.h"
#include "meetrix/platform/shared_library.h"

namespace {

constexpr std::int32_t kFailed = static_cast<std::int32_t>(0x80004005u);
constexpr char kLibraryName[] = "dirbind.so";

using InstallFunction = std::int32_t (*)(void*);
using ErrorTextFunction = const char* (*)();

// The program's own folder first, then the system's usual search.
meetrix::platform::SharedLibrary LoadDirbind() {
  const std::string own = meetrix::platform::ExecutableDirectory();
  if (!own.empty()) {
    try {
      return meetrix::platform::SharedLibrary(own + kLibraryName);
    } catch (const meetrix::platform::SharedLibraryError&) {
    }
  }
  return meetrix::platform::SharedLibrary(kLibraryName);
}

std::int32_t Run(std::string& reason) {
  meetrix::platform::SharedLibrary library;
  try {
    library = LoadDirbind();
  } catch (const meetrix::platform::SharedLibraryError&) {
    return kFailed;
  }
  const auto install = library.Find<InstallFunction>("InstallSSO");
  if (!install) return kFailed;
  const std::int32_t result = install(nullptr);
  if (result != 0) {
    if (const auto text = library.Find<ErrorTextFunction>("DirbindLastErrorText")) {
      const char* why = text();
      if (why && *why) reason = why;
    }
  }
  return result;
}

}  // namespace

int main() {
  std::int32_t result = kFailed;
  std::string reason;
  try {
    result = Run(reason);
  } catch (const std::exception&) {
    result = kFailed;
  }
  if (result != 0) {
    std::fprintf(stderr, "Error code: 0x%08x\n", static_cast<unsigned>(result));
    if (!reason.empty()) std::fprintf(stderr, "%s\n", reason.c_str());
  }
  return meetrix::platform::ToExitStatus(static_cast<std::uint32_t>(result));
}
