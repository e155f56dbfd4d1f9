#pragma once
// Tests that call the font library as the transcoder does: the base
// library's client started, then the font library without a font-resource
// record; both stopped after each test.

#include <gtest/gtest.h>

#include "meetrix/client/bootstrap.h"
#include "meetrix/engines/fontivar.h"

namespace KLU_T_MT {

class FontivarStartedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_lookup = KLUStartClient(nullptr, nullptr, nullptr);
    ASSERT_NE(m_lookup, nullptr);
    ASSERT_NE(FontivarStart(m_lookup, 0x12, 0, nullptr), 0);
  }
  void TearDown() override {
    FontivarStop();
    KLUStopClient();
  }
  KLULookupProc m_lookup = nullptr;
};

}  // namespace KLU_T_MT
