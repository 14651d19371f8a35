// The counter's columns and the closing line's figures, written out by hand.
#include "progress.h"

#include <gtest/gtest.h>

namespace {

// The count is right-aligned in 8 columns and the size left-aligned in 8; a longer figure widens
// its column instead of being cut, as the ten digits of 5000000000 do.
TEST(Progress, CountColumnsAreTheCountAndTheSizeWhereOneIsKnown) {
  EXPECT_EQ(CountColumns(0, 0), "       0/0       ");
  EXPECT_EQ(CountColumns(247, 600), "     247/600     ");
  EXPECT_EQ(CountColumns(247, 5000000000LL), "     247/5000000000");
  EXPECT_EQ(CountColumns(1000, -1), "    1000");
  EXPECT_EQ(CountColumns(123456789012LL, -1), "123456789012");
}

// Blank columns keep their width, so that a later draw covers the one before. The time left rounds
// up: 17280 bytes to go at 1920 B/s take 9 s, one byte more makes it 10; 9999000 bytes at 1000 B/s
// take 9999 s, which is 2:46:39.
TEST(Progress, RateAndTimeLeftTakeTheirColumnsFromTheFirstDrawOn) {
  struct Case {
    const char* what;
    long long count, size;
    int64_t elapsedUs;
    std::string columns;
  } cases[] = {
      {"before a quarter of a second: blanks", 247, 600, 249999,
       "  " + std::string(11, ' ') + "  " + std::string(12, ' ')},
      {"size unknown: the rate alone", 0, -1, 100000, "  " + std::string(11, ' ')},
      {"the rate, and the time left", 1920, 19200, 1000000, "    1,920 B/s  ETA 0:09    "},
      {"the time left rounded up", 1920, 19201, 1000000, "    1,920 B/s  ETA 0:10    "},
      {"nothing moved yet: a rate of 0, no time left", 0, 600, 2000000,
       "        0 B/s" + std::string(14, ' ')},
      {"done: no time left", 600, 600, 500000, "    1,200 B/s" + std::string(14, ' ')},
      {"hours", 1000, 10000000, 1000000, "    1,000 B/s  ETA 2:46:39 "},
      {"size unknown", 512, -1, 2000000, "      256 B/s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RateColumns(c.count, c.size, c.elapsedUs), c.columns);
  }
}

// Seconds adds 50000 us before it divides, so 7249999 gives 72 tenths and 7250000 gives 73;
// minutes are not split off.
TEST(Progress, FiguresOfTheClosingLine) {
  EXPECT_EQ(GroupedDigits(0), "0");
  EXPECT_EQ(GroupedDigits(999), "999");
  EXPECT_EQ(GroupedDigits(12345), "12,345");
  EXPECT_EQ(GroupedDigits(1234567), "1,234,567");
  EXPECT_EQ(Seconds(0), "0.0");
  EXPECT_EQ(Seconds(7249999), "7.2");
  EXPECT_EQ(Seconds(7250000), "7.3");
  EXPECT_EQ(Seconds(61000000), "61.0");
}

}  // namespace
