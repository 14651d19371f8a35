#include "listing.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

namespace zsim {
namespace {

TEST(ListingTest, PatternMatching) {
  struct Row {
    const char* name;
    const char* pattern;
    bool match;
  };
  const Row rows[] = {
      {"MEMO.TXT", "*.*", true},
      {"README", "*.*", true},
      {"memo.txt", "*.TXT", true},
      {"MEMO.DOC", "*.TXT", false},
      {"README", "*.TXT", false},
      {"MEMO.DOC", "MEMO.*", true},
      {"MEMOS.DOC", "MEMO.*", false},
      {"ABC.TXT", "A?C.TXT", true},
      {"AC.TXT", "A?C.TXT", false},
      {"A.B.TXT", "*.TXT", true},
      {"README", "*.", true},
      {"MEMO.TXT", "*.", false},
      {"MEMO.TXT", "MEMO", true},
      {"MEMO.TXT", "M*O.T*", true},
      {"MEMO.TXT", "*O.TX", false},
      // The second byte of a double-byte character is not folded: 0x83 0x61 is not 0x83 0x41.
      {"\x83\x61.txt", "\x83\x61.TXT", true},
      {"\x83\x61.TXT", "\x83\x41.TXT", false},
      // 表 (0x95 0x5C) is one character: "?" takes it whole, and its second byte is no "\\".
      {"\x95\x5c.TXT", "?.TXT", true},
      {"\x95\x5c.TXT", "??.TXT", false},
      {"\x95\x5c.TXT", "*\\.TXT", false},
      {"A\x95\x5c.TXT", "*\x95\x5c.TXT", true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(MatchesPattern(row.name, row.pattern), row.match) << row.name << " vs " << row.pattern;
  }
}

// Put into the folder by hand: a name with a control byte in it is one the
// simulator would neither store nor serve, so no line shows it.
TEST(ListingTest, NamesWithControlBytesAreLeftOut) {
  setenv("TZ", "UTC", 1);
  tzset();
  std::vector<Entry> entries = {{"X\x1b.TXT", 1}, {"A\x07.TXT", 2}, {"B\x7f.TXT", 3},
                                {"C\x01.TXT", 4}, {"MEMO.TXT", 5},  {"SUB\x1b", 0, true}};
  EXPECT_EQ(Listing(entries, 0, "*.*"),
            " Volume in drive S1 has no label\r\n"
            " Directory of S1:\\\r\n"
            " \r\n"
            // 1970 has no two-digit form that reads back as itself.
            ".            <DIR>     00-00-00  00:00\r\n"
            "..           <DIR>     00-00-00  00:00\r\n"
            "MEMO     TXT         5 00-00-00  00:00\r\n"
            "        1 file(s)          5 bytes\r\n");
}

}  // namespace
}  // namespace zsim
