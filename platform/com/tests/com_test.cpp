/*
 * Checks the GUID conversions, error mapping and apartment count against fixed values. The
 * apartment test expects its thread to start at depth 0 and leaves it there.
 */
#include "meetrix/platform/com.h"

#include <gtest/gtest.h>

namespace meetrix::platform::com {
namespace {

TEST(GuidTest, TextAndBinaryForms) {
  Guid guid;
  ASSERT_EQ(GuidFromString("{a49c3a11-3816-4BC0-923b-6FDFC0D5A3C9}", guid), S_OK);
  EXPECT_EQ(GuidToString(guid), "{A49C3A11-3816-4BC0-923B-6FDFC0D5A3C9}");
  // The first field, A49C3A11, appears as 11 3A 9C A4, while the last eight bytes keep their text
  // order.
  const std::string expected("\x11\x3A\x9C\xA4\x16\x38\xC0\x4B\x92\x3B\x6F\xDF\xC0\xD5\xA3\xC9",
                             16);
  EXPECT_EQ(GuidBytes(guid), expected);
}

TEST(GuidTest, MalformedTextIsRefusedAndLeavesTheTargetAlone) {
  // Every field is nonzero, so a partial write or a reset to zero would show.
  const Guid before{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  for (const char* text :
       {"", "A49C3A11-3816-4BC0-923B-6FDFC0D5A3C9", "{A49C3A11-3816-4BC0-923B-6FDFC0D5A3C}",
        "{A49C3A11-3816-4BC0-923B-6FDFC0D5A3CG}", "{A49C3A11+3816-4BC0-923B-6FDFC0D5A3C9}",
        "{A49C3A11-3816-4BC0-923B-6FDFC0D5A3C9}x"}) {
    Guid guid = before;
    EXPECT_EQ(GuidFromString(text, guid), CO_E_CLASSSTRING) << text;
    EXPECT_EQ(guid, before) << text;
  }
}

TEST(HresultTest, SystemErrorCodes) {
  EXPECT_EQ(HresultFromWin32(0), S_OK);
  // 5010 is 0x1392, which lands in the low word beneath 0x8007.
  EXPECT_EQ(static_cast<std::uint32_t>(HresultFromWin32(5010)), 0x80071392u);
  EXPECT_EQ(static_cast<std::uint32_t>(HresultFromWin32(0x2030)), 0x80072030u);
  EXPECT_TRUE(Failed(E_FAIL));
  EXPECT_TRUE(Succeeded(S_FALSE));
}

TEST(ApartmentTest, NestedScopesBalance) {
  EXPECT_EQ(ApartmentDepth(), 0);
  {
    ApartmentScope outer;
    // The outer scope already took the depth to 1, so this call is nested.
    EXPECT_EQ(InitializeApartment(), S_FALSE);
    UninitializeApartment();
    EXPECT_EQ(ApartmentDepth(), 1);
  }
  EXPECT_EQ(ApartmentDepth(), 0);
  UninitializeApartment();  // an extra call never goes below zero
  EXPECT_EQ(ApartmentDepth(), 0);
}

}  // namespace
}  // namespace meetrix::platform::com
