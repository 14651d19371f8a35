// The handheld's listing read as it writes it, end to end: each row runs MuGet or
// MuErase against a scripted handheld whose listing lines (or a list file's) are
// written out here by hand, and compares every request on the wire, standard
// output, the message, the exit code and the PC files left.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <ctime>
#include <map>

#include "e2e.h"

namespace {

using namespace e2e;

// Standard output is compared byte for byte, so these are in the CP932 form a run in the C locale
// writes; the rows run in C.UTF-8 spell the same words out in the source's own UTF-8.
const Bytes kReceiving = Cp932("\t受信中...");
const Bytes kErasing = Cp932("\t削除中...");

// The banner and the speed line as a UTF-8 locale shows them.
Bytes Utf8Banner(const std::string& tool) {
  // Each tool but MuPut and MuGet falls through to the MuErase name, so a MuList run can't take
  // its banner from here; the last test builds that one itself.
  const char* name = tool == "MuPut" ? "ＭｕＰｕｔ" : tool == "MuGet" ? "ＭｕＧｅｔ" : "ＭｕＥｒａｓｅ";
  return "\nORVEN-Tools " + Bytes(name) +
         " Version 1.3 (Common Sub Ver.1.3/1995)\nCopyright (C) 1995 ORVEN. All rights reserved.\n";
}
const Bytes kUtf8SpeedLine = "\n伝送速度は 19,200bps です。\n";

// What the scripted handheld does next: list a pattern, send a file, erase one.
struct Step {
  enum Kind { kList, kFetch, kErase, kLinkEnd, kSend } kind;
  // Drive and name as they go on the wire, such as S1:MEMO.TXT, without the closing NUL, which
  // Serve adds.
  Bytes slot;     // as the request must carry it
  Bytes content;  // the listing's lines, or the file's bytes
};
Step List(const Bytes& slot, const Bytes& lines) { return {Step::kList, slot, lines}; }
Step Fetch(const Bytes& slot, const Bytes& data) { return {Step::kFetch, slot, data}; }
Step Erase(const Bytes& slot) { return {Step::kErase, slot, ""}; }
// Ends the link in a step of its own, with no slot or data. Among the erasing rows here only the
// one with -e scripts it.
Step LinkEnd() { return {Step::kLinkEnd, "", ""}; }
Step Send(const Bytes& slot, const Bytes& data) { return {Step::kSend, slot, data}; }

// A PC file: its bytes, and its modification time where it matters.
struct PcFile {
  Bytes content;
  time_t mtime = 0;  // 0: any
  // A time of 0 on either side matches any time, so a row checks a date only by giving one. This
  // makes equality non-transitive: fit for comparing expected with found, not for sorting or
  // removing duplicates.
  bool operator==(const PcFile& o) const {
    return content == o.content && (mtime == 0 || o.mtime == 0 || mtime == o.mtime);
  }
};
using PcFiles = std::map<std::string, PcFile>;

// Rows are filled in by position, so a new field belongs at the end with a default; anywhere else
// it shifts the values of every row below. To reach zone or locale a row must also give before, if
// only as {}.
struct Row {
  const char* what;
  std::string tool;
  std::vector<std::string> args;
  Bytes listFile;  // DIR.LST in the work folder when not empty
  std::vector<Step> steps;
  Bytes out;
  // Compared in full together with the banner, early and the speed line, so an empty string here
  // means that nothing else may be printed.
  Bytes message;  // standard error after the banner and the speed line
  int exitCode;
  PcFiles files;        // the work folder afterwards, DIR.LST aside
  PcFiles before = {};  // the work folder before the run, DIR.LST aside
  const char* zone = "UTC";
  // Exactly "C" selects the CP932 banner and speed line in RunRows; any other value, "POSIX"
  // included, is compared with the UTF-8 ones.
  const char* locale = "C";
  // Names refused before the port opens belong here, those refused later in message; the split is
  // what checks when a name was refused.
  Bytes early = "";  // standard error between the banner and the speed line
};

// Lets gtest print a readable difference when two PcFiles maps don't match, with bytes outside
// ASCII escaped.
std::ostream& operator<<(std::ostream& out, const PcFile& f) {
  return out << testing::PrintToString(f.content) << " dated " << f.mtime;
}

// Plays the handheld's side of one step and returns whether the tool kept to the script. The &&
// chains stop at the first stage that goes wrong, so no reply is sent to a request that didn't
// match.
bool Serve(testsupport::ScriptedPeer& peer, const Step& step) {
  switch (step.kind) {
    case Step::kList: {
      std::vector<Bytes> blocks;  // as a handheld sends a long listing: in pieces
      // The cut takes no notice of line ends, so the tool has to join the pieces before it splits
      // lines. In kDosListing the first 200 bytes end inside the line for ".", 24 bytes into it.
      for (size_t at = 0; at < step.content.size(); at += 200)
        blocks.push_back("DOK" + step.content.substr(at, 200));
      // The NUL is part of the request and is appended as a char; adding "\0" as a string would
      // append nothing.
      return ServeOpening(peer, kCffBlock) && peer.AcceptMessage({Block(1, "RFF" + step.slot + '\0')}) &&
             peer.ServeReply(blocks);
    }
    case Step::kFetch: return ServeFetch(peer, step.slot, step.content);
    case Step::kErase:
      // The same shape as a listing request, but opened with kCfcBlock and answered by a bare DOK.
      // The slot must match exactly, so a tool that sent a pattern instead of a name would fail
      // here.
      return ServeOpening(peer, kCfcBlock) && peer.AcceptMessage({Block(1, "RFC" + step.slot + '\0')}) &&
             peer.ServeReply({"DOK"});
    case Step::kLinkEnd: return ServeOpening(peer, kCleBlock);
    case Step::kSend:  // a file of fewer than 248 bytes: the request, its data, the end
      // Block numbers run on through the message: 1 names the slot, 2 holds all the data, 3 is an
      // empty RFD that ends the file. Longer content would need more data blocks than are scripted
      // here.
      return ServeOpening(peer, kCfdBlock) &&
             peer.AcceptMessage(
                 {Block(1, "RFD" + step.slot + '\0'), Block(2, "RFD" + step.content), Block(3, "RFD")}) &&
             peer.ServeReply({"DOK"});
  }
  return false;
}

// The ASSERTs return from this function alone: a failed set-up drops the remaining rows of this
// call, and the calling test carries on. Mismatches found after the tool has started use EXPECT,
// so the later rows still run.
void RunRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new folder for each row, so no row sees the files of the one before; whatever a row needs
    // to find must be in before or listFile.
    TempDir dir;
    if (!row.listFile.empty()) {
      ASSERT_TRUE(WriteFile(dir.File("DIR.LST"), row.listFile));
    }
    for (const auto& [name, file] : row.before) {
      ASSERT_TRUE(WriteFile(dir.File(name), file.content));
      // Access and modification time are both set, in whole seconds. A file given no time is dated
      // to the epoch on disk and still compares as "any" afterwards.
      timespec times[2] = {{file.mtime, 0}, {file.mtime, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, dir.File(name).c_str(), times, 0), 0);
    }
    ToolRun run;
    std::vector<std::string> args = {"-y"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    // Zone and locale are set for each row, so the expected file dates and message bytes don't
    // depend on the machine running the test.
    ASSERT_TRUE(run.Start(row.tool, args, {{"TZ", row.zone}, {"LC_ALL", row.locale}}, dir.path()));
    // A failed step doesn't stop the row: the exit code and standard error checked below often
    // tell why the exchange broke off.
    for (const Step& step : row.steps) EXPECT_TRUE(Serve(run.peer, step)) << run.peer.Report();
    RunResult r = run.child->Wait();
    // Asked after the tool has exited, so any request beyond the scripted steps shows up. For a
    // row without steps this is the check that nothing was sent at all.
    EXPECT_TRUE(run.peer.ExpectNothing(30)) << run.peer.Report();
    EXPECT_EQ(r.exit_code, row.exitCode) << r.err;
    EXPECT_EQ(TimeMasked(r.out), row.out);
    // The locale is a const char*, so it is made a string first; == on the pointers would compare
    // addresses.
    Bytes banner = std::string(row.locale) == "C" ? Banner(ToolNameSjis(row.tool)) : Utf8Banner(row.tool);
    Bytes speedLine = std::string(row.locale) == "C" ? SpeedLine("19,200") : kUtf8SpeedLine;
    EXPECT_EQ(r.err, banner + row.early + speedLine + row.message);
    PcFiles files;
    for (const std::string& name : DirectoryEntries(dir.path())) {
      struct stat info = {};
      EXPECT_EQ(stat(dir.File(name).c_str(), &info), 0);
      // An unreadable file becomes a visible mismatch instead of an empty optional being read.
      // DIR.LST is the test's own file and is left out, so rows needn't repeat it.
      if (name != "DIR.LST") files[name] = {ReadFile(dir.File(name)).value_or("<unreadable>"), info.st_mtime};
    }
    // Both maps must hold the same names, so a stray PC file fails the row just as a missing one
    // does.
    EXPECT_EQ(files, row.files);
  }
}

