// The font library's client against the font replacement: every interface
// binds complete, font sets are counted right, the stop unregisters.

#include "meetrix/client/qf.h"

#include <gtest/gtest.h>

#include "meetrix/client/bootstrap.h"
#include "meetrix/client/errors.h"
#include "meetrix/engine/pdf.h"
#include "meetrix/engines/fontivar.h"

namespace KLU_T_MT {
namespace {

class QFClientTest : public ::testing::Test {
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

template <const KLUInterfaceNames&... Names>
void ExpectAllBind() {
  const std::pair<const char*, bool> bound[] = {
      {Names.interface_name, QFTable<Names>() != nullptr}...};
  for (const auto& [name, ok] : bound) EXPECT_TRUE(ok) << name;
}

TEST_F(QFClientTest, EveryInterfaceBindsComplete) {
  using namespace qf_names;
  ExpectAllBind<kBase, kFontSet, kFontDict, kGDICache, kNewText, kNewTextList, kNewTextWithCTMList,
                kCMap, kEncoding, kNewPSEmitter, kFamily, kFamilyList, kPSFontGenerator,
                kFontInstance, kTranslator, kUniSupport, kUniProperties, kGlyphAccess,
                kRasterWarning, kFeatureHarvest, kCustomKern>();
  EXPECT_EQ(kFontDict.count, 196u);
  EXPECT_STREQ(kFontDict.pairs[59].procedure, "QFFontDictNewFontProcV2");
  EXPECT_STREQ(kFontDict.pairs[193].procedure, "QFFontValuesSetFamilyNameProc");
}

TEST_F(QFClientTest, FontSetHoldersShareOneCountedSet) {
  const int before = meetrix::engine::LiveFontSets();
  {
    CQFFontSet set = CQFFontSet::New(1);
    ASSERT_NE(set.Get(), nullptr);
    EXPECT_EQ(meetrix::engine::LiveFontSets(), before + 1);
    CQFFontSet copy = set;
    EXPECT_EQ(copy.Get(), set.Get());
  }
  EXPECT_EQ(meetrix::engine::LiveFontSets(), before);
}

TEST_F(QFClientTest, UnknownKindIsALibraryError) {
  EXPECT_THROW(CQFFontSet::New(2), CKLUError);
}

TEST_F(QFClientTest, StopUnregistersAndASecondStartIsRefused) {
  EXPECT_EQ(FontivarStart(m_lookup, 0x12, 0, nullptr), 0);
  ASSERT_NE(FontivarStop(), 0);
  // Unbound: null, or CKLUError where throw-on-missing is on.
  const void* table = nullptr;
  try {
    table = QFTable<qf_names::kFontSet>();
  } catch (const CKLUError&) {
  }
  EXPECT_EQ(table, nullptr);
  ASSERT_NE(FontivarStart(m_lookup, 0x12, 0, nullptr), 0);
  EXPECT_NE(QFTable<qf_names::kFontSet>(), nullptr);
}

}  // namespace
}  // namespace KLU_T_MT
