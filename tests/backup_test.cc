// Patterns on both sides, -d, dates, -u and -n, end to end: each row runs one tool
// against a scripted handheld (every byte on the wire written out) or zaurus-sim,
// and compares standard output, the message, the exit code and the PC files left,
// with their modification times where a listing gave one.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "e2e.h"

namespace {

using namespace e2e;
using testsupport::kAck;
using testsupport::kEot;

// The per-name lines and messages, as the tools write them.
const Bytes kReceiving = Cp932("\t受信中...");
// These tails follow a handheld name on its line. MuPut rows append the sent and total byte counts
// straight after this one, as in "       1/1".
const Bytes kSending = Cp932("\t送信中...");
const Bytes kErasing = Cp932("\t削除中...");
// Stands where the receiving text and count would be, so a skipped name shows no bytes. Such names
// go into the second number of Summary, while those with kNewerOnPc go into its last argument.
const Bytes kUpToDate = Cp932("\t最新のため省略");
const Bytes kNewerOnPc = Cp932("\tPC のファイルの方が新しいため省略");
// A note and not a failure: the rows that expect it still expect exit code 0 and the fetched
// file's normal output line.
const Bytes kRecordUnwritten = Cp932(
    " 受信の記録 ｢.muget-fetched｣ が書き込めません (次の -u "
    "では同じファイルをもう一度受信することがあります)\n");
// The pattern is passed the way the tool shows it, with its drive and in capitals: a typed "NONE*"
// becomes "S1:NONE*", for a PC pattern of MuPut too. It is joined outside Cp932 because it is
// already Bytes.
Bytes NoMatch(const Bytes& pattern) { return Cp932(" ｢") + pattern + Cp932("｣ に合うﾌｧｲﾙがありません\n"); }
Bytes ListingRefused(const Bytes& pattern) {
  return Cp932(" ZAURUS が ｢") + pattern + Cp932("｣ の一覧を送りませんでした\n");
}
// Expected when the names pass 256, either from the pattern alone (257 matches) or from a typed
// name after it (256 matches and LAST.DAT). In both cases the pattern is the one named.
Bytes TooManyMatches(const Bytes& pattern) {
  return Cp932(" ｢") + pattern + Cp932("｣ に合うﾌｧｲﾙを加えると、ﾌｧｲﾙ名が多すぎます (256個まで)\n");
}
// tryNumber is the attempt about to start, so the first damaged reply gives "2".
Bytes DamagedRetry(const std::string& tryNumber) {
  return Cp932(" ZAURUS からの受信データが壊れています。もう一度受信します (") + tryNumber + Cp932("回目)\n");
}
// The folder appears as it was given after -d, with no drive before it.
Bytes FolderMissing(const Bytes& folder) { return Cp932(" Folder ｢") + folder + Cp932("｣ がありません\n"); }

// The count as MuGet shows it with a total from the listing, and without.
Bytes CountOf(const std::string& count, const std::string& total) { return count + "/" + total; }
// Used where a name was typed and no listing gave its size. Like CountOf it adds no padding: the
// caller passes the count already right-aligned in eight columns, such as "       5".
Bytes CountOnly(const std::string& count) { return count; }

// A listing as zaurus-sim sends it, with what the list-file rules must skip: the
// heading, ".", "..", a hidden name, a folder whose name matches, and the summary.
const Bytes kListing =
    " Volume in drive S1 has no label\r\n"
    " Directory of S1:\\\r\n"
    " \r\n"
    ".            <DIR>     26-12-20  18:05\r\n"
    "..           <DIR>     26-12-20  18:05\r\n"
    ".HIDDEN  TXT         4 26-12-20  18:05\r\n"
    "MEMO     TXT         5 25-03-04  05:06\r\n"
    "NODATE   TXT         3\r\n"
    "OLD      DAT         2 99-01-31  23:59\r\n"
    "SUB.TXT      <DIR>     26-12-20  18:05\r\n"
    "memo2    txt       300 07-08-09  10:11\r\n"
    "        4 file(s)        310 bytes\r\n";
// Two files listed at one minute, a line of 40 bytes each.
const Bytes kTwoFiles =
    "A        TXT         5 25-03-04  05:06\r\n"
    "B        TXT         3 25-03-04  05:06\r\n";
// The listing's times in UTC, as the tools read them with TZ=UTC.
constexpr time_t k250304_0506 = 1741064760;
// All three constants are whole minutes, since a listing has no seconds. The two-digit years fall
// in different centuries: 07 is read as 2007 and 99 as 1999.
constexpr time_t k070809_1011 = 1186654260;
constexpr time_t k990131_2359 = 917827140;

// One message of the PC and the handheld's reply: the opening command is accepted,
// then the request (with its data blocks, for MuPut) gets the reply blocks given.
struct Exchange {
  // Compared with what the tool sends first. A retry after a damaged reply starts here again, so a
  // row writes it as a second complete Exchange.
  Bytes command;
  // "DOK" accepts the command and "DNG" refuses it. Bytes after "DOK" are allowed, and one row
  // puts a false listing line there to show that the tool ignores them.
  Bytes openingReply;  // the data of the opening's one reply block
  // Complete blocks with their numbers, unlike reply, which holds only block data. Left empty when
  // nothing follows the opening, as after "DNG" or for kCleBlock; the test then goes to the next
  // exchange and never looks at reply.
  std::vector<Bytes> request;
  std::vector<Bytes> reply;
  bool damaged = false;  // the reply's first block comes with a wrong checksum
};
// The listing in blocks of up to 240 bytes.
Exchange ListingOf(const Bytes& slot, const Bytes& listing) {
  // The cut ignores line ends, so the tool has to join the blocks before it splits lines. The 397
  // bytes of kListing go as 240 and 157, with the cut between the CR and the LF of the NODATE
  // line. The NUL that ends the name is added explicitly, as in the other requests.
  std::vector<Bytes> blocks;
  for (size_t at = 0; at < listing.size(); at += 240) blocks.push_back("DOK" + listing.substr(at, 240));
  return {kCffBlock, "DOK", {Block(1, "RFF" + slot + '\0')}, blocks};
}
// All the data travels in one reply block, 300 bytes included. The size in the listing plays no
// part here, so a row can send fewer bytes than were listed.
Exchange Fetch(const Bytes& slot, const Bytes& data) {
  return {kCfuBlock, "DOK", {Block(1, "RFU" + slot + '\0')}, {"DOK" + data}};
}
// The reply is a bare "DOK", since an erase brings no data back.
Exchange Erase(const Bytes& slot) { return {kCfcBlock, "DOK", {Block(1, "RFC" + slot + '\0')}, {"DOK"}}; }
Exchange Send(const Bytes& slot, const Bytes& data) {
  // The name goes in block 1, the data in block 2 if there is any, and an empty "RFD" closes the
  // message. That last block takes the next free number: 3 after data, 2 for an empty file. All
  // the data must fit one block, as it does for the few bytes the rows send.
  std::vector<Bytes> blocks = {Block(1, "RFD" + slot + '\0')};
  if (!data.empty()) blocks.push_back(Block(2, "RFD" + data));
  blocks.push_back(Block(static_cast<uint8_t>(blocks.size() + 1), "RFD"));
  return {kCfdBlock, "DOK", blocks, {"DOK"}};
}

// A PC file as a row finds or leaves it: its bytes, and its time when it matters.
struct PcFile {
  Bytes content;
  // Empty means two things: PutFiles leaves the file with the time of writing, and ExpectFiles
  // does not check the time. It is used where a listing gave no date or the file was fetched
  // without a listing.
  std::optional<time_t> mtime;
  // For files whose exact time depends on when the test runs. MEMO2.TXT, listed with 300 bytes but
  // received with 2, has to exist with any time but the listed one.
  std::optional<time_t> notMtime = std::nullopt;  // a time the file must not have been given
};
using PcFiles = std::map<std::string, PcFile>;

// One run of one tool. The fields are filled by position, so a new field has to go at the end with
// a default, as links does, or every row must change.
struct Row {
  // Also the source of the test's name through TestNameOf, so no two rows may have descriptions
  // that lead to the same name.
  const char* what;
  std::string tool;
  // The test puts -y before these, so rows leave it out.
  std::vector<std::string> args;
  PcFiles before;                   // in the work folder, paths may hold folders
  // An empty list means that the tool must not talk to the handheld at all, as in the dry runs on
  // typed names.
  std::vector<Exchange> exchanges;  // the scripted handheld, in order; nothing more may come
  // Compared after TimeMasked has been applied to the real output.
  Bytes out;
  Bytes message;  // standard error after the banner and the speed line
  int exitCode;
  // Unlike a Step of the simulator test, an empty map here is a demand: no file may be left.
  PcFiles after;                                                // every file under the work folder afterwards
  // Made after the files in before, so the folder of a link must come from one of those files. The
  // target is stored as written and is therefore relative to the link's own folder: "../notes.txt"
  // in bk is notes.txt in the work folder.
  std::vector<std::pair<std::string, std::string>> links = {};  // symbolic links made first: path, target
};
// ctest lists a row by its description, not by its bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.what; }

// Every file under dir, with its path from there.
void CollectFiles(const std::string& dir, const std::string& prefix, PcFiles* files) {
  // Entries are added to *files without clearing it, so a caller that reuses a map keeps old names
  // and gets new values for those still present. Folders get no entry of their own; they show only
  // in the paths of their files.
  for (const std::string& name : DirectoryEntries(dir)) {
    std::string path = dir + "/" + name;
    struct stat info;
    // lstat keeps a symbolic link from being entered as a folder: the link is recorded as a file,
    // with its own time rather than its target's. A failed ASSERT leaves only this call, which is
    // why the function returns void and fills a map.
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    if (S_ISDIR(info.st_mode)) {
      CollectFiles(path, prefix + name + "/", files);
    } else {
      (*files)[prefix + name] = {ReadFile(path).value_or("<unreadable>"), info.st_mtime};
    }
  }
}

void PutFiles(const TempDir& dir, const PcFiles& files) {
  // An existing file is overwritten, which the simulator test uses to change a file between two
  // runs.
  for (const auto& [path, file] : files) {
    std::string full = dir.File(path);
    size_t slash = full.rfind('/');
    // Makes the parents for paths such as "new/deep/MEMO.TXT". The path goes through the shell in
    // single quotes, so it must not contain one itself.
    ASSERT_EQ(system(("mkdir -p '" + full.substr(0, slash) + "'").c_str()), 0);
    ASSERT_TRUE(WriteFile(full, file.content));
    if (file.mtime) {
      // Set after the writing, which would otherwise replace the time with the present. Both
      // access and modification time get the value, with zero nanoseconds.
      timespec times[2] = {{*file.mtime, 0}, {*file.mtime, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, full.c_str(), times, 0), 0);
    }
  }
}

void ExpectFiles(const TempDir& dir, const PcFiles& want) {
  PcFiles got;
  CollectFiles(dir.path(), "", &got);
  // The whole name lists are compared first, so that one failure shows each missing and each
  // unexpected file. Both come out of a std::map and are therefore sorted alike.
  std::vector<std::string> gotNames, wantNames;
  for (const auto& entry : got) gotNames.push_back(entry.first);
  for (const auto& entry : want) wantNames.push_back(entry.first);
  EXPECT_EQ(gotNames, wantNames);
  for (const auto& [path, file] : want) {
    auto it = got.find(path);
    // A missing file was already reported by the comparison of names.
    if (it == got.end()) continue;
    EXPECT_EQ(it->second.content, file.content) << path;
    if (file.mtime) {
      EXPECT_EQ(it->second.mtime, file.mtime) << path;
    }
    if (file.notMtime) {
      EXPECT_NE(it->second.mtime, file.notMtime) << path;
    }
  }
}

std::vector<std::string> Numbered(const char* prefix, int count) {
  std::vector<std::string> names;
  // Counting from 1000 keeps the numbers at four digits up to a count of 9000. ListingOfMany
  // relies on this: "F1000" and four spaces fill the nine columns before the extension.
  for (int i = 0; i < count; ++i) names.push_back(prefix + std::to_string(1000 + i));
  return names;
}

// A listing of count files F1000.TXT, F1001.TXT, ...
Bytes ListingOfMany(int count) {
  Bytes listing;
  for (const std::string& name : Numbered("F", count))
    listing += name + "    TXT         1 26-12-20  18:05\r\n";
  return listing;
}

// Patterns, folders, dates, -u and -n against a scripted handheld: a test a row.
std::vector<Row> Scenarios() {
  // Every name's line starts with its newline instead of ending with one, so the expected outputs
  // below begin with "\n" and close with a separate one.
  const Bytes memoLine = "\nS1:MEMO.TXT";
  // The -u rows turn on whole minutes. MEMO.TXT at 05:06:59 still counts as the listed 05:06 and
  // is skipped, while MEMO2.TXT one second before 10:11 belongs to 10:10 and is fetched although
  // its size of 300 agrees. OLD.DAT is fetched for its size, 1 against 2, and NODATE.TXT because
  // the listing gives no minute to compare. The three fetched files make the 305 bytes of the
  // summary: 3 + 2 + 300.
  const Row rows[] = {
      {"a handheld pattern: the listing's files that match, in its order, each with its date and a total",
       "MuGet",
       {"*.txt"},
       {},
       {ListingOf("S1:*.TXT", kListing), Fetch("S1:MEMO.TXT", "memo!"), Fetch("S1:NODATE.TXT", "abc"),
        Fetch("S1:MEMO2.TXT", Pattern(300))},
       memoLine + kReceiving + CountOf("       5", "5") + "\nS1:NODATE.TXT" + kReceiving +
           CountOf("       3", "3") + "\nS1:MEMO2.TXT" + kReceiving + CountOf("     300", "300") + "\n" +
           Summary("MuGet", 3, 0, 0, "308"),
       "",
       0,
       {{"MEMO.TXT", {"memo!", k250304_0506}},
        {"NODATE.TXT", {"abc", {}}},
        {"MEMO2.TXT", {Pattern(300), k070809_1011}}}},
      {"payload on the listing's opening reply is neither a name nor counted",
       "MuGet",
       {"M*.TXT"},
       {},
       {{kCffBlock,
         "DOK" + Bytes(300, 'x') + "\r\nJUNK     TXT         1 26-12-20  18:05\r\n",
         {Block(1, Bytes("RFFS1:M*.TXT") + '\0')},
         {"DOK" + kListing}},
        Fetch("S1:MEMO.TXT", "memo!"),
        Fetch("S1:MEMO2.TXT", "m2")},
       memoLine + kReceiving + CountOf("       5", "5") + "\nS1:MEMO2.TXT" + kReceiving +
           CountOf("       2", "300") + "\n" + Summary("MuGet", 2, 0, 0, "7"),
       "",
       0,
       // The file came shorter than listed: the listing's date is not its date.
       {{"MEMO.TXT", {"memo!", k250304_0506}}, {"MEMO2.TXT", {"m2", {}, k070809_1011}}}},
      {"-u: files with the listing's size and minute are not fetched; another size or an earlier minute is",
       "MuGet",
       {"-u", "*.*"},
       {{"MEMO.TXT", {"memo!", k250304_0506 + 59}},
        {"OLD.DAT", {"o", k990131_2359}},
        {"MEMO2.TXT", {Bytes(300, 'y'), k070809_1011 - 1}},
        {"NODATE.TXT", {"abc", {}}}},
       {ListingOf("S1:*.*", kListing), Fetch("S1:NODATE.TXT", "abc"), Fetch("S1:OLD.DAT", "ok"),
        Fetch("S1:MEMO2.TXT", Pattern(300))},
       memoLine + kUpToDate + "\nS1:NODATE.TXT" + kReceiving + CountOf("       3", "3") + "\nS1:OLD.DAT" +
           kReceiving + CountOf("       2", "2") + "\nS1:MEMO2.TXT" + kReceiving +
           CountOf("     300", "300") + "\n" + Summary("MuGet", 3, 1, 0, "305"),
       "",
       0,
       {{"MEMO.TXT", {"memo!", k250304_0506 + 59}},
        {"OLD.DAT", {"ok", k990131_2359}},
        {"MEMO2.TXT", {Pattern(300), k070809_1011}},
        {"NODATE.TXT", {"abc", {}}}}},
      {"-u keeps a PC file changed after the listed minute, with a note; a fetched file identical to "
       "the PC file leaves it untouched, and the record names it with what the handheld listed",
       "MuGet",
       {"-u", "*.TXT"},
       {{"A.TXT", {"edits", k250304_0506 + 60}}, {"B.TXT", {"bbb", k250304_0506 - 3600}}},
       {ListingOf("S1:*.TXT", kTwoFiles), Fetch("S1:B.TXT", "bbb")},
       "\nS1:A.TXT" + kNewerOnPc + "\nS1:B.TXT" + kReceiving + CountOf("       3", "3") + "\n" +
           Summary("MuGet", 1, 0, 0, "3", 1),
       "",
       0,
       {{"A.TXT", {"edits", k250304_0506 + 60}},
        {"B.TXT", {"bbb", k250304_0506 - 3600}},
        {".muget-fetched", {"MuGet fetched 1\n3 2025-03-04 05:06 3 1741061160 B.TXT\n", {}}}}},
      {"-u and the record: a file listed and left as it was then is up to date; one left as it was "
       "but listed otherwise since is fetched, whatever its date; damaged lines and a file that is gone are "
       "not kept",
       "MuGet",
       {"-u", "*.TXT"},
       {{"A.TXT", {"aaaa!", k250304_0506 + 600}},
        {"B.TXT", {"bbb", k250304_0506 - 3600}},
        {".muget-fetched",
         {"MuGet fetched 1\n"
          "4 2025-03-04 05:06 5 1741065360 A.TXT\n"
          "3 2025-03-04 05:06 3 1741061160 B.TXT\n"
          "3 2025-03-04 05:06 3 1741061160 ../B.TXT\n"
          "3 2025-13-04 05:06 3 1741061160 C.TXT\n"
          "1 2025-03-04 05:06 1 1741061160 GONE.TXT\n"
          "3 2025-03-04 05:06 3 1741061160 B.TXT",
          {}}}},
       {ListingOf("S1:*.TXT", kTwoFiles), Fetch("S1:A.TXT", "aaaaa")},
       "\nS1:A.TXT" + kReceiving + CountOf("       5", "5") + "\nS1:B.TXT" + kUpToDate + "\n" +
           Summary("MuGet", 1, 1, 0, "5"),
       "",
       0,
       {{"A.TXT", {"aaaaa", k250304_0506}},
        {"B.TXT", {"bbb", k250304_0506 - 3600}},
        {".muget-fetched", {"MuGet fetched 1\n3 2025-03-04 05:06 3 1741061160 B.TXT\n", {}}}}},
      {"-u: a file of the record's name that is no record is left alone, with a note; exit 0",
       "MuGet",
       {"-u", "B.TXT"},
       {{"B.TXT", {"bbb", k250304_0506 - 3600}}, {".muget-fetched", {"my own notes\n", {}}}},
       {ListingOf("S1:B.TXT", kTwoFiles.substr(40)), Fetch("S1:B.TXT", "bbb")},
       "\nS1:B.TXT" + kReceiving + CountOf("       3", "3") + "\n",
       kRecordUnwritten,
       0,
       {{"B.TXT", {"bbb", k250304_0506 - 3600}}, {".muget-fetched", {"my own notes\n", {}}}}},
      {"-u: a record that is a symbolic link is neither read nor written through; exit 0",
       "MuGet",
       {"-u", "-dbk", "B.TXT"},
       {{"bk/B.TXT", {"bbb", k250304_0506 - 3600}}, {"notes.txt", {"mine\n", {}}}},
       {ListingOf("S1:B.TXT", kTwoFiles.substr(40)), Fetch("S1:B.TXT", "bbb")},
       "\nS1:B.TXT" + kReceiving + CountOf("       3", "3") + "\n",
       kRecordUnwritten,
       0,
       {{"bk/B.TXT", {"bbb", k250304_0506 - 3600}},
        {"bk/.muget-fetched", {"mine\n", {}}},
        {"notes.txt", {"mine\n", {}}}},
       {{"bk/.muget-fetched", "../notes.txt"}}},
      {"-u on typed names: the handheld's listing of each name whose PC file is there, and no other",
       "MuGet",
       {"-u", "a.txt", "b.txt", "new.txt"},
       {{"A.TXT", {"edits", k250304_0506 + 120}}, {"B.TXT", {"bbb", k250304_0506}}},
       {ListingOf("S1:A.TXT", kTwoFiles.substr(0, 40)), ListingOf("S1:B.TXT", kTwoFiles.substr(40)),
        Fetch("S1:NEW.TXT", "n")},
       "\nS1:A.TXT" + kNewerOnPc + "\nS1:B.TXT" + kUpToDate + "\nS1:NEW.TXT" + kReceiving +
           CountOnly("       1") + "\n" + Summary("MuGet", 1, 1, 0, "1", 1),
       "",
       0,
       {{"A.TXT", {"edits", k250304_0506 + 120}}, {"B.TXT", {"bbb", k250304_0506}}, {"NEW.TXT", {"n", {}}}}},
      {"-u on a typed name whose listing the handheld refuses: refused by name, the PC file kept",
       "MuGet",
       {"-u", "a.txt"},
       {{"A.TXT", {"old", k250304_0506}}},
       {{kCffBlock, "DNG", {}, {}}},
       "",
       ListingRefused("S1:A.TXT"),
       1,
       {{"A.TXT", {"old", k250304_0506}}}},
      {"-n -u on typed names decides as the run does",
       "MuGet",
       {"-n", "-u", "a.txt", "b.txt"},
       {{"A.TXT", {"edits", k250304_0506 + 60}}},
       {ListingOf("S1:A.TXT", kTwoFiles.substr(0, 40))},
       "S1:B.TXT\n",
       "",
       0,
       {{"A.TXT", {"edits", k250304_0506 + 60}}}},
      {"without -u a fetched file identical to the PC file leaves it untouched, date and all",
       "MuGet",
       {"a.txt", "b.txt"},
       {{"A.TXT", {"aaaaa", k990131_2359}}, {"B.TXT", {"bb", k990131_2359}}},
       {Fetch("S1:A.TXT", "aaaaa"), Fetch("S1:B.TXT", "bbb")},
       "\nS1:A.TXT" + kReceiving + CountOnly("       5") + "\nS1:B.TXT" + kReceiving + CountOnly("       3") +
           "\n" + Summary("MuGet", 2, 0, 0, "8"),
       "",
       0,
       {{"A.TXT", {"aaaaa", k990131_2359}}, {"B.TXT", {"bbb", {}, k990131_2359}}}},
      {"-n: the names after expansion and -u, and nothing sent beyond the listing",
       "MuGet",
       {"-n", "-u", "-e", "*.*", "S1:LAST.DAT"},
       {{"MEMO.TXT", {"memo!", k250304_0506}}},
       {ListingOf("S1:*.*", kListing)},
       "S1:NODATE.TXT\nS1:OLD.DAT\nS1:MEMO2.TXT\nS1:LAST.DAT\n",
       "",
       0,
       {{"MEMO.TXT", {"memo!", k250304_0506}}}},
      {"-d into a folder that does not exist yet: made with its parents, the file written there",
       "MuGet",
       {"-d", "new/deep", "memo.txt"},
       {},
       {Fetch("S1:MEMO.TXT", "memo!")},
       memoLine + kReceiving + CountOnly("       5") + "\n",
       "",
       0,
       {{"new/deep/MEMO.TXT", {"memo!", {}}}}},
      {"-d with a dry run makes no folder",
       "MuGet",
       {"-dnew", "-n", "memo.txt"},
       {},
       {},
       "S1:MEMO.TXT\n",
       "",
       0,
       {}},
      {"a list file with the listing's fields gives dates and totals, -u included",
       "MuGet",
       {"-fDIR.LST", "-u", "-dbackup"},
       {{"DIR.LST", {kListing, {}}}, {"backup/OLD.DAT", {"ok", k990131_2359}}},
       {Fetch("S1:MEMO.TXT", "memo!"), Fetch("S1:NODATE.TXT", "abc"), Fetch("S1:MEMO2.TXT", Pattern(300))},
       memoLine + kReceiving + CountOf("       5", "5") + "\nS1:NODATE.TXT" + kReceiving +
           CountOf("       3", "3") + "\nS1:OLD.DAT" + kUpToDate + "\nS1:MEMO2.TXT" + kReceiving +
           CountOf("     300", "300") + "\n" + Summary("MuGet", 3, 1, 0, "308"),
       "",
       0,
       {{"DIR.LST", {kListing, {}}},
        {"backup/MEMO.TXT", {"memo!", k250304_0506}},
        {"backup/NODATE.TXT", {"abc", {}}},
        {"backup/OLD.DAT", {"ok", k990131_2359}},
        {"backup/MEMO2.TXT", {Pattern(300), k070809_1011}}}},
      {"a pattern that matches nothing is refused by name; the other names go on; exit 1",
       "MuGet",
       {"-e", "NONE*.*", "memo.txt"},
       {},
       {ListingOf("S1:NONE*.*", kListing), Fetch("S1:MEMO.TXT", "memo!"), {kCleBlock, "DOK", {}, {}}},
       memoLine + kReceiving + CountOnly("       5") + "\n" + Summary("MuGet", 1, 0, 1, "5"),
       NoMatch("S1:NONE*.*"),
       1,
       {{"MEMO.TXT", {"memo!", {}}}}},
      {"a damaged listing is listed again from its opening command, and nothing of it is used",
       "MuGet",
       {"M*.TXT"},
       {},
       {[] {
          // This listing names only MEMO.TXT, while the repeated one also matches MEMO2.TXT.
          // Fetching both, and MEMO.TXT just once, shows that the names come from the second
          // listing alone. Its 40 bytes fit one block, which is the one that gets damaged.
          Exchange damaged = ListingOf("S1:M*.TXT", "MEMO     TXT         5 25-03-04  05:06\r\n");
          damaged.damaged = true;
          return damaged;
        }(),
        ListingOf("S1:M*.TXT", kListing), Fetch("S1:MEMO.TXT", "memo!"), Fetch("S1:MEMO2.TXT", Pattern(300))},
       memoLine + kReceiving + CountOf("       5", "5") + "\nS1:MEMO2.TXT" + kReceiving +
           CountOf("     300", "300") + "\n" + Summary("MuGet", 2, 0, 0, "305"),
       DamagedRetry("2"),
       0,
       {{"MEMO.TXT", {"memo!", k250304_0506}}, {"MEMO2.TXT", {Pattern(300), k070809_1011}}}},
      {"a listing refused at its opening is a refusal of the pattern",
       "MuErase",
       {"*.*"},
       {},
       {{kCffBlock, "DNG", {}, {}}},
       "",
       ListingRefused("S1:*.*"),
       1,
       {}},
      {"MuErase with a pattern erases each match on its drive, in the listing's order",
       "MuErase",
       {"s2:*.dat", "S2:OLD.DAT"},
       {},
       {ListingOf("S2:*.DAT", kListing), Erase("S2:OLD.DAT"), Erase("S2:OLD.DAT")},
       "\nS2:OLD.DAT" + kErasing + "\nS2:OLD.DAT" + kErasing + "\n" + Summary("MuErase", 2, 0, 0),
       "",
       0,
       {}},
      {"a listed name with a drive: only the pattern's drive, and never a hidden name behind it",
       "MuErase",
       {"*.TXT"},
       {},
       {ListingOf("S1:*.TXT",
                  "S2:SECRET    TXT         5 26-12-20  18:05\r\n"
                  "s1:.hide.txt              1 26-12-20  18:05\r\n"
                  "s1:memo.txt               5 26-12-20  18:05\r\n"),
        Erase("S1:MEMO.TXT")},
       "\nS1:MEMO.TXT" + kErasing + "\n",
       "",
       0,
       {}},
      {"MuErase -n lists and erases nothing",
       "MuErase",
       {"-n", "M*.*"},
       {},
       {ListingOf("S1:M*.*", kListing)},
       "S1:MEMO.TXT\nS1:MEMO2.TXT\n",
       "",
       0,
       {}},
      {"more than 256 names after expansion end the run before any transfer",
       "MuGet",
       {"*.TXT"},
       {},
       {ListingOf("S1:*.TXT", ListingOfMany(257))},
       "",
       TooManyMatches("S1:*.TXT"),
       1,
       {}},
      {"... and the pattern is named when a name after it passes the limit",
       "MuGet",
       {"F*.TXT", "LAST.DAT"},
       {},
       {ListingOf("S1:F*.TXT", ListingOfMany(256))},
       "",
       TooManyMatches("S1:F*.TXT"),
       1,
       {}},
      {"MuPut with -d and a pattern: the folder's regular files, sorted, no hidden ones or folders",
       "MuPut",
       {"-d", "out", "*"},
       {{"out/b.txt", {"bb", {}}},
        {"out/A.DAT", {"a", {}}},
        {"out/.hidden", {"h", {}}},
        {"out/SUB/X.TXT", {"x", {}}},
        {"HERE.TXT", {"not in the folder", {}}}},
       {Send("S1:A.DAT", "a"), Send("S1:B.TXT", "bb")},
       "\nS1:A.DAT" + kSending + "       1/1" + "\nS1:B.TXT" + kSending + "       2/2" + "\n" +
           Summary("MuPut", 2, 0, 0, "3"),
       "",
       0,
       {{"out/b.txt", {"bb", {}}},
        {"out/A.DAT", {"a", {}}},
        {"out/.hidden", {"h", {}}},
        {"out/SUB/X.TXT", {"x", {}}},
        {"HERE.TXT", {"not in the folder", {}}}}},
      {"MuPut -n with a pattern lists the files and sends nothing",
       "MuPut",
       {"-n", "*.TXT"},
       {{"b.txt", {"bb", {}}}, {"A.DAT", {"a", {}}}},
       {},
       "S1:B.TXT\n",
       "",
       0,
       {{"b.txt", {"bb", {}}}, {"A.DAT", {"a", {}}}}},
      {"a PC pattern that matches nothing is refused by name; the other names go on; exit 1",
       "MuPut",
       {"NONE*", "a.dat"},
       {{"A.DAT", {"a", {}}}},
       {Send("S1:A.DAT", "a")},
       "\nS1:A.DAT" + kSending + "       1/1" + "\n" + Summary("MuPut", 1, 0, 1, "1"),
       NoMatch("S1:NONE*"),
       1,
       {{"A.DAT", {"a", {}}}}},
      {"MuPut: a second PC file that gives a handheld name sent in this run is refused by name",
       "MuPut",
       {"-e", "*"},
       {{"memo.txt", {"lower", {}}}, {"MEMO.TXT", {"UPPER", {}}}, {"b.txt", {"b", {}}}},
       {Send("S1:MEMO.TXT", "UPPER"), Send("S1:B.TXT", "b"), {kCleBlock, "DOK", {}, {}}},
       "\nS1:MEMO.TXT" + kSending + "       5/5" + "\nS1:B.TXT" + kSending + "       1/1\n" +
           Summary("MuPut", 2, 0, 1, "6"),
       Cp932(" PC のファイル ｢memo.txt｣ は ｢MEMO.TXT｣ と同じ ZAURUS のファイル ｢S1:MEMO.TXT｣ "
             "になるので送信しません\n"),
       1,
       {{"memo.txt", {"lower", {}}}, {"MEMO.TXT", {"UPPER", {}}}, {"b.txt", {"b", {}}}}},
      {"MuPut: the same PC file named twice, however it is written, is sent twice",
       "MuPut",
       {"a.dat", "./A.DAT"},
       {{"A.DAT", {"a", {}}}},
       {Send("S1:A.DAT", "a"), Send("S1:A.DAT", "a")},
       "\nS1:A.DAT" + kSending + "       1/1" + "\nS1:A.DAT" + kSending + "       1/1" + "\n" +
           Summary("MuPut", 2, 0, 0, "2"),
       "",
       0,
       {{"A.DAT", {"a", {}}}}},
      {"MuPut from a folder that is missing ends before anything is sent",
       "MuPut",
       {"-dgone", "*"},
       {},
       {},
       "",
       FolderMissing("gone"),
       1,
       {}},
  };
  // The rows are written as an array for its plain initializer and copied into the vector that
  // ValuesIn takes.
  return {std::begin(rows), std::end(rows)};
}

// Holds nothing, because each row builds its own folder and its own run and shares no state with
// the others.
class Scenario : public testing::TestWithParam<Row> {};

TEST_P(Scenario, AgainstAScriptedHandheld) {
  const Row& row = GetParam();
  // Declared before run, so the work folder outlives the tool that uses it.
  TempDir dir;
  PutFiles(dir, row.before);
  // Comes after PutFiles, which makes the folders the links lie in.
  for (const auto& [path, target] : row.links) ASSERT_EQ(symlink(target.c_str(), dir.File(path).c_str()), 0);
  ToolRun run;
  std::vector<std::string> args = {"-y"};
  args.insert(args.end(), row.args.begin(), row.args.end());
  // TZ=UTC makes the listing's minutes equal the time constants above on any machine. The tool
  // starts in the work folder, so the names in a row are relative to it. Without a running tool
  // there is nothing to serve, hence the ASSERT.
  ASSERT_TRUE(run.Start(row.tool, args, {{"TZ", "UTC"}}, dir.path()));
  for (const Exchange& e : row.exchanges) {
    // The checks in this loop are EXPECTs, so that after a mismatch the run still reaches the exit
    // code and the error text, which often explain it.
    EXPECT_TRUE(ServeOpening(run.peer, e.command, e.openingReply)) << run.peer.Report();
    // A refused opening, or a command that is complete in itself, has no second part.
    if (e.request.empty()) continue;
    EXPECT_TRUE(run.peer.AcceptMessage(e.request)) << run.peer.Report();
    if (!e.damaged) {
      EXPECT_TRUE(run.peer.ServeReply(e.reply)) << run.peer.Report();
      continue;
    }
    // The reply is sent block by block here so that the first one can be spoiled on its way out.
    // Blocks are numbered from 1.
    for (size_t b = 0; b < e.reply.size(); ++b) {
      Bytes block = Block(static_cast<uint8_t>(b + 1), e.reply[b]);
      // Flipping one bit of the last byte leaves the data intact and makes only the checksum
      // wrong, so the tool can notice the damage by the checksum alone.
      if (b == 0) block.back() ^= 0x40;
      run.peer.Send(block);
      EXPECT_TRUE(run.peer.Expect(kAck)) << "a damaged block is acknowledged too";
    }
    // The rest of the exchange runs as it does for a good reply, up to the handheld's own ACK. The
    // tool finishes the exchange and only then asks again, which the next Exchange of the row
    // answers.
    run.peer.Send(kEot);
    EXPECT_TRUE(run.peer.Expect(kAck)) << run.peer.Report();
    run.peer.Send(kAck);
  }
  // Waiting for the exit first means that everything the tool sent has been written by the time
  // the line is checked for leftover bytes. A request beyond the scripted ones fails there.
  RunResult r = run.child->Wait();
  EXPECT_TRUE(run.peer.ExpectNothing(30)) << run.peer.Report();
  EXPECT_EQ(r.exit_code, row.exitCode) << r.err;
  EXPECT_EQ(TimeMasked(r.out), row.out);
  // Compared in full, so a warning that the row doesn't name is a failure as well. ToolNameSjis
  // gives the banner its form of the tool's name.
  EXPECT_EQ(r.err, Banner(ToolNameSjis(row.tool)) + SpeedLine("19,200") + row.message);
  ExpectFiles(dir, row.after);
}

// GoogleTest accepts only letters, digits and underscores in a parameterized test's name and wants
// each name once, so the descriptions go through TestNameOf.
INSTANTIATE_TEST_SUITE_P(Backup, Scenario, testing::ValuesIn(Scenarios()),
                         [](const testing::TestParamInfo<Row>& row) { return TestNameOf(row.param.what); });

// A backup and a restore on zaurus-sim, one command each, run after run on the same
// handheld folder: every step's output and the files on both sides afterwards.
TEST(Backup, BackUpAndRestoreWithOneCommandEachAgainstTheSimulator) {
  TempDir handheld, pc;
  // Only the first two files can match "*.*". The hidden file and the one inside a folder with a
  // file-like name are there to be passed over by every backup, and to survive the erase.
  PutFiles(handheld, {{"MEMO.TXT", {"memo!", k250304_0506}},
                      {"DATA.DAT", {Pattern(600), k070809_1011}},
                      {".HIDDEN", {"h", {}}},
                      {"SUB.TXT/INNER.TXT", {"i", {}}}});
  Simulator sim;
  // The simulator and the tools run in the same time zone, so a minute that one writes in a
  // listing is the same moment for the other.
  ASSERT_TRUE(sim.StartWith({"--dir", handheld.path(), "--time-limit", "60"}, {{"TZ", "UTC"}}));
  const std::vector<std::pair<std::string, std::string>> utc = {{"TZ", "UTC"}};
  // The steps are one story and not separate cases: each starts from the files that the one before
  // left on both sides, so their order can't be changed.
  struct Step {
    const char* what;
    std::string tool;
    std::vector<std::string> args;
    // Run just before the tool, for a change made between two backups.
    std::function<void()> before;
    Bytes out;
    // Empty here and in handheldAfter means that this side is not checked after the step, not that
    // it must have no files.
    PcFiles pcAfter;
    PcFiles handheldAfter;
  };
  const PcFiles backedUp = {{"bk/z/DATA.DAT", {Pattern(600), k070809_1011}},
                            {"bk/z/MEMO.TXT", {"memo!", k250304_0506}}};
  // Expected again after each of the first two backups: fetching must leave the handheld's folder
  // as it was, times included.
  const PcFiles original = {{"MEMO.TXT", {"memo!", k250304_0506}},
                            {"DATA.DAT", {Pattern(600), k070809_1011}},
                            {".HIDDEN", {"h", {}}},
                            {"SUB.TXT/INNER.TXT", {"i", {}}}};
  const Bytes dataCounts = CountOf("     600", "600");
  const Step steps[] = {
      {"the first backup makes the folder and fetches every file with its date",
       "MuGet",
       {"-d", "bk/z", "-u", "*.*"},
       [] {},
       "\nS1:DATA.DAT" + kReceiving + dataCounts + "\nS1:MEMO.TXT" + kReceiving + CountOf("       5", "5") +
           "\n" + Summary("MuGet", 2, 0, 0, "605"),
       backedUp,
       original},
      {"the second backup of an unchanged handheld fetches nothing",
       "MuGet",
       {"-d", "bk/z", "-u", "*.*"},
       [] {},
       "\nS1:DATA.DAT" + kUpToDate + "\nS1:MEMO.TXT" + kUpToDate + "\n" + Summary("MuGet", 0, 2, 0),
       backedUp,
       original},
      {"a file changed on the handheld is the only one fetched",
       "MuGet",
       {"-d", "bk/z", "-u", "*.*"},
       [&] {
         // "memo?" has the same five bytes in size as "memo!", so the size can't give the change
         // away. The time moves by a full 60 seconds because a listing shows minutes only.
         PutFiles(handheld, {{"MEMO.TXT", {"memo?", k250304_0506 + 60}}});
       },
       "\nS1:DATA.DAT" + kUpToDate + "\nS1:MEMO.TXT" + kReceiving + CountOf("       5", "5") + "\n" +
           Summary("MuGet", 1, 1, 0, "5"),
       {{"bk/z/DATA.DAT", {Pattern(600), k070809_1011}}, {"bk/z/MEMO.TXT", {"memo?", k250304_0506 + 60}}},
       {}},
      {"erased on the handheld with one pattern",
       "MuErase",
       {"*.*"},
       [] {},
       "\nS1:DATA.DAT" + kErasing + "\nS1:MEMO.TXT" + kErasing + "\n" + Summary("MuErase", 2, 0, 0),
       {},
       {}},
      {"restored from the folder with one pattern",
       "MuPut",
       {"-d", "bk/z", "*"},
       [] {},
       "\nS1:DATA.DAT" + kSending + "     600/600" + "\nS1:MEMO.TXT" + kSending + "       5/5" + "\n" +
           Summary("MuPut", 2, 0, 0, "605"),
       {},
       {}},
  };
  for (const Step& step : steps) {
    // Adds the step's description to any failure below, including those inside ExpectFiles.
    SCOPED_TRACE(step.what);
    step.before();
    RunResult r = sim.Run(step.tool, step.args, pc.path(), 30000, utc);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(TimeMasked(r.out), step.out);
    if (!step.pcAfter.empty()) ExpectFiles(pc, step.pcAfter);
    if (!step.handheldAfter.empty()) ExpectFiles(handheld, step.handheldAfter);
  }
  // Back where it started, but for the times, which the handheld gives what it stores.
  PcFiles restored;
  // The erase and the restore were not followed by a check of the handheld, so its state is looked
  // at here, after both.
  CollectFiles(handheld.path(), "", &restored);
  EXPECT_EQ(restored["DATA.DAT"].content, Pattern(600));
  EXPECT_EQ(restored["MEMO.TXT"].content, "memo?");
  EXPECT_EQ(restored.count(".HIDDEN"), 1u);
  // The two restored files, .HIDDEN and SUB.TXT/INNER.TXT: the erase with "*.*" touched neither of
  // the last two.
  EXPECT_EQ(restored.size(), 4u);

  // The handheld dated the restored files on their arrival. A backup now fetches
  // each once, finds it as it is and leaves the backup's dates; the record then
  // tells the next backup that nothing changed; an edit on the PC is kept.
  const PcFiles backupDates = {{"bk/z/DATA.DAT", {Pattern(600), k070809_1011}},
                               {"bk/z/MEMO.TXT", {"memo?", k250304_0506 + 60}}};
  const std::vector<std::string> backup = {"-d", "bk/z", "-u", "*.*"};
  // Both files are fetched although their bytes are already on the PC, because the listed minute
  // is now that of the restore and nothing has been recorded yet. The 605 bytes are 600 + 5.
  RunResult r = sim.Run("MuGet", backup, pc.path(), 30000, utc);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(TimeMasked(r.out), "\nS1:DATA.DAT" + kReceiving + dataCounts + "\nS1:MEMO.TXT" + kReceiving +
                                   CountOf("       5", "5") + "\n" + Summary("MuGet", 2, 0, 0, "605"));
  PcFiles after;
  CollectFiles(pc.path(), "", &after);
  // The two backed-up files and the record, which appears now because the listed dates and the
  // dates kept on the PC differ.
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after["bk/z/.muget-fetched"].content.substr(0, 16), "MuGet fetched 1\n");
  // A heading and one line for each of the two files. Only the lines are counted, since they
  // contain the arrival times, which change from run to run. A line gives the listed size and
  // minute, then the PC file's size and time, then the name: "3 2025-03-04 05:06 3 1741061160
  // B.TXT" in the rows above stands for a PC file 3600 seconds older than the listing.
  EXPECT_EQ(std::count(after["bk/z/.muget-fetched"].content.begin(),
                       after["bk/z/.muget-fetched"].content.end(), '\n'),
            3);
  PcFiles withRecord = backupDates;
  // Taken as it was found, so that the check after the next backup requires the record to stay the
  // same byte for byte.
  withRecord["bk/z/.muget-fetched"] = {after["bk/z/.muget-fetched"].content, {}};
  ExpectFiles(pc, withRecord);

