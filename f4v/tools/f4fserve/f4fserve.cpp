// f4fserve: asks the fragment query servicer of orvx_F4V for fragments of
// an F4F file, walking it or through an "afra" index, and writes them one
// after another to standard output. Benchmark and test tool.
//
//   f4fserve [--index FILE] [--repeat N] F4F [FIRST [LAST]]
//
// Exit codes: 0 done; 1 usage; 2 a file cannot be opened; 3 library error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "f4v_handles.h"
#include "file_stream.h"
#include "meetrix/platform/output_file.h"
#include "orvx/f4v/OrvxF4VApi.h"
#include "tool_usage.h"

namespace {

using meetrix::f4vtools::FileHandle;
using meetrix::f4vtools::Into;
using meetrix::f4vtools::ServicerHandle;

constexpr char kUsage[] = "usage: f4fserve [--index FILE] [--repeat N] F4F [FIRST [LAST]]\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 1;
}

bool Number(const char* text, unsigned long* out) {
  char* end = nullptr;
  *out = std::strtoul(text, &end, 10);
  return *text != 0 && *end == 0 && *out > 0 && *out <= UINT32_MAX;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int help = meetrix::f4vtools::AnswerHelp(argc, argv, kUsage); help >= 0) return help;
  std::string index_path;
  unsigned long repeat = 1;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (std::strcmp(argv[i], "--index") == 0 && i + 1 < argc) {
      index_path = argv[++i];
    } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      if (!Number(argv[++i], &repeat)) return Usage();
    } else {
      return Usage();
    }
  }
  if (i >= argc || argc - i > 3) return Usage();
  const char* path = argv[i];
  unsigned long first = 1;
  unsigned long last = UINT32_MAX;
  if (i + 1 < argc && !Number(argv[i + 1], &first)) return Usage();
  if (i + 2 < argc && !Number(argv[i + 2], &last)) return Usage();
  if (first > last) {
    std::fprintf(stderr, "f4fserve: fragment %lu comes after %lu: nothing to serve\n", first, last);
    return Usage();
  }

  const FileHandle file(std::fopen(path, "rb"));
  if (file == nullptr) {
    std::perror(path);
    return 2;
  }
  FileHandle index;
  if (!index_path.empty()) {
    index.reset(std::fopen(index_path.c_str(), "rb"));
    if (index == nullptr) {
      std::perror(index_path.c_str());
      return 2;
    }
  }
  OrvxF4VIStreamCallBacks file_record = orvx::f4v::tools::FileStream(file.get());
  OrvxF4VIStreamCallBacks index_record;
  if (index != nullptr) index_record = orvx::f4v::tools::FileStream(index.get());
  OrvxF4VAllocatorCallBacks heap;
  heap.userData = nullptr;
  int status = 0;
  for (unsigned long round = 0; round < repeat && status == 0; ++round) {
    ServicerHandle servicer;
    OrvxF4VError code = OrvxF4FQueryServicerCreate(
        &file_record, index != nullptr ? &index_record : nullptr, &heap, Into(servicer));
    bool missing = false;
    for (unsigned long f = first; code == kOrvxF4VOk && status == 0 && f <= last; ++f) {
      std::uint32_t length = 0;
      void* buffer = nullptr;
      code = OrvxF4FQueryServicerGetFragment(servicer.get(), static_cast<std::uint32_t>(f), 1,
                                             &length, &buffer);
      // Asked for "all": the first fragment past the end ends the run.
      if (code == kOrvxF4VErrBadFragmentRequest && last == UINT32_MAX && f > first) {
        code = kOrvxF4VOk;
        break;
      }
      // An index without this fragment answers nothing, or through global
      // entries a bad request: that is no fragment to write, nor a reason
      // to go on asking.
      if ((code == kOrvxF4VOk && length == 0) ||
          (index != nullptr && code == kOrvxF4VErrBadFragmentRequest)) {
        std::fprintf(stderr, "f4fserve: fragment %lu is not in the index\n", f);
        missing = true;
        code = kOrvxF4VErrBadFragmentRequest;
      }
      if (code == kOrvxF4VOk && length > 0 && std::fwrite(buffer, 1, length, stdout) != length) {
        std::perror("standard output");
        status = 2;
      }
      std::free(buffer);
    }
    servicer.reset();
    if (code != kOrvxF4VOk) {
      if (!missing) std::fprintf(stderr, "f4fserve: f4v error:%d\n", static_cast<int>(code));
      status = 3;
    }
  }
  try {
    meetrix::platform::FinishStandardOutput();
  } catch (const meetrix::platform::OutputError& e) {
    std::fprintf(stderr, "f4fserve: %s\n", e.what());
    if (status == 0) status = 2;
  }
  return status;
}