// A listing as a handheld writes it, DOS style: a heading padded past 127 bytes
// with a name at its end, a file without an extension (a blank extension
// column), a folder whose name has an extension, a name written whole.
const Bytes kDosListing = " Volume in drive S1 is ZAURUS" + Bytes(111, ' ') +
                          "GHOST    TXT\r\n"
                          " Directory of S1:\\\r\n"
                          "\r\n"
                          ".            <DIR>     27-01-03  21:21\r\n"
                          "..           <DIR>     27-01-03  21:21\r\n"
                          "MEMO     TXT         5 27-01-03  21:21\r\n"
                          "README           12 27-01-03  21:21\r\n"
                          "SUBDIR   TXT    <DIR>     95-01-01  00:00\r\n"
                          "A.B.TXT              2 27-01-03  21:21\r\n"
                          "        3 file(s)         19 bytes\r\n";
// 2027-01-03 21:21: the listing's year 27 is taken as 2027. It holds only for rows run with zone
// UTC, the default.
constexpr time_t k270103_2121 = 1799011260;  // the listing's time, in UTC

// The caller pads the count to eight columns and the total is left unpadded: Count("      12",
// "12") gives "      12/12".
Bytes Count(const std::string& count, const std::string& total) { return count + "/" + total; }

// The name is spliced in as it stands because it is already in the handheld's bytes; only the text
// around it is converted.
Bytes WildcardName(const Bytes& name) {
  return Cp932(" ファイル名 ｢") + name + Cp932("｣ は * や ? を含むので扱いません\n");
}
Bytes NameTooLong(const Bytes& name) {
  return Cp932(" ファイル名 ｢") + name + Cp932("｣ が長すぎます (ドライブ名を含めて127バイトまで)\n");
}

