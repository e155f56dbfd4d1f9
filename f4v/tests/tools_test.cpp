// The F4V programs' command lines: --help is an answer, not a file name.
#include <gtest/gtest.h>

#include <string>

#include "meetrix/testing/testkit.h"

namespace {

using meetrix::testing::BuiltProgram;
using meetrix::testing::RunProgram;

TEST(F4VTools, HelpPrintsUsageAndExitsZero) {
  for (const std::string name : {"f4vdump", "f4vsamples", "f4vremux", "f4fremux", "f4fserve"}) {
    SCOPED_TRACE(name);
    const auto help = RunProgram({BuiltProgram(name), "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: " + name + " ", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    // Without it, a missing argument is still a usage error on standard error.
    const auto bare = RunProgram({BuiltProgram(name)});
    EXPECT_NE(bare.status, 0);
    EXPECT_EQ(bare.out, "");
    EXPECT_NE(bare.err.find("usage: " + name), std::string::npos) << bare.err;
  }
}

TEST(F4VTools, HelpOnAFullStandardOutputFails) {
  const auto help =
      RunProgram({"/bin/sh", "-c", "exec \"$0\" --help >/dev/full", BuiltProgram("f4vdump")});
  EXPECT_EQ(help.status, 1);
}

}  // namespace
