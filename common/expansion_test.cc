/*
 * Checks how names holding a pattern give way to their matches, with no handheld or PC folder
 * involved: a fake finder answers from a shared table and logs each pattern it is asked for. A
 * test fills the table first; the helper then clears the tool state and the log, runs the
 * expansion and returns the records as text with the refused count. Runs that must end are checked
 * by exit code and by the text on standard error. The last test works on the transfer list itself.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "expansion.h"
#include "linkcommon.h"
#include "test_hooks.h"

namespace {

// What the lookup finds for each pattern it is asked about; a pattern it does not
// know could not be looked up (its message shown by the finder).
std::map<std::string, std::vector<NameMatch>> lookup;
std::vector<std::string> askedFor;

bool FakeFinder(const NameRecord& pattern, std::vector<NameMatch>* matches) {
  // Logged before the lookup, so a pattern that fails is in the log too.
  askedFor.push_back(pattern.slot);
  auto found = lookup.find(pattern.slot);
  // An unknown pattern gives false, while a known one with an empty list gives true: the first
  // adds nothing to the refused count, the second is refused by the expansion.
  if (found == lookup.end()) return false;
  *matches = found->second;
  return true;
}

NameRecord Record(const char* slot, const char* pcFolder = "", long long listedSize = -1) {
  NameRecord record;
  (void)snprintf(record.slot, sizeof record.slot, "%s", slot);
  record.pcFolder = pcFolder;
  // A size of 0 counts as listed; only a negative one leaves the record typed, with no known size.
  if (listedSize >= 0) {
    record.origin = kNameListed;
    record.facts.sizeKnown = true;
    record.facts.size = listedSize;
  }
  return record;
}

NameMatch Match(const char* name, const char* pcFile = "", long long size = -1) {
  NameMatch match;
  match.name = name;
  match.pcFile = pcFile;
  if (size >= 0) {
    match.facts.sizeKnown = true;
    match.facts.size = size;
  }
  return match;
}

// A record as the test compares it: slot, origin, PC folder, PC file, listed size.
std::string Shown(const NameRecord& r) {
  // Indexed by the origin's value, so the order here must follow the enumerators.
  static const char* const kOrigins[] = {"typed", "listed", "matched"};
  return std::string(r.slot) + " " + kOrigins[r.origin] + " [" + r.pcFolder + "][" + r.pcFile + "] " +
         (r.facts.sizeKnown ? std::to_string(r.facts.size) : "-");
}

struct Expanded {
  std::vector<std::string> records;
  int32_t refused;
};

Expanded Expand(const std::vector<NameRecord>& records) {
  // The refused count and the log outlive a call, so both are cleared or one case would add to the
  // next.
  ResetToolState();
  askedFor.clear();
  Expanded out;
  for (const NameRecord& r : ExpandRecords(records.data(), static_cast<int32_t>(records.size()), FakeFinder))
    out.records.push_back(Shown(r));
  out.refused = RefusedNames();
  return out;
}

using Names = std::vector<std::string>;

// Each pattern's record gives way to its matches, in place: each match its own name,
// facts and PC file, the pattern's PC folder; every other record stays whole.
TEST(ExpandRecords, EachPatternGivesWayToItsMatchesInPlaceAndEveryOtherRecordStaysWhole) {
  // The mixed case shows that slots are upper-cased while the PC file keeps its letters. "S3:*" is
  // left out on purpose, as the pattern that cannot be looked up.
  lookup = {
      {"S1:*.TXT", {Match("S1:a.txt", "", 10), Match("S1:B.TXT", "", 20)}},
      {"S1:M?.DAT", {Match("S1:mx.dat", "mx.dat"), Match("S1:MY.DAT", "MY.dat")}},
      {"S2:*.*", {}},
  };
  struct Case {
    const char* what;
    std::vector<NameRecord> in;
    Names out;
    int32_t refused;
    // The patterns the finder must be asked for, in order; a plain name never gets there.
    Names asked;
  } cases[] = {
      {"no pattern",
       {Record("S1:ONE.TXT", "sub/"), Record("S1:TWO.TXT", "", 7)},
       {"S1:ONE.TXT typed [sub/][] -", "S1:TWO.TXT listed [][] 7"},
       0,
       {}},
      {"a handheld pattern between names",
       {Record("S1:FIRST", "", 1), Record("S1:*.TXT"), Record("S1:LAST")},
       {"S1:FIRST listed [][] 1", "S1:A.TXT matched [][] 10", "S1:B.TXT matched [][] 20",
        "S1:LAST typed [][] -"},
       0,
       {"S1:*.TXT"}},
      {"a PC pattern in a folder",
       {Record("S1:M?.DAT", "docs/")},
       {"S1:MX.DAT matched [docs/][mx.dat] -", "S1:MY.DAT matched [docs/][MY.dat] -"},
       0,
       {"S1:M?.DAT"}},
      {"a pattern that matches nothing is refused",
       {Record("S2:*.*"), Record("S1:KEPT")},
       {"S1:KEPT typed [][] -"},
       1,
       {"S2:*.*"}},
      {"a pattern that could not be looked up goes, refused by the lookup",
       {Record("S1:X"), Record("S3:*")},
       {"S1:X typed [][] -"},
       0,
       {"S3:*"}},
      {"every pattern is looked up before the list is built",
       {Record("S2:*.*"), Record("S1:*.TXT")},
       {"S1:A.TXT matched [][] 10", "S1:B.TXT matched [][] 20"},
       1,
       {"S2:*.*", "S1:*.TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Expanded got = Expand(c.in);
    EXPECT_EQ(got.records, c.out);
    EXPECT_EQ(got.refused, c.refused);
    EXPECT_EQ(askedFor, c.asked);
  }
}

TEST(ExpandRecords, MoreThan256NamesEndTheRunNamingThePatternThatPassedTheLimit) {
  std::vector<NameMatch> many;
  for (int i = 0; i < 200; ++i) many.push_back(Match(("S1:F" + std::to_string(i)).c_str()));
  lookup = {{"S1:F*", many}};
  std::vector<NameRecord> in = {Record("S1:F*")};
  EXPECT_EQ(Expand(in).records.size(), 200u);
  // 200 matches and 56 plain names make exactly 256, the most that passes.
  for (int i = 0; i < 56; ++i) in.push_back(Record(("S1:P" + std::to_string(i)).c_str()));
  EXPECT_EQ(Expand(in).records.size(), 256u) << "256 names in all are no more than the list holds";
  in.push_back(Record("S1:P56"));
  // The exit happens in a child process, so the test goes on afterwards with its own table and
  // records.
  EXPECT_EXIT(Expand(in), testing::ExitedWithCode(1), testing::HasSubstr("\xa2S1:F*\xa3"))
      << "a plain name past the limit behind the pattern names the pattern";
  // With a second pattern in front, the message must still name "S1:F*", the last pattern before
  // the name that passes the limit, not the first in the list.
  in.insert(in.begin(), Record("S1:G*"));
  lookup["S1:G*"] = {Match("S1:G1")};
  EXPECT_EXIT(Expand(in), testing::ExitedWithCode(1), testing::HasSubstr("\xa2S1:F*\xa3"));
}

TEST(ExpandRecords, AMatchLongerThanASlotEndsTheRunNamingIt) {
  // 3 + 125 = 128 characters, one more than the 127 the message must state.
  std::string longName = "S1:" + std::string(125, 'L');
  lookup = {{"S1:L*", {Match(longName.c_str(), longName.c_str() + 3)}}};
  EXPECT_EXIT(Expand({Record("S1:L*")}), testing::ExitedWithCode(1), testing::HasSubstr("127"));
}

// The transfer list takes the expansion whole: a record beyond the new count keeps
// nothing of the name that was there.
TEST(ExpandWildcardNames, TheListTakesTheExpandedRecords) {
  ResetToolState();
  lookup = {{"S1:*", {Match("S1:A")}}};
  AppendNameSlot("", "S1:*").pcFolder = "sub/";
  AppendNameSlot("", "S1:GONE");
  // An empty entry would get this name refused if it were looked up; as it holds no pattern, it
  // stays.
  lookup["S1:GONE"] = {};
  AppendNameSlot("", "S1:?").pcFolder = "other/";
  lookup["S1:?"] = {};
  ExpandWildcardNames(FakeFinder, kTwinsInListingOrder);
  ASSERT_EQ(state.count, 2);
  EXPECT_EQ(Shown(state.transferList[0]), "S1:A matched [sub/][] -");
  EXPECT_EQ(Shown(state.transferList[1]), "S1:GONE typed [][] -");
  // Three records shrink to two; the third held "S1:?" with its folder and must now be blank in
  // every field shown.
  EXPECT_EQ(Shown(state.transferList[2]), " typed [][] -");
  // Only "S1:?" is refused.
  EXPECT_EQ(RefusedNames(), 1);
}

}  // namespace
