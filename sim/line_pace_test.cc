#include "line_pace.h"

#include <gtest/gtest.h>

namespace zsim {
namespace {

constexpr long long kByteNs = 520833;  // ten bit times at 19,200 bps

TEST(LinePaceTest, ByteTimeIsTenBitTimes) {
  EXPECT_EQ(LinePace(19200).ByteNs(), kByteNs);
  EXPECT_EQ(LinePace(9600).ByteNs(), 1041666);
  EXPECT_FALSE(LinePace(0).Paced());
}

TEST(LinePaceTest, ABurstCrossesOneByteTimeApart) {
  LinePace line(19200);
  EXPECT_EQ(line.Release(1000), 1000 + kByteNs);
  EXPECT_EQ(line.Release(1000), 1000 + 2 * kByteNs);
  EXPECT_EQ(line.Release(1001), 1000 + 3 * kByteNs);
}

TEST(LinePaceTest, AByteAfterAQuietSpellTakesOnlyItsOwnTime) {
  LinePace line(19200);
  line.Release(0);
  EXPECT_EQ(line.Release(5 * kByteNs), 6 * kByteNs);
  // Handed over while the one before is still crossing: it waits for the line.
  EXPECT_EQ(line.Release(6 * kByteNs - 10), 7 * kByteNs);
}

TEST(LinePaceTest, QueueHandsOutOnlyWhatHasCrossed) {
  LinePace line(19200);
  line.Push("abc", 0);
  EXPECT_EQ(line.NextDueNs(), kByteNs);
  EXPECT_EQ(line.TakeDue(kByteNs - 1), "");
  EXPECT_EQ(line.TakeDue(kByteNs), "a");
  EXPECT_EQ(line.TakeDue(3 * kByteNs), "bc");
  EXPECT_TRUE(line.Empty());
  EXPECT_EQ(line.NextDueNs(), -1);
}

TEST(LinePaceTest, ClearFreesTheLineForTheNextByte) {
  LinePace line(19200);
  line.Push("abcd", 0);
  EXPECT_EQ(line.TakeDue(kByteNs), "a");
  line.Clear();
  EXPECT_EQ(line.Queued(), 0u);
  line.Push("e", 2 * kByteNs);
  EXPECT_EQ(line.NextDueNs(), 3 * kByteNs);
}

TEST(LinePaceTest, UnpacedHandsEverythingOutAtOnce) {
  LinePace line;
  line.Push("xyz", 42);
  EXPECT_EQ(line.TakeDue(42), "xyz");
}

}  // namespace
}  // namespace zsim
