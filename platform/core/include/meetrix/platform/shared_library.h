#pragma once
// A shared library loaded by file name, with procedures looked up by name.

#include <stdexcept>
#include <string>

namespace meetrix::platform {

class SharedLibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SharedLibrary {
 public:
  SharedLibrary() = default;
  // Throws SharedLibraryError with the loader's message.
  explicit SharedLibrary(const std::string& path);
  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  ~SharedLibrary();

  bool IsLoaded() const { return m_handle != nullptr; }

  // Null when the library has no such procedure.
  void* FindProcedure(const char* name) const;

  template <typename Fn>
  Fn Find(const char* name) const {
    return reinterpret_cast<Fn>(FindProcedure(name));
  }

 private:
  void* m_handle = nullptr;
};

// The folder of the running executable, with a trailing "/"; empty when the
// system cannot tell.
std::string ExecutableDirectory();

}  // namespace meetrix::platform