TEST(ListingLines, NamesAreTakenAsTheHandheldListsThem) {
  // The listed sizes equal the lengths of the data served: 5, 12 and 2 bytes, which add up to the
  // 19 in MuGet's summary.
  const Bytes memo = "\nS1:MEMO.TXT" + kReceiving + Count("       5", "5");
  const Bytes readme = "\nS1:README" + kReceiving + Count("      12", "12");
  const Bytes dots = "\nS1:A.B.TXT" + kReceiving + Count("       2", "2");
  // The figures after a name decide how a line is read. With a date and time behind it, the 12 in
  // README's line is a size and the name is README; in the handwritten list the same line without
  // a date gives README.12. The "*." row handles a single file, and for that no summary is
  // expected.
  RunRows({
      {"MuGet: a blank extension column is no extension, <DIR> a folder, a long heading one line",
       "MuGet",
       {"*.*"},
       "",
       {List("S1:*.*", kDosListing), Fetch("S1:MEMO.TXT", "memo!"), Fetch("S1:README", "read me too!"),
        Fetch("S1:A.B.TXT", "ab")},
       memo + readme + dots + "\n" + Summary("MuGet", 3, 0, 0, "19"),
       "",
       0,
       {{"MEMO.TXT", {"memo!", k270103_2121}},
        {"README", {"read me too!", k270103_2121}},
        {"A.B.TXT", {"ab", k270103_2121}}}},
      {"MuGet: *. matches the names without an extension",
       "MuGet",
       {"*."},
       "",
       {List("S1:*.", kDosListing), Fetch("S1:README", "read me too!")},
       readme + "\n",
       "",
       0,
       {{"README", {"read me too!", k270103_2121}}}},
      {"MuErase erases what the listing names, in its order, and nothing else",
       "MuErase",
       {"-e", "*.*"},
       "",
       {List("S1:*.*", kDosListing), Erase("S1:MEMO.TXT"), Erase("S1:README"), Erase("S1:A.B.TXT"),
        LinkEnd()},
       "\nS1:MEMO.TXT" + kErasing + "\nS1:README" + kErasing + "\nS1:A.B.TXT" + kErasing + "\n" +
           Summary("MuErase", 3, 0, 0),
       "",
       0,
       {}},
      {"MuErase -n",
       "MuErase",
       {"-n", "*.*"},
       "",
       {List("S1:*.*", kDosListing)},
       "S1:MEMO.TXT\nS1:README\nS1:A.B.TXT\n",
       "",
       0,
       {}},
      {"MuGet -n",
       "MuGet",
       {"-n", "*.TXT"},
       "",
       {List("S1:*.TXT", kDosListing)},
       "S1:MEMO.TXT\nS1:A.B.TXT\n",
       "",
       0,
       {}},
      {"a saved listing as the list file reads the same way",
       "MuErase",
       {"-fDIR.LST"},
       kDosListing,
       {Erase("S1:MEMO.TXT"), Erase("S1:README"), Erase("S1:A.B.TXT")},
       "\nS1:MEMO.TXT" + kErasing + "\nS1:README" + kErasing + "\nS1:A.B.TXT" + kErasing + "\n" +
           Summary("MuErase", 3, 0, 0),
       "",
       0,
       {}},
      {"a name written by hand keeps the list-file reading",
       "MuErase",
       {"-n", "-fDIR.LST"},
       "memo txt\nREADME           12\nNODATE   TXT         3\n",
       {},
       "S1:MEMO.TXT\nS1:README.12\nS1:NODATE.TXT\n",
       "",
       0,
       {}},
  });
}

