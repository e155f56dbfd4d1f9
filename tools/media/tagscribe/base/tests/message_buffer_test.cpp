/*
 * Checks how a message buffer grows and stores its time, and that a counted object dies with its
 * last holder.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/MessageBuffer.h"

namespace {

TEST(MessageBuffer, GrowsToExactSizeAndKeepsZeroTail) {
  MessageBufferRef ref(new MessageBuffer(256));
  EXPECT_EQ(ref->Capacity(), 256u);
  const std::vector<std::uint8_t> bytes(1000, 0xAB);
  ASSERT_TRUE(ref->Append(bytes.data(), bytes.size()));
  // Growth goes to the 1000 bytes needed, not to a rounded size.
  EXPECT_EQ(ref->Capacity(), 1000u);
  EXPECT_EQ(ref->Size(), 1000u);
  // Four zero bytes follow the content and are not counted in Size.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ref->Data()[1000 + i], 0);
  ASSERT_TRUE(ref->Append("xy", 2));
  EXPECT_EQ(ref->Size(), 1002u);
  EXPECT_EQ(ref->Data()[999], 0xAB);
  EXPECT_EQ(ref->Data()[1001], 'y');
  // The 24-bit size cannot say more.
  EXPECT_FALSE(ref->SetSize(0x1000000));
  EXPECT_EQ(ref->Size(), 1002u);
}

TEST(MessageBuffer, TimeBytesFollowTheTagHeader) {
  MessageBufferRef ref(new MessageBuffer(0));
  ref->SetType(18);
  ref->SetTime(0x89ABCDEF);
  const std::uint8_t* h = ref->Header();
  EXPECT_EQ(h[0], 18);
  // The low 24 bits, 0xABCDEF, come first with the high byte leading; the top byte 0x89 follows in
  // h[7].
  EXPECT_EQ(h[4], 0xAB);
  EXPECT_EQ(h[5], 0xCD);
  EXPECT_EQ(h[6], 0xEF);
  EXPECT_EQ(h[7], 0x89);
  EXPECT_EQ(ref->Time(), 0x89ABCDEFu);
}

class Probe : public TCRefCounted {
 public:
  explicit Probe(bool* destroyed) : m_destroyed(destroyed) {}

 private:
  // Private, so outside code cannot delete a Probe; it ends through its base class.
  ~Probe() override { *m_destroyed = true; }
  bool* m_destroyed;
};

TEST(TCRefCounted, LastHolderDestroys) {
  bool destroyed = false;
  auto* probe = new Probe(&destroyed);
  EXPECT_EQ(probe->RefCount(), 0);
  {
    TCRefPtr<Probe> a(probe);
    TCRefPtr<Probe> b = a;
    EXPECT_EQ(probe->RefCount(), 2);
  }
  EXPECT_TRUE(destroyed);
}

}  // namespace
