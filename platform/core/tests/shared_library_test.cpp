/*
 * Runs the library wrapper against the system's math library and a path that does not exist, and
 * checks the form of the executable's folder.
 */
#include "meetrix/platform/shared_library.h"

#include <gtest/gtest.h>

namespace meetrix::platform {
namespace {

TEST(SharedLibrary, FindsProceduresOfALoadedLibraryByName) {
  SharedLibrary libm("libm.so.6");
  auto cosine = libm.Find<double (*)(double)>("cos");
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  // An unknown name gives null, not an exception.
  EXPECT_EQ(libm.FindProcedure("no_such_procedure_here"), nullptr);

  SharedLibrary moved(std::move(libm));
  EXPECT_TRUE(moved.IsLoaded());
  EXPECT_FALSE(libm.IsLoaded());  // NOLINT(bugprone-use-after-move): moved-from state is defined
  // The emptied object answers null itself and does not pass its null handle to dlsym.
  EXPECT_EQ(libm.FindProcedure("cos"), nullptr);
}

TEST(SharedLibrary, MissingFileThrowsWithTheLoaderMessage) {
  try {
    SharedLibrary lib("/nonexistent/libnothing.so");
    FAIL() << "expected an error";
  } catch (const SharedLibraryError& e) {
    // The text is dlerror's, which names the file it could not open.
    EXPECT_NE(std::string(e.what()).find("libnothing.so"), std::string::npos);
  }
}

TEST(SharedLibrary, ExecutableDirectoryEndsWithSlash) {
  const std::string dir = ExecutableDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.front(), '/');
  EXPECT_EQ(dir.back(), '/');
}

}  // namespace
}  // namespace meetrix::platform
