// Names with a character that CP932 writes with two codes (≒ as 87 90 and 81 E0,
// 髙 as EE E0 and FB FC), typed or read from a UTF-8 list file in a converting
// locale: each takes the code of the handheld's own file, found in one listing of
// its drive, and names without such a character go to the wire as they always did.
// Every byte on the wire, the PC files left and the message are written out.
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "e2e.h"

namespace {

using namespace e2e;
using testsupport::ToHex;

// The handheld's listings, in Shift-JIS: ≒A.TXT and 髙木.TXT under their second codes
// only, under both (the second code listed first), and under neither.
const Bytes kSecondCodes =
    "\x87\x90"
    "A       TXT         3 07-08-09  10:11\r\n"
    "\xEE\xE0\x96\xD8    TXT         4 99-01-31  23:59\r\n"
    "MEMO     TXT         5 25-03-04  05:06\r\n";
// The literals are split after the code bytes because a hex escape takes in every hex digit that
// follows: "\x90A" would be read as one overlong escape, so the A has to start a literal of its
// own. The sizes and dates differ between the two lines of a pair, so a date taken from the wrong
// line shows up in the test.
const Bytes kBothCodes =
    "\x87\x90"
    "A       TXT         3 07-08-09  10:11\r\n"
    "\x81\xE0"
    "A       TXT         2 25-03-04  05:06\r\n"
    "\xEE\xE0\x96\xD8    TXT         4 99-01-31  23:59\r\n"
    "\xFB\xFC\x96\xD8    TXT         5 26-12-20  18:05\r\n";
// A listing that arrives but holds no candidate, as opposed to a refused listing command: the name
// must then fall back to FB FC for 髙.
const Bytes kNeither = "MEMO     TXT         5 25-03-04  05:06\r\n";
// kBothCodes' ≒ lines as MuList > list.txt saves them in a UTF-8 locale: alike.
const Bytes kSavedUtf8 =
    "≒A       TXT         3 07-08-09  10:11\r\n"
    "≒A       TXT         2 25-03-04  05:06\r\n";
// A listing's dates carry no zone, so this value holds only because the table test runs the tools
// with TZ set to UTC.
constexpr time_t k070809_1011 = 1186654260;  // 07-08-09 10:11 in UTC

// The slot form used in requests: drive, colon, then the name without the listing's padding, a dot
// and the extension. "First" here means the usual code, not the place in a listing; kBothCodes
// lists kSecondCode ahead of it.
const Bytes kFirstCodes =
    "S1:\x81\xE0"
    "A.TXT";
const Bytes kSecondCode =
    "S1:\x87\x90"
    "A.TXT";
const Bytes kKanjiUsual = "S1:\xFB\xFC\x96\xD8.TXT";
const Bytes kKanjiSecond = "S1:\xEE\xE0\x96\xD8.TXT";

// One command in two stages: the command block and its answer, then the request and the reply
// proper. An opening reply other than "DOK" ends the exchange after the first stage, so request
// and reply stay empty in that case.
struct Exchange {
  Bytes command;
  Bytes openingReply;
  std::vector<Bytes> request;
  std::vector<Bytes> reply;
};
// The slot may be a pattern such as S1:*.*. The closing NUL is added as a char, since appending
// the string literal "\0" would add nothing.
Exchange ListingOf(const Bytes& slot, const Bytes& listing) {
  return {kCffBlock, "DOK", {Block(1, "RFF" + slot + '\0')}, {"DOK" + listing}};
}
Exchange Fetch(const Bytes& slot, const Bytes& data) {
  return {kCfuBlock, "DOK", {Block(1, "RFU" + slot + '\0')}, {"DOK" + data}};
}
Exchange Erase(const Bytes& slot) { return {kCfcBlock, "DOK", {Block(1, "RFC" + slot + '\0')}, {"DOK"}}; }
// The blocks are numbered from 1: the slot, the contents, then a bare "RFD" that closes the
// message. The handheld answers once, after the last of them, so all three belong to a single
// request.
Exchange Send(const Bytes& slot, const Bytes& data) {
  return {kCfdBlock,
          "DOK",
          {Block(1, "RFD" + slot + '\0'), Block(2, "RFD" + data), Block(3, "RFD")},
          {"DOK"}};
}

// An empty mtime means the date is not checked, not that the file has none.
struct PcFile {
  Bytes content;
  std::optional<time_t> mtime;
};

// A row gives the start state, the whole conversation and the end state. pcAfter must name every
// file left in the directory except LIST.TXT, which the test adds itself; a file from pcBefore
// that survives has to be listed again.
struct Row {
  const char* what;
  const char* locale;  // kUtf8, kEucJp or "C"
  const char* tool;
  std::vector<Bytes> names;  // typed
  Bytes listFile;            // given with -f as LIST.TXT when not empty
  std::map<Bytes, Bytes> pcBefore;
  std::vector<Exchange> wire;
  // A text here also means that exit code 1 is expected, even when other files of the same run
  // were transferred.
  Bytes message;  // a text standard error holds; empty: the run refuses nothing
  std::map<Bytes, PcFile> pcAfter;
};

constexpr char kUtf8[] = "C.UTF-8";

// " ZAURUS のファイル ｢second｣ (hex) は ｢first｣ (hex) と同じ PC のファイル ｢file｣
// になるので受信しません", in UTF-8
Bytes TwinRefusedUtf8(const Bytes& second, const Bytes& secondHex, const Bytes& first, const Bytes& firstHex,
                      const Bytes& file) {
  // The file refused comes first and the one already taken second. Where both names print alike,
  // the hex is the only thing that tells them apart.
  return " ZAURUS のファイル ｢" + second + "｣ (" + secondHex + ") は ｢" + first + "｣ (" + firstHex +
         ") と同じ PC のファイル ｢" + file + "｣ になるので受信しません\n";
}

// The constants used here must stay defined above the table, because objects at namespace scope
// are initialised in the order of their definitions and the rows copy them. With kBothCodes the
// tools differ: MuGet ≒a.txt takes 87 90, the code listed first, while MuPut 髙木.TXT sends FB FC
// although EE E0 is listed before it.
const Row kRows[] = {
    {"MuGet: the handheld's only file of the name has the second code",
     kUtf8,
     "MuGet",
     {"髙木.txt"},
     "",
     {},
     {ListingOf("S1:*.*", kSecondCodes), Fetch(kKanjiSecond, "kanji")},
     "",
     {{"髙木.TXT", {"kanji", {}}}}},
    {"MuGet: where the handheld has both, the first it lists",
     kUtf8,
     "MuGet",
     {"≒a.txt"},
     "",
     {},
     {ListingOf("S1:*.*", kBothCodes), Fetch(kSecondCode, "abc")},
     "",
     {{"≒A.TXT", {"abc", {}}}}},
    {"MuGet: a name on another drive is looked for in that drive's listing",
     kUtf8,
     "MuGet",
     {"a:髙木.txt"},
     "",
     {},
     {ListingOf("A:*.*", kSecondCodes), Fetch("A:\xEE\xE0\x96\xD8.TXT", "kanji")},
     "",
     {{"髙木.TXT", {"kanji", {}}}}},
    {"MuGet -f a listing saved in UTF-8: each line its own file and date; the second "
     "gives the same PC file and is refused, with both names' bytes",
     kUtf8,
     "MuGet",
     {},
     kSavedUtf8,
     {},
     {ListingOf("S1:*.*", kBothCodes), Fetch(kSecondCode, "abc")},
     TwinRefusedUtf8("S1:≒A.TXT", "53 31 3A 81 E0 41 2E 54 58 54", "S1:≒A.TXT",
                     "53 31 3A 87 90 41 2E 54 58 54", "≒A.TXT"),
     {{"≒A.TXT", {"abc", k070809_1011}}}},
    {"MuGet a pattern: the second of two names that print alike is refused, with their bytes",
     kUtf8,
     "MuGet",
     {"?a.txt"},
     "",
     {},
     {ListingOf("S1:?A.TXT", kBothCodes), Fetch(kSecondCode, "abc")},
     TwinRefusedUtf8("S1:≒A.TXT", "53 31 3A 81 E0 41 2E 54 58 54", "S1:≒A.TXT",
                     "53 31 3A 87 90 41 2E 54 58 54", "≒A.TXT"),
     {{"≒A.TXT", {"abc", k070809_1011}}}},
    {"MuGet a typed pattern with such a character: the drive's listing, either code matches",
     kUtf8,
     "MuGet",
     {"髙*.txt"},
     "",
     {},
     {ListingOf("S1:*.*", kSecondCodes), Fetch(kKanjiSecond, "kanji")},
     "",
     {{"髙木.TXT", {"kanji", {}}}}},
    {"MuErase a typed pattern with such a character erases the files of both codes",
     kUtf8,
     "MuErase",
     {"≒*"},
     "",
     {},
     {ListingOf("S1:*.*", kBothCodes), Erase(kSecondCode), Erase(kFirstCodes)},
     "",
     {}},
    {"MuErase: the handheld's file of the name",
     kUtf8,
     "MuErase",
     {"≒a.txt"},
     "",
     {},
     {ListingOf("S1:*.*", kSecondCodes), Erase(kSecondCode)},
     "",
     {}},
    {"MuErase -f a listing saved in UTF-8 erases both files",
     kUtf8,
     "MuErase",
     {},
     kSavedUtf8,
     {},
     {ListingOf("S1:*.*", kBothCodes), Erase(kSecondCode), Erase(kFirstCodes)},
     "",
     {}},
    {"MuPut replaces the handheld's file under its code",
     kUtf8,
     "MuPut",
     {"髙木.TXT"},
     "",
     {{"髙木.TXT", "new"}},
     {ListingOf("S1:*.*", kSecondCodes), Send(kKanjiSecond, "new")},
     "",
     {{"髙木.TXT", {"new", {}}}}},
    {"MuPut where the handheld has both: the name's own code",
     kUtf8,
     "MuPut",
     {"髙木.TXT"},
     "",
     {{"髙木.TXT", "new"}},
     {ListingOf("S1:*.*", kBothCodes), Send(kKanjiUsual, "new")},
     "",
     {{"髙木.TXT", {"new", {}}}}},
    {"MuPut a pattern's PC file replaces the handheld's file under its code",
     kUtf8,
     "MuPut",
     {"*.TXT"},
     "",
     {{"髙木.TXT", "new"}},
     {ListingOf("S1:*.*", kSecondCodes), Send(kKanjiSecond, "new")},
     "",
     {{"髙木.TXT", {"new", {}}}}},
    {"MuPut a new file: CP932's usual code",
     kUtf8,
     "MuPut",
     {"髙木.TXT"},
     "",
     {{"髙木.TXT", "new"}},
     {ListingOf("S1:*.*", kNeither), Send(kKanjiUsual, "new")},
     "",
     {{"髙木.TXT", {"new", {}}}}},
    {"the handheld lists no such drive: the usual code, as ever",
     kUtf8,
     "MuGet",
     {"髙木.txt"},
     "",
     {},
     {{kCffBlock, "DNG", {}, {}}, Fetch(kKanjiUsual, "kanji")},
     "",
     {{"髙木.TXT", {"kanji", {}}}}},
    {"a name without such a character: no listing",
     kUtf8,
     "MuGet",
     {"めも.txt"},
     "",
     {},
     {Fetch("S1:\x82\xdf\x82\xe0.TXT", "m")},
     "",
     {{"めも.TXT", {"m", {}}}}},
    {"a Shift-JIS list file's bytes are the names: no listing",
     kUtf8,
     "MuGet",
     {},
     "\x81\xE0"
     "A       TXT         2\r\n",
     {},
     {Fetch(kFirstCodes, "x")},
     "",
     {{"≒A.TXT", {"x", {}}}}},
    {"the C locale: the bytes typed, no listing",
     "C",
     "MuGet",
     {"\xEE\xE0\x96\xD8.TXT"},
     "",
     {},
     {Fetch(kKanjiSecond, "kanji")},
     "",
     {{"\xEE\xE0\x96\xD8.TXT", {"kanji", {}}}}},
    // 髙木 is 8F F4 FB CC DA in EUC-JP-MS; めも A4 E1 A4 E2.
    {"EUC-JP: MuGet takes the handheld's code",
     kEucJp,
     "MuGet",
     {"\x8f\xf4\xfb\xcc\xda.txt"},
     "",
     {},
     {ListingOf("S1:*.*", kSecondCodes), Fetch(kKanjiSecond, "kanji")},
     "",
     {{"\x8f\xf4\xfb\xcc\xda.TXT", {"kanji", {}}}}},
    {"EUC-JP: MuPut where the handheld has both: the name's own code",
     kEucJp,
     "MuPut",
     {"\x8f\xf4\xfb\xcc\xda.TXT"},
     "",
     {{"\x8f\xf4\xfb\xcc\xda.TXT", "new"}},
     {ListingOf("S1:*.*", kBothCodes), Send(kKanjiUsual, "new")},
     "",
     {{"\x8f\xf4\xfb\xcc\xda.TXT", {"new", {}}}}},
    {"EUC-JP: MuErase -f a listing saved in UTF-8 erases both files",
     kEucJp,
     "MuErase",
     {},
     kSavedUtf8,
     {},
     {ListingOf("S1:*.*", kBothCodes), Erase(kSecondCode), Erase(kFirstCodes)},
     "",
     {}},
    {"EUC-JP: a name without such a character: no listing",
     kEucJp,
     "MuGet",
     {"\xa4\xe1\xa4\xe2.txt"},
     "",
     {},
     {Fetch("S1:\x82\xdf\x82\xe0.TXT", "m")},
     "",
     {{"\xa4\xe1\xa4\xe2.TXT", {"m", {}}}}},
};

TEST(TwinCodes, EachNameTakesTheCodeOfTheHandheldsFile) {
  TempDir locales;
  // An empty result means the locale was made; otherwise the text says why not. It is made once,
  // and its directory has to outlive all the rows that use it.
  std::string noEucJp = MakeEucJpLocale(locales.path());
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    // Building a std::string makes this a comparison of the text; two char pointers would be
    // compared by address.
    bool eucJp = std::string(row.locale) == kEucJp;
    if (eucJp && !noEucJp.empty()) {
      // The missing locale fails the test, yet the loop goes on so that the other rows are still
      // tried. A failed ASSERT below ends the whole test instead.
      ADD_FAILURE() << "no EUC-JP locale to test in: " << noEucJp;
      continue;
    }
    TempDir dir;
    for (const auto& [name, content] : row.pcBefore) ASSERT_TRUE(WriteFile(dir.File(name), content));
    std::vector<std::string> args = {"-y"};
    if (!row.listFile.empty()) {
      ASSERT_TRUE(WriteFile(dir.File("LIST.TXT"), row.listFile));
      args.push_back("-fLIST.TXT");
    }
    args.insert(args.end(), row.names.begin(), row.names.end());
    std::vector<std::pair<std::string, std::string>> env = {{"LC_ALL", row.locale}, {"TZ", "UTC"}};
    // LOCPATH points glibc at the locale made above in place of the system's own directory, so it
    // is set for the EUC-JP rows alone.
    if (eucJp) env.emplace_back("LOCPATH", locales.path());
    ToolRun run;
    ASSERT_TRUE(run.Start(row.tool, args, env, dir.path()));
    // The exchanges are served strictly in order, so a listing asked for twice, or after the
    // transfer it should guide, fails here. The && keeps a reply from going out before the
    // expected bytes have come in.
    for (const Exchange& e : row.wire) {
      ASSERT_TRUE(run.peer.AcceptMessage({e.command}) && run.peer.ServeReply({e.openingReply}))
          << run.peer.Report();
      // In the row answered with "DNG" the tool sends no RFF request; the next thing due is the
      // command block of the fetch under the usual code.
      if (e.openingReply != "DOK") continue;
      ASSERT_TRUE(run.peer.AcceptMessage(e.request) && run.peer.ServeReply(e.reply)) << run.peer.Report();
    }
    RunResult r = run.child->Wait();
    // Checked after the tool has ended, so that anything it sent beyond the row's exchanges is
    // caught, such as a request for the refused twin.
    EXPECT_TRUE(run.peer.ExpectNothing(30)) << run.peer.Report();
    if (row.message.empty()) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
    } else {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_NE(r.err.find(row.message), std::string::npos) << ToHex(r.err) << "\n" << ToHex(row.message);
    }
    std::vector<std::string> expected;
    for (const auto& [name, file] : row.pcAfter) {
      expected.push_back(name);
      // ReadFile gives an optional, so a missing file differs from the expected content even if
      // that is empty.
      EXPECT_EQ(ReadFile(dir.File(name)), file.content) << ToHex(name);
      struct stat st;
      if (file.mtime) {
        ASSERT_EQ(stat(dir.File(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, *file.mtime) << ToHex(name);
      }
    }
    if (!row.listFile.empty()) expected.push_back("LIST.TXT");
    // The map yields its names in byte order, but LIST.TXT was added at the end: "≒A.TXT",
    // "LIST.TXT" becomes "LIST.TXT", "≒A.TXT", since L is 4C and ≒ starts with E2 in UTF-8.
    std::sort(expected.begin(), expected.end());
    // Comparing the complete list also catches a second file made for a twin, and a list file that
    // the tool removed.
    EXPECT_EQ(DirectoryEntries(dir.path()), expected);
  }
}

// Against zaurus-sim, whose folder holds ≒A.TXT under both codes and 髙木.TXT under
// EE E0: MuPut replaces that file and makes no second one; the listing MuList writes
// to standard output, given to MuGet -f, fetches one of the ≒ files and refuses the
// other by its bytes; given to MuErase -f, it erases every file, both ≒ ones too.
TEST(TwinCodes, ASimulatedHandheldKeepsOneFileOfEachName) {
  TempDir zaurus, pc;
  // The contents differ so that the fetched file shows which of the twins it came from.
  ASSERT_TRUE(WriteFile(zaurus.File("\x87\x90"
                                    "A.TXT"),
                        "first"));
  ASSERT_TRUE(WriteFile(zaurus.File("\x81\xE0"
                                    "A.TXT"),
                        "second!"));
  ASSERT_TRUE(WriteFile(zaurus.File("\xEE\xE0\x96\xD8.TXT"), "kanji"));
  ASSERT_TRUE(WriteFile(pc.File("髙木.TXT"), "new"));
  Simulator sim;
  ASSERT_TRUE(sim.Start(zaurus.path()));
  // Every tool runs against the same simulator and PC folder, so each step builds on what the one
  // before it left.
  auto run = [&sim, &pc](const std::string& tool, std::vector<std::string> args) {
    return sim.Run(tool, std::move(args), pc.path(), 30000, {{"LC_ALL", kUtf8}});
  };

  RunResult put = run("MuPut", {"髙木.TXT"});
  EXPECT_EQ(put.exit_code, 0) << put.err;
  // The names stand in byte order. An entry starting with FB FC would mean that MuPut had used the
  // usual code and made a second file.
  EXPECT_EQ(DirectoryEntries(zaurus.path()), (std::vector<std::string>{"\x81\xE0"
                                                                       "A.TXT",
                                                                       "\x87\x90"
                                                                       "A.TXT",
                                                                       "\xEE\xE0\x96\xD8.TXT"}));
  EXPECT_EQ(ReadFile(zaurus.File("\xEE\xE0\x96\xD8.TXT")), "new");

  RunResult list = run("MuList", {});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  ASSERT_TRUE(WriteFile(pc.File("LIST.TXT"), list.out));
  RunResult get = run("MuGet", {"-fLIST.TXT"});
  EXPECT_EQ(get.exit_code, 1);
  // Either content will do, because the test does not fix the order in which the simulator lists
  // the twins.
  std::optional<Bytes> fetched = ReadFile(pc.File("≒A.TXT"));
  ASSERT_TRUE(fetched.has_value());
  EXPECT_TRUE(*fetched == "first" || *fetched == "second!") << *fetched;
  // The message gives the bytes of both the refused and the kept file, so both forms must appear
  // whichever was fetched. They differ only in the fourth and fifth bytes, between "S1:" and
  // "A.TXT".
  EXPECT_NE(get.err.find("(53 31 3A 81 E0 41 2E 54 58 54)"), std::string::npos) << get.err;
  EXPECT_NE(get.err.find("(53 31 3A 87 90 41 2E 54 58 54)"), std::string::npos) << get.err;

  // This has to be the last run, as -e ends the link. LIST.TXT dates from before the fetch but
  // still names all three files, because MuGet leaves the handheld's folder as it was.
  RunResult erase = run("MuErase", {"-e", "-fLIST.TXT"});
  EXPECT_EQ(erase.exit_code, 0) << erase.err;
  EXPECT_TRUE(DirectoryEntries(zaurus.path()).empty());
  EXPECT_EQ(sim.child->Wait(5000).exit_code, 0) << "the link ended with -e";
}

}  // namespace
