#include "listing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// What a line gives: the name with its drive prefix, then the facts; "" for a line
// that gives no name.
struct Row {
  std::string line;
  std::string name;
  long long size;    // -1: no size
  std::string when;  // "YYYY-MM-DD HH:MM", or "" when no date
};

std::string Describe(const char* line, bool (*reader)(const char*, ListedName*) = ReadListedName) {
  ListedName n;
  if (!reader(line, &n)) return "";
  char text[96];
  std::string when;
  if (n.facts.timeKnown) {
    (void)snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", n.facts.year, n.facts.month, n.facts.day,
                   n.facts.hour, n.facts.minute);
    when = text;
  }
  (void)snprintf(text, sizeof text, "|%lld|%s", n.facts.sizeKnown ? n.facts.size : -1LL, when.c_str());
  return n.drivePrefix + n.name + text;
}

std::string Want(const Row& row) {
  return row.name.empty() ? "" : row.name + "|" + std::to_string(row.size) + "|" + row.when;
}

TEST(ReadListedName, TakesTheNameByTheListFileRulesAndTheFactsBehindIt) {
  Row rows[] = {
      // The simulator's own lines.
      {"MEMO     TXT        1234 26-12-20  18:05\r\n", "S1:MEMO.TXT", 1234, "2026-12-20 18:05"},
      {"README.DOC          99 99-01-31  00:00\r\n", "S1:README.DOC", 99, "1999-01-31 00:00"},
      {"OLD      DAT           0 80-02-29  23:59\r\n", "S1:OLD.DAT", 0, "1980-02-29 23:59"},
      {"LAST     DAT           7 79-12-31  12:00\r\n", "S1:LAST.DAT", 7, "2079-12-31 12:00"},
      {"S2:DATA  DAT           7 00-01-01  00:00\n", "S2:DATA.DAT", 7, "2000-01-01 00:00"},
      // Lines the list-file rules skip.
      {".            <DIR>     26-12-20  18:05\r\n", "", -1, ""},
      {"..           <DIR>     26-12-20  18:05\r\n", "", -1, ""},
      {"SUB          <DIR>     26-12-20  18:05\r\n", "", -1, ""},
      {" Volume in drive S1 has no label\r\n", "", -1, ""},
      {"        3 file(s)       1300 bytes\r\n", "", -1, ""},
      {"\r\n", "", -1, ""},
      // Names only, as a hand-written list has them: today's names, no facts.
      {"MEMO TXT\n", "S1:MEMO.TXT", -1, ""},
      {"memo.txt\n", "S1:memo.txt", -1, ""},
      {"MEMO     TXT\t1234\n", "S1:MEMO.TXT", 1234, ""},
      // Dates that cannot be read change nothing.
      {"MEMO     TXT        1234 26-13-20  18:05\n", "S1:MEMO.TXT", 1234, ""},
      {"MEMO     TXT        1234 26-02-29  18:05\n", "S1:MEMO.TXT", 1234, ""},  // 2026 is no leap year
      {"MEMO     TXT        1234 26-12-00  18:05\n", "S1:MEMO.TXT", 1234, ""},
      {"MEMO     TXT        1234 26-12-20  24:00\n", "S1:MEMO.TXT", 1234, ""},
      {"MEMO     TXT        1234 26-12-20  18:60\n", "S1:MEMO.TXT", 1234, ""},
      {"MEMO     TXT        1234 26/12/20  18:05\n", "S1:MEMO.TXT", 1234, ""},
      {"MEMO     TXT        1234 26-12-20\n", "S1:MEMO.TXT", 1234, ""},
      {"MEMO     TXT        1234 6-12-20  18:05\n", "S1:MEMO.TXT", 1234, ""},
      {"MEMO     TXT        1,234 26-12-20  18:05\n", "S1:MEMO.TXT", -1, ""},
      {"MEMO     TXT        12x4 26-12-20  18:05\n", "S1:MEMO.TXT", -1, ""},
      {"MEMO     TXT        1234567890123456 26-12-20  18:05\n", "S1:MEMO.TXT", -1, ""},
      // A field the rules cut inside a word leaves the rest of the line unread.
      {"MEMO     TEXT       1234 26-12-20  18:05\n", "S1:MEMO.TEX", -1, ""},
      {"ABCDEFGHIJKLMNOPQRS TXT 5 26-12-20  18:05\n", "S1:ABCDEFGHIJKLMNO.PQR", -1, ""},
      // A name without "." takes the size field as its extension, so no facts.
      {"MAKEFILE    1234 26-12-20  18:05\n", "S1:MAKEFILE.123", -1, ""},
      // Whatever follows the time is not looked at.
      {"MEMO     TXT        1234 26-12-20  18:05 memo.txt\n", "S1:MEMO.TXT", 1234, "2026-12-20 18:05"},
  };
  for (const Row& row : rows) EXPECT_EQ(Describe(row.line.c_str()), Want(row)) << row.line;
}

