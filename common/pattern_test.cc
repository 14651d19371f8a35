#include "pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MatchesDosPattern, MatchesBaseAndExtensionEachWithStarAndQuestionMark) {
  struct Row {
    const char* pattern;
    const char* name;
    bool matches;
  } rows[] = {
      {"*.*", "MEMO.TXT", true},
      {"*.*", "MAKEFILE", true},  // no extension is an empty one
      {"*", "MEMO.TXT", true},    // a pattern without "." takes any extension
      {"*", "MAKEFILE", true},
      {"*.", "MAKEFILE", true},
      {"*.", "MEMO.TXT", false},
      {"*.TXT", "MEMO.TXT", true},
      {"*.TXT", "MEMO.TX", false},
      {"*.TXT", "MEMO.TXTX", false},
      {"*.TXT", "A.B.TXT", true},  // split at the last "."
      {"A*.TXT", "B.TXT", false},
      {"MEMO.*", "MEMO", true},
      {"MEMO.?", "MEMO.C", true},
      {"MEMO.?", "MEMO.CC", false},
      {"MEMO.?", "MEMO", false},  // "?" is exactly one character
      {"M?MO.TXT", "MEMO.TXT", true},
      {"M?MO.TXT", "MMO.TXT", false},
      {"*O.TXT", "MEMO.TXT", true},
      {"*E*O*.T*", "MEMO.TXT", true},
      {"*E*X.*", "MEMO.TXT", false},
      {"A*B*C", "AXXBXXBXC", true},  // a later run still finds its place
      {"A*B*C", "AXXBXXBX", false},
      {"*.txt", "MEMO.TXT", true},  // ASCII letters without regard to case
      {"memo.*", "Memo.Dat", true},
      {"", "", true},
      {"*.*", "", true},
      {"?", "", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(MatchesDosPattern(row.pattern, row.name), row.matches) << row.pattern << " ~ " << row.name;
  }
}

TEST(MatchesDosPattern, CountsADoubleByteCharacterAsOneAndNeverFoldsItsSecondByte) {
  // メモ is 83 81 83 82; ヂ is 83 61, whose second byte is "a" as a byte.
  struct Row {
    std::string pattern, name;
    bool matches;
  } rows[] = {
      {"??.TXT", "\x83\x81\x83\x82.TXT", true},
      {"???.TXT", "\x83\x81\x83\x82.TXT", false},
      {"?\x83\x82.*", "\x83\x81\x83\x82.TXT", true},
      {"*\x83\x82.*", "\x83\x81\x83\x82.TXT", true},
      {"\x83\x61.TXT", "\x83\x61.TXT", true},
      {"\x83\x41.TXT", "\x83\x61.TXT", false},  // ア is not ヂ
      {"*A.TXT", "\x83\x61.TXT", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(MatchesDosPattern(row.pattern.c_str(), row.name.c_str()), row.matches)
        << row.pattern << " ~ " << row.name;
  }
}

TEST(HasWildcard, FindsAStarOrAQuestionMark) {
  EXPECT_TRUE(HasWildcard("*.TXT"));
  EXPECT_TRUE(HasWildcard("MEMO.?"));
  EXPECT_FALSE(HasWildcard("MEMO.TXT"));
  EXPECT_FALSE(HasWildcard("\x83\x81\x83\x82.TXT"));
}

}  // namespace
