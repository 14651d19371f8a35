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

TEST(LinePaceTest, AnAdapterTimerHandsCrossedBytesOverAtItsNextTick) {
  constexpr long long kTickNs = 16000000;  // a 16 ms latency timer
  LinePace line(19200);
  line.SetBurst(kTickNs);
  line.Push("ab", 0);  // cross at 1 and 2 byte times, both before the first tick
  EXPECT_EQ(line.NextDueNs(), kTickNs);
  EXPECT_EQ(line.TakeDue(kTickNs - 1), "");
  EXPECT_EQ(line.TakeDue(kTickNs), "ab");
  // A byte that crosses exactly on a tick goes with it; one just after waits a whole period.
  EXPECT_EQ(line.Delivery(2 * kTickNs), 2 * kTickNs);
  EXPECT_EQ(line.Delivery(2 * kTickNs + 1), 3 * kTickNs);
  // The timer holds bytes back but does not slow the line: the next byte crosses
  // one byte time after the last, not after its delivery.
  EXPECT_EQ(line.Release(2 * kByteNs), 3 * kByteNs);
}

TEST(LinePaceTest, UnpacedHandsEverythingOutAtOnce) {
  LinePace line;
  line.Push("xyz", 42);
  EXPECT_EQ(line.TakeDue(42), "xyz");
}

}  // namespace
}  // namespace zsim