const std::string k200 = std::string(100, 'N') + std::string(100, 'M');

TEST(ReadListingLine, ReadsALineInTheListingsLayoutByItsColumnsAndAnyOtherByTheListFileRules) {
  Row columns[] = {
      // A blank extension column is no extension, whatever the size's width.
      {"README           12 27-01-03  21:21\r\n", "S1:README", 12, "2027-01-03 21:21"},
      {"README         1234 27-01-03  21:21\r\n", "S1:README", 1234, "2027-01-03 21:21"},
      {"MAKEFILE    1234 26-12-20  18:05\n", "S1:MAKEFILE", 1234, "2026-12-20 18:05"},
      {"X.                  1 26-12-20  18:05\r\n", "S1:X.", 1, "2026-12-20 18:05"},
      {"A.B.TXT             0 26-12-20  18:05\r\n", "S1:A.B.TXT", 0, "2026-12-20 18:05"},
      {"MEMO     TXT      1234 26-12-20  10:00\r\n", "S1:MEMO.TXT", 1234, "2026-12-20 10:00"},
      {"LOG      001        12 26-12-20  10:00\r\n", "S1:LOG.001", 12, "2026-12-20 10:00"},
      {"\x83\x81\x83\x82     TXT        10 26-12-20  10:00\n", "S1:\x83\x81\x83\x82.TXT", 10,
       "2026-12-20 10:00"},
      {"S2:DATA  DAT           7 00-01-01  00:00\n", "S2:DATA.DAT", 7, "2000-01-01 00:00"},
      {"s1:memo.txt               5 26-12-20  18:05\r\n", "s1:memo.txt", 5, "2026-12-20 18:05"},
      // The columns are read whole: no field is cut at 15 or 3 bytes.
      {"ABCDEFGHIJKLMNOPQRS TXT 5 26-12-20  18:05\n", "S1:ABCDEFGHIJKLMNOPQRS.TXT", 5, "2026-12-20 18:05"},
      {"MEMO     TEXT       1234 26-12-20  18:05\n", "S1:MEMO.TEXT", 1234, "2026-12-20 18:05"},
      // A listing line is one line however long.
      {k200 + "     9 26-12-20  18:05\r\n", "S1:" + k200, 9, "2026-12-20 18:05"},
      // Whatever follows the time is not looked at.
      {"MEMO     TXT        1234 26-12-20  18:05 memo.txt\n", "S1:MEMO.TXT", 1234, "2026-12-20 18:05"},
      {"MEMO     TXT        1234 26-12-20  18:05", "S1:MEMO.TXT", 1234, "2026-12-20 18:05"},
      // A date that cannot be read leaves the size.
      {"MEMO     TXT        1234 26-13-20  18:05\n", "S1:MEMO.TXT", 1234, ""},
      // "<DIR>" is a folder whatever stands before it; "." and ".." give no name.
      {"SUBDIR   TXT    <DIR>     95-01-01  00:00\r\n", "", -1, ""},
      {"SUB.TXT      <DIR>     26-12-20  18:05\r\n", "", -1, ""},
      {"MY OLD DIR   <DIR>     26-12-20  18:05\r\n", "", -1, ""},
      {".            <DIR>     26-12-20  18:05\r\n", "", -1, ""},
      {".HIDDEN  TXT         4 26-12-20  18:05\r\n", "", -1, ""},
      {" INDENTED TXT        4 26-12-20  18:05\r\n", "", -1, ""},
      // A name holding "*" is read as it stands; the callers refuse it.
      {"*        *           5 26-12-20  18:05\r\n", "S1:*.*", 5, "2026-12-20 18:05"},
  };
  for (const Row& row : columns) {
    EXPECT_TRUE(HasListingLayout(row.line.c_str())) << row.line;
    EXPECT_EQ(Describe(row.line.c_str(), ReadListingLine), Want(row)) << row.line;
  }
  // Lines without the whole layout: the list-file rules, over the line as one.
  Row rules[] = {
      {"memo txt\n", "S1:memo.txt", -1, ""},
      {"README.DOC BAK\n", "S1:README.DOC", -1, ""},
      {"README           12\n", "S1:README.12", -1, ""},
      {"NODATE   TXT         3\r\n", "S1:NODATE.TXT", 3, ""},
      {"MEMO     TXT        1234 26-12-20\n", "S1:MEMO.TXT", 1234, ""},
      {"MEMO     TXT        1,234 26-12-20  18:05\n", "S1:MEMO.TXT", -1, ""},
      {"MEMO     TXT        1234567890123456 26-12-20  18:05\n", "S1:MEMO.TXT", -1, ""},
      {"SUB          <DIR>\n", "", -1, ""},
      {"        3 file(s)       1300 bytes\r\n", "", -1, ""},
      // A heading padded past 127 bytes is one line, which gives no name.
      {" Volume in drive S1" + std::string(150, ' ') + "TAIL     TXT   1 26-12-20  18:05\r\n", "", -1, ""},
  };
  for (const Row& row : rules) {
    EXPECT_FALSE(HasListingLayout(row.line.c_str())) << row.line;
    EXPECT_EQ(Describe(row.line.c_str(), ReadListingLine), Want(row)) << row.line;
  }
}

