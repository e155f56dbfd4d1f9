// SkellarinSwf_GlimraMetadataExtractor: writes the files carried in an
// e-learning movie's metadata tags into a folder. The outcome is the exit code
// alone; see README.md.

#include <sys/stat.h>

#include <cstdio>
#include <new>

#include "meetrix/platform/exit_code.h"
#include "meetrix/platform/output_file.h"
#include "metadata_extractor.h"

namespace {

void Line(const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

int Run(int argc, char** argv) {
  using namespace meetrix::swfmeta;
  Line("");
  Line("Quandrelle Glimra Metadata extractor for Quandrelle Skellarin SWF files");
  Line("Writes the files carried in a movie's metadata tags into a folder.");
  Line("");
  if (argc < 3) {
    Line("Usage:");
    std::printf("\t%s [swf file name] [output folder]\n", argc > 0 ? argv[0] : "");
    std::fflush(stdout);
    return kUsage;
  }
  struct stat folder {};
  if (stat(argv[2], &folder) != 0) return kBadFolder;
  try {
    return ExtractMetadataFiles(argv[1], argv[2]);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
}

}  // namespace

int main(int argc, char** argv) {
  return meetrix::platform::FinishRun(
      "SkellarinSwf_GlimraMetadataExtractor", meetrix::platform::ToExitStatus(Run(argc, argv)),
      meetrix::platform::ToExitStatus(meetrix::swfmeta::kCannotWrite));
}
