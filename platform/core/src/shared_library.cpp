/*
 * Owns a dlopen handle and finds the running executable's folder. The handle is null or held by
 * one object, since a move empties its source.
 */
#include "meetrix/platform/shared_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <utility>

namespace meetrix::platform {

SharedLibrary::SharedLibrary(const std::string& path) {
  m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_handle == nullptr) {
    // dlerror clears its message when read, so one call fetches it for both uses.
    const char* why = dlerror();
    throw SharedLibraryError(why != nullptr ? why : ("cannot load " + path));
  }
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    if (m_handle != nullptr) dlclose(m_handle);
    m_handle = std::exchange(other.m_handle, nullptr);
  }
  return *this;
}

SharedLibrary::~SharedLibrary() {
  if (m_handle != nullptr) dlclose(m_handle);
}

void* SharedLibrary::FindProcedure(const char* name) const {
  // With glibc a null handle means RTLD_DEFAULT, and dlsym would search the whole program.
  if (m_handle == nullptr) return nullptr;
  return dlsym(m_handle, name);
}

std::string ExecutableDirectory() {
  std::string buffer(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink does not report truncation, so a completely filled buffer counts as failure.
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return {};
  buffer.resize(static_cast<size_t>(n));
  const auto slash = buffer.rfind('/');
  return slash == std::string::npos ? std::string() : buffer.substr(0, slash + 1);
}

}  // namespace meetrix::platform
