#include "listing.h"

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
      {"MEMO.TXT", "*.*", true},   {"README", "*.*", true},     {"memo.txt", "*.TXT", true},
      {"MEMO.DOC", "*.TXT", false}, {"README", "*.TXT", false}, {"MEMO.DOC", "MEMO.*", true},
      {"MEMOS.DOC", "MEMO.*", false}, {"ABC.TXT", "A?C.TXT", true}, {"AC.TXT", "A?C.TXT", false},
      {"A.B.TXT", "*.TXT", true},  {"README", "*.", true},      {"MEMO.TXT", "*.", false},
      {"MEMO.TXT", "MEMO", true},  {"MEMO.TXT", "M*O.T*", true}, {"MEMO.TXT", "*O.TX", false},
      // The second byte of a double-byte character is not folded: 0x83 0x61 is not 0x83 0x41.
      {"\x83\x61.txt", "\x83\x61.TXT", true}, {"\x83\x61.TXT", "\x83\x41.TXT", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(MatchesPattern(row.name, row.pattern), row.match) << row.name << " vs " << row.pattern;
  }
}

}  // namespace
}  // namespace zsim
