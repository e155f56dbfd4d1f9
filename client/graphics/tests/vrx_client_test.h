#pragma once
// A started client with the graphics library started over it; the live
// counts' baseline is taken after the library's own start.

#include "client_fixture.h"
#include "meetrix/engines/vrx.h"

namespace klu_test {

class VRXClientTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_EQ(VRXStart(lookup, 0x41E14, 0, 0), 1);
    baseline = Counts();
  }
  void TearDown() override {
    VRXStop();
    ClientTest::TearDown();
  }
};

}  // namespace klu_test
