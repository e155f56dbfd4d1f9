// quorvelapp -t under an address-space limit. Such limits and the
// sanitizers' shadow memory do not mix, hence an executable of its own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pdf_fixtures.h"
#include "thumbnail_test_support.h"

namespace quorvel {
namespace {

using namespace thumbnail_test;

// A page of 14400 x 14400 points at 150 dpi asks for a 3.6 GB raster from a
// file of a few hundred bytes: it is refused with a message, the other
// page is still made, and the run stays within a gigabyte.
TEST(ThumbnailMemory, HugePageIsRefusedWithinBoundedMemory) {
  if (Shell("command -v prlimit >/dev/null") != 0) GTEST_SKIP() << "prlimit is needed";
  TempDir dir;
  PdfBuilder pdf;
  const int catalog = pdf.Reserve();
  const int pages = pdf.Reserve();
  const int contents = pdf.AddStream("", "0 0 1 rg 10 10 50 50 re f\n");
  std::string kids;
  for (const char* size : {"14400 14400", "200 200"}) {
    kids += std::to_string(pdf.Add("<< /Type /Page /Parent " + std::to_string(pages) +
                                   " 0 R /MediaBox [0 0 " + size + "] /Contents " +
                                   std::to_string(contents) + " 0 R >>")) +
            " 0 R ";
  }
  pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  pdf.Set(pages, "<< /Type /Pages /Count 2 /Kids [" + kids + "] >>");
  const std::string document = dir.path().string() + "/huge.pdf";
  std::ofstream(document, std::ios::binary) << pdf.Build(catalog);

  std::string err;
  const int code = Shell("prlimit --as=" + std::to_string(1u << 30) + " -- " +
                             Quote(std::string(std::getenv("MEETRIX_BIN")) + "/quorvelapp") +
                             " -i " + Quote(document) + " -o " +
                             Quote(dir.path().string() + "/out/") + " -t 150 2>&1 >/dev/null",
                         &err);
  EXPECT_EQ(code, 1) << err;
  EXPECT_NE(err.find("page 1: too large for a thumbnail at 150 dpi"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(dir.path().string() + "/out/1.png"));
  EXPECT_TRUE(std::filesystem::exists(dir.path().string() + "/out/2.png"));
}

}  // namespace
}  // namespace quorvel