  // The PC files still have their old dates, so size and minute alone would have them fetched
  // again. That both are now up to date comes from the record.
  r = sim.Run("MuGet", backup, pc.path(), 30000, utc);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(TimeMasked(r.out),
            "\nS1:DATA.DAT" + kUpToDate + "\nS1:MEMO.TXT" + kUpToDate + "\n" + Summary("MuGet", 0, 2, 0));
  ExpectFiles(pc, withRecord);

  // Edited on the PC after the handheld's time for the file.
  const time_t edit = time(nullptr) + 60;
  // The edit lies 60 seconds ahead of the present, and so after the minute the handheld gave the
  // restored file a moment ago. With the present time itself, both could fall in the same minute
  // and the file would not count as newer.
  PutFiles(pc, {{"bk/z/MEMO.TXT", {"memo, edited on the PC", edit}}});
  r = sim.Run("MuGet", backup, pc.path(), 30000, utc);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Nothing fetched, one file up to date, none failed, zero bytes, and one kept because the PC's
  // is newer.
  EXPECT_EQ(TimeMasked(r.out), "\nS1:DATA.DAT" + kUpToDate + "\nS1:MEMO.TXT" + kNewerOnPc + "\n" +
                                   Summary("MuGet", 0, 1, 0, "0", 1));
  PcFiles edited = withRecord;
  edited["bk/z/MEMO.TXT"] = {"memo, edited on the PC", edit};
  // Overwrites the entries from the earlier collection; the names are the same three, so none is
  // left over.
  CollectFiles(pc.path(), "", &after);
  // The record no longer holds the edited file, whose date is not the one it noted.
  edited["bk/z/.muget-fetched"] = {after["bk/z/.muget-fetched"].content, {}};
  // The heading and the line for DATA.DAT.
  EXPECT_EQ(std::count(edited["bk/z/.muget-fetched"].content.begin(),
                       edited["bk/z/.muget-fetched"].content.end(), '\n'),
            2);
  // The edited file must keep both its new text and its time, and DATA.DAT its date from the first
  // backup.
  ExpectFiles(pc, edited);
}

}  // namespace
