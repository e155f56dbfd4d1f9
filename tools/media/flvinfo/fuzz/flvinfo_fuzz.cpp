// libFuzzer harness: flvinfo run over a file made of arbitrary bytes, with
// the stream kinds it expects taken from the input's last byte. Run it with
// -close_fd_mask=3: the program prints its report and messages.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "flvinfo.h"
#include "fuzz_scratch.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t options = size > 0 ? data[size - 1] : 0;
  const fs::path path = meetrix::fuzz::ScratchDir() / "input.flv";
  meetrix::fuzz::WriteFile(path, data, size);
  std::vector<std::string> args{"flvinfo"};
  if (options & 1) args.push_back("--video");
  if (options & 2) args.push_back("--audio");
  if (options & 4) args.push_back("--data");
  if ((options & 7) == 7 && (options & 8)) args.push_back("--all");
  args.push_back(path.string());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int status = meetrix::flvinfo::RunFlvInfo(static_cast<int>(args.size()), argv.data());
  if (status != 0 && status != 1) std::abort();
  return 0;
}
