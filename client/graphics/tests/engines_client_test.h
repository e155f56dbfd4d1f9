#pragma once
// The colour engine and the graphics library started over a client, as the
// product starts them, for the tests that need both.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "client_fixture.h"
#include "meetrix/engines/vrx.h"
#include "meetrix/engines/zuo.h"
#include "meetrix/testing/testkit.h"

namespace klu_test {

// `Base` is the client fixture the engines start on; the live counts'
// baseline is taken after their start.
template <class Base = ClientTest>
class EnginesTest : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    if (this->HasFatalFailure()) return;
    ASSERT_EQ(ZUOStart(this->lookup, 0), 1);
    ASSERT_EQ(VRXStart(this->lookup, 0x41E14, 0, 0), 1);
    this->baseline = Counts();
  }
  void TearDown() override {
    VRXStop();
    ZUOStop();
    Base::TearDown();
  }
};

// With a scratch folder for the files a test hands the libraries and tools.
class EnginesFilesTest : public EnginesTest<> {
 protected:
  // Writes `bytes` as `name` in the folder; its path.
  std::string Write(const std::string& name, std::string_view bytes) {
    meetrix::testing::WriteBytes(dir / name, meetrix::testing::Bytes(bytes.begin(), bytes.end()));
    return (dir / name).string();
  }
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    meetrix::testing::WriteBytes(dir / name, bytes);
    return (dir / name).string();
  }

  meetrix::testing::TempDir scratch;
  const std::filesystem::path dir = scratch.path();
};

}  // namespace klu_test