// The name and extension columns "*" and "*" join to S1:*.*, the very text of a pattern. No step
// here carries such a name in a fetch or erase request, so sending one would fail the row.
TEST(ListingLines, ANameWithAWildcardFromAListingOrAListFileIsRefusedByName) {
  const Bytes listing =
      "MEMO     TXT         5 27-01-03  21:21\r\n"
      "*        *           5 27-01-03  21:21\r\n"
      "A?       TXT         5 27-01-03  21:21\r\n";
  // The last count in each summary is the refusals: 1 for the list files, 2 for the listing, which
  // has both *.* and A?.TXT. One refusal is enough for exit code 1, under -n too. The final row
  // has nothing left to do after its refusal, so it expects no output and no summary.
  RunRows({
      {"a list file: never expanded, never sent",
       "MuErase",
       {"-fDIR.LST"},
       "A        TXT\r\n*        *\r\n",
       {Erase("S1:A.TXT")},
       "\nS1:A.TXT" + kErasing + "\n" + Summary("MuErase", 1, 0, 1),
       WildcardName("S1:*.*"),
       1,
       {}},
      {"a list file for MuGet: no PC file named *.*",
       "MuGet",
       {"-fDIR.LST"},
       "*        *           5 27-01-03  21:21\r\nMEMO     TXT         5 27-01-03  21:21\r\n",
       {Fetch("S1:MEMO.TXT", "memo!")},
       "\nS1:MEMO.TXT" + kReceiving + Count("       5", "5") + "\n" + Summary("MuGet", 1, 0, 1, "5"),
       WildcardName("S1:*.*"),
       1,
       {{"MEMO.TXT", {"memo!", k270103_2121}}}},
      {"a listing under MuErase's pattern",
       "MuErase",
       {"*.*"},
       "",
       {List("S1:*.*", listing), Erase("S1:MEMO.TXT")},
       "\nS1:MEMO.TXT" + kErasing + "\n" + Summary("MuErase", 1, 0, 2),
       WildcardName("S1:*.*") + WildcardName("S1:A?.TXT"),
       1,
       {}},
      {"a listing under MuGet's pattern",
       "MuGet",
       {"*.*"},
       "",
       {List("S1:*.*", listing), Fetch("S1:MEMO.TXT", "memo!")},
       "\nS1:MEMO.TXT" + kReceiving + Count("       5", "5") + "\n" + Summary("MuGet", 1, 0, 2, "5"),
       WildcardName("S1:*.*") + WildcardName("S1:A?.TXT"),
       1,
       {{"MEMO.TXT", {"memo!", k270103_2121}}}},
      {"-n names what it would do and refuses the same",
       "MuGet",
       {"-n", "*.*"},
       "",
       {List("S1:*.*", listing)},
       "S1:MEMO.TXT\n",
       WildcardName("S1:*.*") + WildcardName("S1:A?.TXT"),
       1,
       {}},
      {"a pattern whose only match is refused says so once, from a line read by the list-file rules",
       "MuErase",
       {"*.*"},
       "",
       {List("S1:*.*", "*  *\r\n")},  // a line without the listing's figures
       "",
       WildcardName("S1:*.*"),
       1,
       {}},
  });
}

