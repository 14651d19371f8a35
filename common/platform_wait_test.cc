// The platform layer's waits with the longest time-out a run can be given
// (MU_TIMEOUT_MS=2147483647, 24 days): the time is 64 bits wherever it goes, so such
// a wait is long, never none, on a 32-bit system too.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>

#include "platform_port.h"
#include "platform_wait.h"

namespace {

constexpr int64_t kLongestUs = INT64_C(2147483647) * 1000;

TEST(PlatformWaits, TheLongestTimeOutWaitsForWhatIsThereInsteadOfEndingAtOnce) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(write(p[1], "x", 1), 1);
  EXPECT_EQ(PlatformWaitInput(p[0], kLongestUs), kWaitReady);
  EXPECT_EQ(PlatformWaitWritable(p[1], kLongestUs), kWaitReady);
  uint8_t buffer[8];
  int got = 0;
  EXPECT_EQ(PlatformRead(p[0], buffer, sizeof buffer, kLongestUs, &got), kWaitReady);
  EXPECT_EQ(got, 1);
  EXPECT_EQ(buffer[0], 'x');
  close(p[0]);
  close(p[1]);
}

}  // namespace