TEST(ReadListingLine, GivesTheOffsetsOfTheColumnsItUsed) {
  ListedName n;
  ASSERT_TRUE(ReadListingLine("\tMEMO   TXT  5 26-12-20  18:05\n", &n));
  EXPECT_EQ(n.nameStart, 1u);
  EXPECT_EQ(n.nameEnd, 5u);
  EXPECT_EQ(n.extensionStart, 8u);
  EXPECT_EQ(n.extensionEnd, 11u);
  EXPECT_TRUE(n.joined);
  ASSERT_TRUE(ReadListingLine("README  5 26-12-20  18:05\n", &n));
  EXPECT_EQ(n.nameEnd, 6u);
  EXPECT_EQ(n.extensionStart, 6u);
  EXPECT_EQ(n.extensionEnd, 6u);
  EXPECT_FALSE(n.joined);
}

TEST(ReadListedName, GivesTheOffsetsOfTheFieldsItUsed) {
  ListedName n;
  ASSERT_TRUE(ReadListedName("\tMEMO   TXT  5\n", &n));
  EXPECT_EQ(n.nameStart, 1u);
  EXPECT_EQ(n.nameEnd, 5u);
  EXPECT_EQ(n.extensionStart, 8u);
  EXPECT_EQ(n.extensionEnd, 11u);
  EXPECT_TRUE(n.joined);
}

// Local time in a zone with summer time, set for the test alone.
class InZone : public testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    hadZone_ = tz != nullptr;
    if (hadZone_) oldZone_ = tz;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);  // needs no zone files
    tzset();
  }
  void TearDown() override {
    if (hadZone_) {
      setenv("TZ", oldZone_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool hadZone_ = false;
  std::string oldZone_;
};

// The facts of a line's size, date and time fields: "26-12-20  18:05".
ListingFacts At(const std::string& dateTime) { return ReadListingFacts((" 1 " + dateTime).c_str()); }

TEST_F(InZone, ListingTimesAreLocalTime) {
  time_t t = 0;
  ASSERT_TRUE(ListingLocalTime(At("26-12-20  18:05"), &t));
  EXPECT_EQ(t, 1797786300);  // 17:05 UTC in winter
  ASSERT_TRUE(ListingLocalTime(At("26-07-01  12:00"), &t));
  EXPECT_EQ(t, 1782900000);  // 10:00 UTC in summer
  EXPECT_FALSE(ListingLocalTime(ListingFacts{}, &t));

  EXPECT_TRUE(ListingSameMinute(At("26-12-20  18:05"), 1797786300));
  EXPECT_TRUE(ListingSameMinute(At("26-12-20  18:05"), 1797786359));
  EXPECT_FALSE(ListingSameMinute(At("26-12-20  18:05"), 1797786360));
  EXPECT_FALSE(ListingSameMinute(At("26-12-20  18:05"), 1797786299));
  EXPECT_FALSE(ListingSameMinute(ListingFacts{}, 1797786300));
}

// The clock skips 02:00 to 03:00 on 2026-03-29 and shows 02:00 to 03:00 twice on
// 2026-10-25.
TEST_F(InZone, AListedMinuteTheClockSkipsIsTheFirstMinuteAfterTheGap) {
  struct Minute {
    const char* listed;
    time_t moment;  // what ListingLocalTime gives
    time_t same;    // a PC time in the same minute
    time_t other;   // a PC time in another
  } rows[] = {
      {"26-03-29  01:59", 1774745940, 1774745999, 1774746000},
      {"26-03-29  02:00", 1774746000, 1774746059, 1774745940},
      {"26-03-29  02:30", 1774746000, 1774746000, 1774747800},
      {"26-03-29  02:59", 1774746000, 1774746059, 1774746060},
      {"26-03-29  03:00", 1774746000, 1774746000, 1774746060},
  };
  for (const Minute& row : rows) {
    SCOPED_TRACE(row.listed);
    time_t t = 0;
    ASSERT_TRUE(ListingLocalTime(At(row.listed), &t));
    EXPECT_EQ(t, row.moment);
    EXPECT_TRUE(ListingSameMinute(At(row.listed), row.same));
    EXPECT_FALSE(ListingSameMinute(At(row.listed), row.other));
  }
  // Either of the two 02:30s of the autumn is the listed minute.
  EXPECT_TRUE(ListingSameMinute(At("26-10-25  02:30"), 1792888200));
  EXPECT_TRUE(ListingSameMinute(At("26-10-25  02:30"), 1792891800));
}

}  // namespace