TEST(ListingLines, ANameTooLongForASlotIsRefusedByNameAndTheRunGoesOn) {
  // With "S1:" in front this is 133 bytes, over the 127 a slot holds. Unlike the long heading in
  // kDosListing, the line ends in a size and a date, so it counts as a file and has to be
  // reported, not passed over.
  const Bytes longName(130, 'L');
  RunRows({
      {"from a listing",
       "MuErase",
       {"*.*"},
       "",
       {List("S1:*.*", longName + "         1 27-01-03  21:21\r\nMEMO     TXT         5 27-01-03  21:21\r\n"),
        Erase("S1:MEMO.TXT")},
       "\nS1:MEMO.TXT" + kErasing + "\n" + Summary("MuErase", 1, 0, 1),
       NameTooLong("S1:" + longName),
       1,
       {}},
      {"from a saved listing",
       "MuErase",
       {"-fDIR.LST"},
       longName + "         1 27-01-03  21:21\r\nMEMO     TXT         5 27-01-03  21:21\r\n",
       {Erase("S1:MEMO.TXT")},
       "\nS1:MEMO.TXT" + kErasing + "\n" + Summary("MuErase", 1, 0, 1),
       NameTooLong("S1:" + longName),
       1,
       {}},
  });
}

TEST(ListingFigures, AListedSizeWiderThanTheCounterKeepsTheCounterInItsColumns) {
  // The count keeps its eight columns and the total simply runs on to the right. Only 5 bytes are
  // served against the huge listed size and the run still ends with 0, so the listed size is for
  // display. The files are given without a time, so their dates aren't checked.
  RunRows({
      {"nine digits",
       "MuGet",
       {"-fDIR.LST"},
       "BIG      TXT  123456789 26-12-20  18:05\r\n",
       {Fetch("S1:BIG.TXT", "memo!")},
       "\nS1:BIG.TXT" + kReceiving + "       5/123456789\n",
       "",
       0,
       {{"BIG.TXT", {"memo!"}}}},
      {"fifteen digits, the widest a listing gives",
       "MuGet",
       {"-fDIR.LST"},
       "BIG      TXT  123456789012345 26-12-20  18:05\r\n",
       {Fetch("S1:BIG.TXT", "memo!")},
       "\nS1:BIG.TXT" + kReceiving + "       5/123456789012345\n",
       "",
       0,
       {{"BIG.TXT", {"memo!"}}}},
      {"a size from the handheld's own listing, the same way",
       "MuGet",
       {"*.TXT"},
       "",
       {List("S1:*.TXT", "BIG      TXT  123456789012 26-12-20  18:05\r\n"), Fetch("S1:BIG.TXT", "memo!")},
       "\nS1:BIG.TXT" + kReceiving + "       5/123456789012\n",
       "",
       0,
       {{"BIG.TXT", {"memo!"}}}},
  });
}

