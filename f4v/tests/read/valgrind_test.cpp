// The whole read path under valgrind: no leak, no invalid access.
#include "ffmpeg_movies.h"

namespace orvx::f4v::test {
namespace {

using Valgrind = FfmpegMovies;

TEST_F(Valgrind, FindsNothingInTheReadPath) {
  if (!HaveTool("valgrind")) GTEST_SKIP() << "valgrind is not installed";
  const std::vector<std::string> valgrind = {Tool("valgrind"), "-q", "--error-exitcode=99",
                                             "--leak-check=full",
                                             "--errors-for-leak-kinds=definite,indirect"};
  // Plain tables, fragments, the probe's own stream and the API tests' edge
  // cases; one run each keeps the test short.
  std::vector<std::vector<std::string>> runs = {
      {BuiltProgram("f4vsamples"), Path("plain.mp4")},
      {BuiltProgram("f4vsamples"), Path("fragmented.mp4")},
      {BuiltProgram("F4VProbe"), Path("movie.f4v")},
  };
  const char* bin = std::getenv("MEETRIX_BIN");
  ASSERT_NE(bin, nullptr);
  runs.push_back({std::string(bin) + "/../tests/f4v_read_api_test", "--gtest_brief=1"});
  for (auto argv : runs) {
    argv.insert(argv.begin(), valgrind.begin(), valgrind.end());
    const auto r = RunProgram(argv);
    EXPECT_EQ(r.status, 0) << argv[5] << " " << argv.back() << "\n" << r.err;
  }
}

}  // namespace
}  // namespace orvx::f4v::test
