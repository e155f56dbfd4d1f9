// Scratch files of the libFuzzer harnesses. run-fuzz.sh beside this file points
// TMPDIR at a folder of the run's own and empties it afterwards, since
// libFuzzer ends a timed run without atexit handlers.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace meetrix::fuzz {

// A folder of this process under TMPDIR, removed at a normal exit.
inline const std::filesystem::path& ScratchDir() {
  static const std::filesystem::path dir = [] {
    std::string name = std::filesystem::temp_directory_path().string() + "/meetrix-fuzz-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchDir(), ignored);
    });
    return std::filesystem::path(name);
  }();
  return dir;
}

// Writes bytes to a file, replacing it; a harness that cannot is broken.
inline void WriteFile(const std::filesystem::path& path, const std::uint8_t* data,
                      std::size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  if (std::fclose(file) != 0 || !written) std::abort();
}

}  // namespace meetrix::fuzz