// zaurus-sim holds every name a handheld holds and lists it as a handheld does:
// all of them are backed up, erased and restored with one pattern each, whatever
// their form.
TEST(ListingLines, EveryFileTheSimulatedHandheldHoldsIsBackedUpErasedAndRestored) {
  // In the listing's order; each file holds its own name's first bytes.
  const std::vector<std::string> names = {
      "A.B.TXT", "ABCDEFGHIJKLMNOP.TXT", std::string(100, 'L'), "LONGNAME.HTML", "MEMO.TXT", "README",
      "X.",      Cp932("メモ.TXT")};
  // At most four bytes, so sizes stay at one digit. Seven names give 4 and "X." gives 2, the 30
  // bytes of the summaries; for the katakana name four bytes are two whole CP932 characters.
  auto content = [](const std::string& name) { return name.substr(0, 4); };
  TempDir handheld, pc;
  for (const std::string& name : names) {
    // Stored in lower case but expected as MEMO.TXT in the listing, in the backup and after the
    // restore.
    ASSERT_TRUE(WriteFile(handheld.File(name == "MEMO.TXT" ? "memo.txt" : name), content(name)));
  }
  // A folder whose name fits *.* like a file's: it must be neither fetched nor erased.
  ASSERT_EQ(mkdir(handheld.File("SUB.TXT").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(handheld.File("SUBDIR").c_str(), 0755), 0);
  Simulator sim;
  ASSERT_TRUE(sim.StartWith({"--dir", handheld.path(), "--time-limit", "60"}));
  Bytes fetched, erased, sent;
  PcFiles backedUp;
  // The expected output is built by appending, so names must stay in the order the handheld lists
  // them, which is plain byte order.
  for (const std::string& name : names) {
    std::string n = std::to_string(content(name).size());
    // Seven spaces and one digit fill the eight columns; content of ten bytes or more would need
    // less padding.
    fetched += "\nS1:" + name + kReceiving + Count("       " + n, n);
    erased += "\nS1:" + name + kErasing;
    sent += "\nS1:" + name + Cp932("\t送信中...") + Count("       " + n, n);
    backedUp["bk/" + name] = {content(name)};
  }
  // Eight names of 30 bytes in all, and each run's closing line.
  fetched += "\n" + Summary("MuGet", 8, 0, 0, "30");
  erased += "\n" + Summary("MuErase", 8, 0, 0);
  sent += "\n" + Summary("MuPut", 8, 0, 0, "30");
  // The three runs build on each other: the backup must be complete before the erase, and the
  // restore has only that backup to draw on. The test doesn't create bk, so MuGet has to.
  RunResult r = sim.Run("MuGet", {"-dbk", "*.*"}, pc.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(TimeMasked(r.out), fetched);
  PcFiles files;
  for (const std::string& name : DirectoryEntries(pc.File("bk")))
    files["bk/" + name] = {*ReadFile(pc.File("bk/" + name))};
  EXPECT_EQ(files, backedUp);

  r = sim.Run("MuErase", {"*.*"}, pc.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(TimeMasked(r.out), erased);
  // Only the folders remain, so whatever is found after the restore was sent by MuPut.
  EXPECT_EQ(DirectoryEntries(handheld.path()), (std::vector<std::string>{"SUB.TXT", "SUBDIR"}));

  r = sim.Run("MuPut", {"-dbk", "*"}, pc.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(TimeMasked(r.out), sent);
  std::vector<std::string> restored = names;
  restored.push_back("SUB.TXT");
  restored.push_back("SUBDIR");
  // DirectoryEntries is compared as an ordered list, and the two folders were appended at the end,
  // out of order.
  std::sort(restored.begin(), restored.end());
  EXPECT_EQ(DirectoryEntries(handheld.path()), restored);
  for (const std::string& name : names) EXPECT_EQ(ReadFile(handheld.File(name)), content(name)) << name;
}

// The clock skips 02:00 to 03:00 on 2026-03-29 in this zone: a file listed at 02:30
// is dated 03:00, and -u then finds it up to date.
TEST(ListingFigures, AListedTimeInADaylightSavingGapIsTheFirstMinuteAfterIt) {
  // A POSIX zone string carries its own rules, so no zone data need be installed. M3.5.0 is the
  // last Sunday of March, with the change at the default 02:00.
  const char* zone = "CET-1CEST,M3.5.0,M10.5.0/3";
  const Bytes line = "GAP      TXT         3 26-03-29  02:30\r\n";
  // 01:00 UTC, the moment of the change. Reading 02:30 as winter time would give 01:30 UTC, shown
  // as 03:30, half an hour later than expected here.
  constexpr time_t k0300 = 1774746000;  // 2026-03-29 03:00 CEST
  const Bytes upToDate = Cp932("\t最新のため省略");
  // The second row starts from the file the first one leaves. It scripts no fetch, so a tool that
  // worked out another time for the line and asked for the file again would fail.
  RunRows({
      {"fetched: dated the first minute after the gap",
       "MuGet",
       {"-u", "*.TXT"},
       "",
       {List("S1:*.TXT", line), Fetch("S1:GAP.TXT", "gap")},
       "\nS1:GAP.TXT" + kReceiving + Count("       3", "3") + "\n",
       "",
       0,
       {{"GAP.TXT", {"gap", k0300}}},
       {},
       zone},
      {"the next -u: up to date",
       "MuGet",
       {"-u", "*.TXT"},
       "",
       {List("S1:*.TXT", line)},
       "\nS1:GAP.TXT" + upToDate + "\n",
       "",
       0,
       {{"GAP.TXT", {"gap", k0300}}},
       {{"GAP.TXT", {"gap", k0300}}},
       zone},
  });
}

// One name that cannot be a PC file (MuGet) or a handheld name (MuPut), or that
// CP932 cannot hold, is named and skipped like a refusal: every other name is done,
// and the run ends with exit code 1.
Bytes NotPcName(const Bytes& name) {
  return Cp932(" ファイル名 ｢") + name + Cp932("｣ は PC のファイル名にできないので受信しません\n");
}
// Takes the name as it is to be shown: a character CP932 lacks as its code point, such as
// <U+00E9>, and a byte that isn't valid UTF-8 as \xFF. The text stays in UTF-8, so it suits only
// rows run in a UTF-8 locale.
Bytes NotCp932(const Bytes& shown) {
  return " ファイル名 ｢" + shown + "｣ は Shift-JIS (CP932) に変換できません\n";
}
Bytes NotUtf8(const Bytes& shown) { return " ファイル名 ｢" + shown + "｣ は UTF-8 に変換できません\n"; }

TEST(OddNames, OneOddNameDoesNotStopABackup) {
  // The usable and unusable names alternate, so a run that stopped at a bad one would miss a later
  // fetch. The byte 80 is a special case: it is fetched in the C locale, where names stay as
  // bytes, and refused in C.UTF-8.
  const Bytes listing =
      "A/B      TXT         1 27-01-03  21:21\r\n"
      "MEMO     TXT         5 27-01-03  21:21\r\n"
      "X\x01Y      TXT         1 27-01-03  21:21\r\n"
      "\x80       TXT         1 27-01-03  21:21\r\n"
      "ZED      TXT         3 27-01-03  21:21\r\n";
  const Bytes memo = "\nS1:MEMO.TXT" + kReceiving + Count("       5", "5");
  const Bytes zed = "\nS1:ZED.TXT" + kReceiving + Count("       3", "3");
  const Bytes memoUtf8 = "\nS1:MEMO.TXT\t受信中..." + Count("       5", "5");
  const Bytes zedUtf8 = "\nS1:ZED.TXT\t受信中..." + Count("       3", "3");
  const Bytes sent = "\t送信中..." + Count("       1", "1");
  // 204 bytes: short enough for a PC file name, so the file can be created, but 207 with "S1:",
  // too long for a slot.
  const Bytes longName = Bytes(200, 'n') + ".txt";
  // Totals count the bytes received, not those listed: the file listed with 1 byte is served 3 and
  // shows "3/1", and 5 + 3 + 3 makes the summary's 11. The blank line after MEMO's output stands
  // where the refused control-byte name falls in the listing. Typed names have no listed size, so
  // their counter shows no total.
  RunRows({
      {"MuGet '*.*': a \"/\" and a control byte are skipped by name, every other file fetched",
       "MuGet",
       {"*.*"},
       "",
       {List("S1:*.*", listing), Fetch("S1:MEMO.TXT", "memo!"), Fetch("S1:\x80.TXT", "odd"),
        Fetch("S1:ZED.TXT", "zed")},
       memo + "\n\nS1:\x80.TXT" + kReceiving + Count("       3", "1") + zed + "\n" +
           Summary("MuGet", 3, 0, 2, "11"),
       kShiftJisNamesNote + NotPcName("S1:A/B.TXT") + NotPcName("S1:X\x01Y.TXT"),
       1,
       {{"MEMO.TXT", {"memo!", k270103_2121}}, {"\x80.TXT", {"odd"}}, {"ZED.TXT", {"zed", k270103_2121}}}},
      {"MuGet '*.*' in UTF-8: a name with no UTF-8 form is skipped by name too",
       "MuGet",
       {"*.*"},
       "",
       {List("S1:*.*", listing), Fetch("S1:MEMO.TXT", "memo!"), Fetch("S1:ZED.TXT", "zed")},
       memoUtf8 + "\n" + zedUtf8 + "\n" + Utf8Summary("MuGet", 2, 0, 3, "8"),
       " ファイル名 ｢S1:A/B.TXT｣ は PC のファイル名にできないので受信しません\n"
       " ファイル名 ｢S1:X\x01Y.TXT｣ は PC のファイル名にできないので受信しません\n" +
           NotUtf8("\\x80.TXT"),
       1,
       {{"MEMO.TXT", {"memo!", k270103_2121}}, {"ZED.TXT", {"zed", k270103_2121}}},
       {},
       "UTC",
       "C.UTF-8"},
      {"MuGet -n names the same and lists the rest",
       "MuGet",
       {"-n", "*.*"},
       "",
       {List("S1:*.*", listing)},
       "S1:MEMO.TXT\nS1:\x80.TXT\nS1:ZED.TXT\n",
       kShiftJisNamesNote + NotPcName("S1:A/B.TXT") + NotPcName("S1:X\x01Y.TXT"),
       1,
       {}},
      {"MuGet with a list file: the same",
       "MuGet",
       {"-fDIR.LST"},
       listing,
       {Fetch("S1:MEMO.TXT", "memo!"), Fetch("S1:\x80.TXT", "odd"), Fetch("S1:ZED.TXT", "zed")},
       memo + "\n\nS1:\x80.TXT" + kReceiving + Count("       3", "1") + zed + "\n" +
           Summary("MuGet", 3, 0, 2, "11"),
       kShiftJisNamesNote + NotPcName("S1:A/B.TXT") + NotPcName("S1:X\x01Y.TXT"),
       1,
       {{"MEMO.TXT", {"memo!", k270103_2121}}, {"\x80.TXT", {"odd"}}, {"ZED.TXT", {"zed", k270103_2121}}}},
      {"MuErase with a UTF-8 list file: a name CP932 cannot hold is named before the port opens",
       "MuErase",
       {"-fDIR.LST"},
       "memo txt\ncafé txt\nzed txt\n",
       {Erase("S1:MEMO.TXT"), Erase("S1:ZED.TXT")},
       "\nS1:MEMO.TXT\t削除中...\nS1:ZED.TXT\t削除中...\n" + Utf8Summary("MuErase", 2, 0, 1),
       "",
       1,
       {},
       {},
       "UTC",
       "C.UTF-8",
       NotCp932("caf<U+00E9>.txt")},
      {"MuPut '*' in UTF-8: no CP932 form, invalid UTF-8, a name too long for a slot, a control byte",
       "MuPut",
       {"*"},
       "",
       {Send("S1:A.TXT", "a"), Send("S1:B.TXT", "b")},
       "\nS1:A.TXT" + sent + "\nS1:B.TXT" + sent + "\n" + Utf8Summary("MuPut", 2, 0, 4, "2"),
       NotCp932("caf<U+00E9>.txt") + " ファイル名 ｢S1:" + longName +
           "｣ が長すぎます (ドライブ名を含めて127バイトまで)\n" +
           " ファイル名 ｢x\x01.txt｣ は ZAURUS のファイル名にできないので送信しません\n" +
           NotCp932("x\\xFF.txt"),
       1,
       {{"a.txt", {"a"}},
        {"b.txt", {"b"}},
        {"café.txt", {"c"}},
        {longName, {"l"}},
        {"x\x01.txt", {"y"}},
        {"x\xff.txt", {"x"}}},
       {{"a.txt", {"a"}},
        {"b.txt", {"b"}},
        {"café.txt", {"c"}},
        {longName, {"l"}},
        {"x\x01.txt", {"y"}},
        {"x\xff.txt", {"x"}}},
       "UTC",
       "C.UTF-8"},
      {"typed names: every unusable one named before the port opens, the others fetched",
       "MuGet",
       {"メモ.txt", "😀.txt", ".profile", "é.txt", "zed.txt"},
       "",
       {Fetch("S1:\x83\x81\x83\x82.TXT", "memo!"), Fetch("S1:ZED.TXT", "zed")},
       "\nS1:メモ.TXT\t受信中...       5\nS1:ZED.TXT\t受信中...       3\n" +
           Utf8Summary("MuGet", 2, 0, 3, "8"),
       "",
       1,
       {{"メモ.TXT", {"memo!"}}, {"ZED.TXT", {"zed"}}},
       {},
       "UTC",
       "C.UTF-8",
       NotCp932("<U+1F600>.txt") +
           " ファイル名 ｢S1:.profile｣ は PC のファイル名にできないので受信しません\n" +
           NotCp932("<U+00E9>.txt")},
  });
}

TEST(OddNames, ARunWhoseTypedNamesAreAllUnusableNeverOpensThePort) {
  for (const char* tool : {"MuGet", "MuPut", "MuErase", "MuList"}) {
    SCOPED_TRACE(tool);
    TempDir dir;
    ToolRun run;
    ASSERT_TRUE(run.Start(tool, {"-y", "😀.txt", "é.txt"}, {{"LC_ALL", "C.UTF-8"}}, dir.path()));
    // Nothing is served before waiting: a tool that went on to talk to the handheld would get no
    // answer.
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 1);
    // An empty name stands for the tools Utf8Banner covers; MuList alone gets its banner spelled
    // out below.
    const char* name = std::string(tool) == "MuList" ? "ＭｕＬｉｓｔ" : "";
    Bytes banner = *name != '\0' ? "\nORVEN-Tools " + Bytes(name) +
                                       " Version 1.3 (Common Sub Ver.1.3/1995)\nCopyright (C) 1995 ORVEN. "
                                       "All rights reserved.\n"
                                 : Utf8Banner(tool);
    // No speed line is expected between the banner and the refusals, unlike in RunRows, where the
    // port does open.
    EXPECT_EQ(r.err, banner + NotCp932("<U+1F600>.txt") + NotCp932("<U+00E9>.txt"));
    EXPECT_TRUE(run.peer.ExpectNothing(30));
    EXPECT_TRUE(run.peer.LineSettings().icanon) << "the port was never set up";
    EXPECT_TRUE(DirectoryEntries(dir.path()).empty());
  }
}

}  // namespace
