/*
 * Checks the exit status against a table of zero, positive, negative and HRESULT-like codes.
 */
#include "meetrix/platform/exit_code.h"

#include <gtest/gtest.h>

namespace meetrix::platform {
namespace {

TEST(ExitCode, KeepsLowByteAndNeverTurnsFailureIntoSuccess) {
  // 1030 is 4 * 256 + 6 and gives 6; 256 leaves a zero byte and gives 1.
  const struct {
    std::int64_t code;
    int status;
  } cases[] = {
      {0, 0},
      {1, 1},
      {3, 3},
      {255, 255},
      {256, 1},
      {257, 1},
      {1024, 1},
      {1030, 6},
      {-1, 255},
      {-5, 251},
      {-256, 1},
      {0x80070005LL, 5},
      {0x80072030LL, 0x30},
  };
  for (const auto& c : cases) EXPECT_EQ(ToExitStatus(c.code), c.status) << c.code;
}

}  // namespace
}  // namespace meetrix::platform
