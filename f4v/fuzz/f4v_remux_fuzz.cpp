// libFuzzer harness: f4vremux or f4fremux run on a movie made of arbitrary
// bytes, written to a scratch file; the output goes beside it and is removed
// after each run. A run that fails must leave no output behind; one that
// succeeds must leave an output the reader opens, and an index through
// which the servicer finds the first fragment. Run it with
// -close_fd_mask=3: the programs print their layout and messages.
//
// The first byte picks the tool and its options: bit 0 the tool (f4vremux,
// f4fremux); for f4vremux bits 1-2 plain, fragmented, or fragmented through
// a movie buffer; for f4fremux bit 1 --no-abst, bit 2 --index, bit 3 short
// fragments.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "f4fremux.h"
#include "f4vremux.h"
#include "file_stream.h"
#include "fuzz_scratch.h"
#include "orvx/f4v/OrvxF4VApi.h"

namespace {

namespace fs = std::filesystem;

int Run(std::vector<std::string> args, int (*run)(int, char**)) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return run(static_cast<int>(args.size()), argv.data());
}

// The reader must take what a remux wrote.
bool Opens(const fs::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  OrvxF4VIStreamCallBacks r = orvx::f4v::tools::FileStream(file);
  OrvxF4VWarningHandlerCallBacks warnings;
  warnings.userData = nullptr;
  OrvxF4VAllocatorCallBacks heap;
  heap.userData = nullptr;
  OrvxF4VReader* reader = nullptr;
  const OrvxF4VError code = OrvxF4VDocOpenForRead(&r, &warnings, &heap, &reader);
  OrvxF4VCloseReader(reader);
  std::fclose(file);
  return code == kOrvxF4VOk;
}

// The index f4fremux wrote must lead the servicer to the first fragment.
bool ServesFirstFragment(const fs::path& f4f, const fs::path& index) {
  std::FILE* fragments = std::fopen(f4f.c_str(), "rb");
  std::FILE* entries = std::fopen(index.c_str(), "rb");
  bool served = false;
  if (fragments != nullptr && entries != nullptr) {
    OrvxF4VIStreamCallBacks fragments_record = orvx::f4v::tools::FileStream(fragments);
    OrvxF4VIStreamCallBacks index_record = orvx::f4v::tools::FileStream(entries);
    OrvxF4VAllocatorCallBacks heap;
    heap.userData = nullptr;
    OrvxF4FQueryServicer* servicer = nullptr;
    if (OrvxF4FQueryServicerCreate(&fragments_record, &index_record, &heap, &servicer) ==
        kOrvxF4VOk) {
      std::uint32_t length = 0;
      void* buffer = nullptr;
      served = OrvxF4FQueryServicerGetFragment(servicer, 1, 1, &length, &buffer) == kOrvxF4VOk &&
               length > 0;
      std::free(buffer);
      OrvxF4FCloseQueryServicer(servicer);
    }
  }
  if (fragments != nullptr) std::fclose(fragments);
  if (entries != nullptr) std::fclose(entries);
  return served;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t options = data[0];
  const fs::path input = meetrix::fuzz::ScratchDir() / "input.mp4";
  const fs::path output = meetrix::fuzz::ScratchDir() / "output";
  const fs::path index = meetrix::fuzz::ScratchDir() / "output.afra";
  meetrix::fuzz::WriteFile(input, data + 1, size - 1);
  int status = 0;
  std::vector<std::string> args;
  if ((options & 1) == 0) {
    args = {"f4vremux"};
    const int mode = (options >> 1) & 3;
    if (mode != 0) args.insert(args.end(), {"--fragmented", "0.5"});
    if (mode == 2) args.push_back("--moov-buffer");
    args.insert(args.end(), {input.string(), output.string()});
    status = Run(args, orvx::f4v::tools::RunF4VRemux);
    if (status != 0 && status != 2 && status != 3) std::abort();
  } else {
    args = {"f4fremux"};
    if (options & 2) args.push_back("--no-abst");
    if (options & 4) args.insert(args.end(), {"--index", index.string()});
    if (options & 8) args.insert(args.end(), {"--fragment-ms", "100"});
    args.insert(args.end(), {input.string(), output.string()});
    status = Run(args, orvx::f4v::tools::RunF4FRemux);
    if (status != 0 && status != 2 && status != 3) std::abort();
  }
  if (status != 0 && (fs::exists(output) || fs::exists(index))) std::abort();
  if (status == 0 && !Opens(output)) std::abort();
  if (status == 0 && (options & 5) == 5 && !ServesFirstFragment(output, index)) std::abort();
  std::error_code ec;
  fs::remove(output, ec);
  fs::remove(index, ec);
  return 0;
}
