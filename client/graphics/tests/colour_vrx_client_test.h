#pragma once
// A started client with the colour engine and the graphics library started
// over it, for tests whose colour spaces convert; the live counts' baseline
// is taken after both libraries' own start.

#include "client_fixture.h"
#include "meetrix/engines/vrx.h"
#include "meetrix/engines/zuo.h"

namespace klu_test {

class ColourVRXClientTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_EQ(ZUOStart(lookup, 0), 1);
    ASSERT_EQ(VRXStart(lookup, 0x41E14, 0, 0), 1);
    baseline = Counts();
  }
  void TearDown() override {
    VRXStop();
    ZUOStop();
    ClientTest::TearDown();
  }
};

}  // namespace klu_test
