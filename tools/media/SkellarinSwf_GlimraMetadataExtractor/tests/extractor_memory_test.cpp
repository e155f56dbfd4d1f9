// A movie larger than the memory the process may use ends with -99. Address
// space limits and the sanitizers' shadow memory do not mix, hence its own
// executable.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "meetrix/testkit/testkit.h"

namespace {

TEST(ExtractorMemory, MovieThatCannotBeHeldExitsNoMemory) {
  if (!meetrix::testkit::HaveTool("prlimit")) GTEST_SKIP() << "prlimit is needed";
  meetrix::testkit::TempDir dir;
  const std::string swf = dir / "big.swf";
  meetrix::testkit::WriteBytes(swf, {'F', 'W', 'S', 6});
  ASSERT_EQ(truncate(swf.c_str(), 1LL << 30), 0);  // sparse
  const auto r = meetrix::testkit::RunProgram(
      {"/usr/bin/prlimit", "--as=268435456", "--",
       meetrix::testkit::BuiltProgram("SkellarinSwf_GlimraMetadataExtractor"), swf,
       dir.path().string()});
  EXPECT_EQ(r.status, 157) << r.err;  // -99
}

}  // namespace
