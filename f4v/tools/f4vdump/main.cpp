// f4vdump: prints the box tree of an F4V/MP4 file with the parsed fields, as
// the library reads it.

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "TextInspector.h"
#include "boxes/RootBox.h"
#include "meetrix/platform/output_file.h"
#include "orvx/f4v/exception.h"
#include "stream/OrvxF4VIStream.h"
#include "tool_usage.h"

namespace {

using orvx::f4v::impl::Box;
using orvx::f4v::tools::TextInspector;

// kCannotOpen also covers a failure to finish standard output.
enum ExitCode { kOk = 0, kUsage = 1, kCannotOpen = 2, kBadFile = 3, kOutOfMemory = 4 };

// Stands in for AddRef, Release, Open and Close, because main itself opens and closes the FILE.
OrvxF4VError FileOk(void*) {
  return kOrvxF4VOk;
}
OrvxF4VError FileRead(void* user, void* buffer, std::uint32_t length, std::uint32_t* count) {
  auto* f = static_cast<std::FILE*>(user);
  *count = static_cast<std::uint32_t>(std::fread(buffer, 1, length, f));
  // Reaching the end of the file is not an error here: the call succeeds and the smaller count
  // tells the caller.
  return std::ferror(f) ? kOrvxF4VErrShortRead : kOrvxF4VOk;
}
OrvxF4VError FileSeek(void* user, std::uint64_t offset, std::uint32_t mode) {
  // Mode 0 counts from the start and 1 from the current position; any other value counts from the
  // end.
  const int whence = mode == 0 ? SEEK_SET : mode == 1 ? SEEK_CUR : SEEK_END;
  return fseeko(static_cast<std::FILE*>(user), static_cast<off_t>(offset), whence) == 0
             ? kOrvxF4VOk
             : kOrvxF4VErrShortRead;
}
OrvxF4VError FileTell(void* user, std::uint64_t* position) {
  const off_t p = ftello(static_cast<std::FILE*>(user));
  if (p < 0) return kOrvxF4VErrShortRead;
  *position = static_cast<std::uint64_t>(p);
  return kOrvxF4VOk;
}
int PrintWarning(void*, std::uint32_t code) {
  std::fprintf(stderr, "f4vdump: warning %" PRIu32 "\n", code);
  return 1;
}

// Prints a box before its children: a header line, its fields, then each child one level deeper.
// At depth 2 the header is indented by 4 spaces and the fields by 6.
void Dump(Box& box, TextInspector& inspector, int depth, bool lazy_children) {
  const auto& h = box.Header();
  std::printf("%*s%s @%" PRIu64 " size %" PRIu64 "%s\n", depth * 2, "",
              TextInspector::FourCCText(box.Type()).c_str(), box.Start(), box.End() - box.Start(),
              h.largesize ? " largesize" : "");
  // One inspector serves the whole tree, and a child leaves its deeper indent behind. Nothing has
  // to restore it, because a box's fields are all printed before its children and each box sets
  // its own indent.
  inspector.SetIndent(depth * 2 + 2);
  box.Describe(inspector);
  for (std::size_t i = 0;; ++i) {
    // The qualified call uses Box's own GetChild even where a derived class overrides it.
    Box* child = lazy_children ? box.GetChild(i) : box.Box::GetChild(i);
    if (child == nullptr) break;
    Dump(*child, inspector, depth + 1, false);
  }
}

constexpr char kUsageText[] = "usage: f4vdump [--entries N] FILE\n";

int Usage() {
  std::fputs(kUsageText, stderr);
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // A negative result means help was not asked for and the run goes on.
  if (const int help = meetrix::f4vtools::AnswerHelp(argc, argv, kUsageText); help >= 0)
    return help;
  std::size_t entries = 8;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    // As the last argument, "--entries" has no value, fails this test and ends in the usage
    // message below.
    if (std::strcmp(argv[i], "--entries") == 0 && i + 1 < argc) {
      char* end = nullptr;
      entries = std::strtoull(argv[++i], &end, 10);
      // Rejects an empty value as well as trailing characters, such as "8x".
      if (end == argv[i] || *end != '\0') return Usage();
    } else if (argv[i][0] == '-' || path != nullptr) {
      return Usage();
    } else {
      path = argv[i];
    }
  }
  if (path == nullptr) return Usage();
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "f4vdump: %s: %s\n", path, std::strerror(errno));
    return kCannotOpen;
  }
  OrvxF4VIStreamCallBacks callbacks;
  callbacks.userData = file;
  callbacks.AddRef = callbacks.Release = callbacks.Open = callbacks.Close = &FileOk;
  callbacks.Read = &FileRead;
  callbacks.Seek = &FileSeek;
  callbacks.Tell = &FileTell;
  OrvxF4VWarningHandlerCallBacks warnings;
  warnings.HandleWarning = &PrintWarning;
  OrvxF4VAllocatorCallBacks heap;

  int status = kOk;
  try {
    // The stream gets the address of the warnings record, which is declared outside the try block
    // and so outlives it.
    orvx::f4v::impl::OrvxF4VIStream stream(&warnings, file, callbacks);
    stream.Open();
    orvx::f4v::impl::RootBox root(heap, stream);
    TextInspector inspector(stdout, entries);
    // Library errors during the walk are caught here, so the stream is still closed below; those
    // from Open or the RootBox constructor go to the outer handlers.
    try {
      for (std::size_t i = 0;; ++i) {
        Box* top = root.GetChild(i);
        if (top == nullptr) break;
        Dump(*top, inspector, 0, false);
      }
    } catch (const orvx::f4v::exception_t& e) {
      // Flushed first so that the boxes already printed come before the message when both streams
      // go to one place.
      std::fflush(stdout);
      std::fprintf(stderr, "f4vdump: %s: f4v error:%d (%s)", path, static_cast<int>(e.code()),
                   orvx::f4v::DescribeError(e.code()));
      // An offset of UINT64_MAX means the error carries no position, so the box type and offset
      // are left out.
      if (e.site().offset != UINT64_MAX) {
        std::fprintf(stderr, " in '%s' at offset %" PRIu64,
                     TextInspector::FourCCText(e.site().box_type).c_str(), e.site().offset);
      }
      std::fprintf(stderr, "\n");
      status = kBadFile;
    }
    stream.CloseNoThrow();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "f4vdump: %s: out of memory\n", path);
    status = kOutOfMemory;
  } catch (const std::exception& e) {
    // Must stay after the bad_alloc handler: bad_alloc derives from std::exception and would be
    // caught here instead.
    std::fprintf(stderr, "f4vdump: %s: %s\n", path, e.what());
    status = kBadFile;
  }
  // The stream and the root box use this FILE and are already destroyed, as they live inside the
  // try block.
  std::fclose(file);
  try {
    meetrix::platform::FinishStandardOutput();
  } catch (const meetrix::platform::OutputError& e) {
    std::fprintf(stderr, "f4vdump: %s\n", e.what());
    // An earlier failure keeps its code: a damaged file still gives 3 even if the output fails
    // too.
    if (status == kOk) status = kCannotOpen;
  }
  return status;
}
