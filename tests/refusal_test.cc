// Refusals end to end, in every tool at every point where the handheld can refuse a
// name: the name is named on standard error, a name's line on standard output is
// ended first, the run goes on with the next name, LinkEnd (-e) follows the last,
// and the run ends with exit code 1. PC files stay as they were.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "e2e.h"

namespace {

using namespace e2e;
using testsupport::ScriptedPeer;

// "\t送信中...", "\t受信中...", "\t削除中..."
const Bytes kSending = "\t" + Hex("91 97 90 4D 92 86") + "...";
const Bytes kReceiving = "\t" + Hex("8E F3 90 4D 92 86") + "...";
const Bytes kErasing = "\t" + Hex("8d ed 8f 9c 92 86") + "...";
const Bytes kPutCounts = "       1/1";

// The messages, for a name and the reply code they name.
// " ZAURUS がファイル ｢" name "｣ を受け取りませんでした (" code ")\n"
Bytes PutRefused(const Bytes& name, const Bytes& code) {
  return Hex("20 5a 41 55 52 55 53 20 82 aa 83 74 83 40 83 43 83 8b 20 a2") + name +
         Hex("a3 20 82 f0 8e f3 82 af 8e e6 82 e8 82 dc 82 b9 82 f1 82 c5 82 b5 82 bd 20 28") + code + ")\n";
}
// " ZAURUS のファイル ｢" name "｣ を受信できません (ファイルがないか、拒否されました: " code ")\n"
Bytes GetRefused(const Bytes& name, const Bytes& code) {
  return Hex("20 5a 41 55 52 55 53 20 82 cc 83 74 83 40 83 43 83 8b 20 a2") + name +
         Hex("a3 20 82 f0 8e f3 90 4d 82 c5 82 ab 82 dc 82 b9 82 f1 20 28 83 74 83 40 83 43 83 8b 82 aa 82 "
             "c8 82 a2"
             "82 a9 81 41 8b 91 94 db 82 b3 82 ea 82 dc 82 b5 82 bd 3a 20") +
         code + ")\n";
}
// " ZAURUS のファイル ｢" name "｣ を削除できません (ファイルがないか、拒否されました: " code ")\n"
Bytes EraseRefused(const Bytes& name, const Bytes& code) {
  return Hex("20 5a 41 55 52 55 53 20 82 cc 83 74 83 40 83 43 83 8b 20 a2") + name +
         Hex("a3 20 82 f0 8d ed 8f 9c 82 c5 82 ab 82 dc 82 b9 82 f1 20 28 83 74 83 40 83 43 83 8b 82 aa 82 "
             "c8 82 a2"
             "82 a9 81 41 8b 91 94 db 82 b3 82 ea 82 dc 82 b5 82 bd 3a 20") +
         code + ")\n";
}
// " ZAURUS が ｢" name "｣ の一覧を送りませんでした (該当するファイルがないか、拒否されました: " code ")\n"
Bytes ListRefused(const Bytes& name, const Bytes& code) {
  return Hex("20 5a 41 55 52 55 53 20 82 aa 20 a2") + name +
         Hex("a3 20 82 cc 88 ea 97 97 82 f0 91 97 82 e8 82 dc 82 b9 82 f1 82 c5 82 b5 82 bd 20 28 8a 59 93 "
             "96 82 b7"
             "82 e9 83 74 83 40 83 43 83 8b 82 aa 82 c8 82 a2 82 a9 81 41 8b 91 94 db 82 b3 82 ea 82 dc 82 "
             "b5 82 bd"
             "3a 20") +
         code + ")\n";
}

// The request of a tool for a name, with its NUL, as block 1.
Bytes Request(const char* code, const Bytes& slot) { return Block(1, code + slot + '\0'); }

// What each tool's commands are, and a name of it that the handheld takes.
struct Tool {
  const char* name;
  Bytes opening;
  const char* request;
};
Tool Of(const std::string& tool) {
  if (tool == "MuPut") return {"MuPut", kCfdBlock, "RFD"};
  if (tool == "MuGet") return {"MuGet", kCfuBlock, "RFU"};
  if (tool == "MuErase") return {"MuErase", kCfcBlock, "RFC"};
  return {"MuList", kCffBlock, "RFF"};
}

// The handheld takes slot: for MuPut the PC file's one byte, for MuGet it sends "m",
// for MuList a listing line.
void ServeDone(ScriptedPeer& peer, const Tool& tool, const Bytes& slot, const Bytes& pcByte) {
  EXPECT_TRUE(ServeOpening(peer, tool.opening)) << peer.Report();
  std::vector<Bytes> message = {Request(tool.request, slot)};
  if (std::string(tool.name) == "MuPut") {
    message.push_back(Block(2, "RFD" + pcByte));
    message.push_back(Hex("01 03 FC 03 00 52 46 44 DC 00"));  // "RFD" alone, block 3
  }
  EXPECT_TRUE(peer.AcceptMessage(message)) << peer.Report();
  Bytes payload = std::string(tool.name) == "MuGet"    ? "m"
                  : std::string(tool.name) == "MuList" ? "MEMO     TXT\r\n"
                                                       : "";
  EXPECT_TRUE(peer.ServeReply({"DOK" + payload})) << peer.Report();
}

// The handheld refuses slot at its opening command with this reply, or, with an
// empty one, accepts it and refuses the request with that reply.
void ServeRefused(ScriptedPeer& peer, const Tool& tool, const Bytes& slot, const Bytes& pcByte,
                  const std::vector<Bytes>& openingReply, const std::vector<Bytes>& requestReply) {
  EXPECT_TRUE(peer.AcceptMessage({tool.opening})) << peer.Report();
  if (!openingReply.empty()) {
    EXPECT_TRUE(peer.ServeReply(openingReply)) << peer.Report();
    return;
  }
  EXPECT_TRUE(peer.ServeReply({"DOK"})) << peer.Report();
  std::vector<Bytes> message = {Request(tool.request, slot)};
  if (std::string(tool.name) == "MuPut") {
    message.push_back(Block(2, "RFD" + pcByte));
    message.push_back(Hex("01 03 FC 03 00 52 46 44 DC 00"));
  }
  EXPECT_TRUE(peer.AcceptMessage(message)) << peer.Report();
  EXPECT_TRUE(peer.ServeReply(requestReply)) << peer.Report();
}

struct Row {
  const char* what;
  const char* tool;
  bool refusedFirst;                // NOPE.TXT before MEMO.TXT, or after it
  std::vector<Bytes> openingReply;  // empty: the opening is taken
  std::vector<Bytes> requestReply;
  Bytes out;      // standard output, up to MuPut's, MuGet's and MuErase's closing line
  Bytes message;  // standard error behind the speed line
};

std::ostream& operator<<(std::ostream& os, const Row& row) { return os << row.tool << ": " << row.what; }

const Bytes kPutMemo = "\nS1:MEMO.TXT" + kSending + kPutCounts;
const Bytes kGetMemo = "\nS1:MEMO.TXT" + kReceiving + "       1";
const Bytes kEraseMemo = "\nS1:MEMO.TXT" + kErasing;
const Bytes kListMemo = "MEMO     TXT\r\n";

const Row kRows[] = {
    {"CFD refused", "MuPut", true, {"DNG"}, {}, kPutMemo, PutRefused("S1:NOPE.TXT", "DNG")},
    {"the data refused",
     "MuPut",
     true,
     {},
     {"DNG"},
     "\nS1:NOPE.TXT" + kSending + kPutCounts + "\n" + kPutMemo,
     PutRefused("S1:NOPE.TXT", "DNG")},
    {"the data answered by EOT alone",
     "MuPut",
     true,
     {},
     {},
     "\nS1:NOPE.TXT" + kSending + kPutCounts + "\n" + kPutMemo,
     PutRefused("S1:NOPE.TXT", "---")},
    {"CFD refused after a name sent",
     "MuPut",
     false,
     {"DNG"},
     {},
     kPutMemo + "\n",
     PutRefused("S1:NOPE.TXT", "DNG")},
    {"CFU refused", "MuGet", true, {"DNG"}, {}, kGetMemo, GetRefused("S1:NOPE.TXT", "DNG")},
    {"CFU refused with words",
     "MuGet",
     true,
     {"ERRwrite-protected"},
     {},
     kGetMemo,
     GetRefused("S1:NOPE.TXT", "ERR")},
    {"RFU refused",
     "MuGet",
     true,
     {},
     {"DNG"},
     "\nS1:NOPE.TXT" + kReceiving + "       0\n" + kGetMemo,
     GetRefused("S1:NOPE.TXT", "DNG")},
    {"RFU cut short, ending with DNG",
     "MuGet",
     true,
     {},
     {"DOKab", "DNG"},
     "\nS1:NOPE.TXT" + kReceiving + "       2\n" + kGetMemo,
     GetRefused("S1:NOPE.TXT", "DNG")},
    {"CFU refused after a name fetched",
     "MuGet",
     false,
     {"DNG"},
     {},
     kGetMemo + "\n",
     GetRefused("S1:NOPE.TXT", "DNG")},
    {"CFC refused", "MuErase", true, {"DNG"}, {}, kEraseMemo, EraseRefused("S1:NOPE.TXT", "DNG")},
    {"RFC refused",
     "MuErase",
     true,
     {},
     {"DNG"},
     "\nS1:NOPE.TXT" + kErasing + "\n" + kEraseMemo,
     EraseRefused("S1:NOPE.TXT", "DNG")},
    {"RFC refused after a name erased",
     "MuErase",
     false,
     {},
     {"DNG"},
     kEraseMemo + "\nS1:NOPE.TXT" + kErasing + "\n",
     EraseRefused("S1:NOPE.TXT", "DNG")},
    {"CFF refused with words",
     "MuList",
     true,
     {"DNGno"},
     {},
     "no" + kListMemo,
     ListRefused("S1:NOPE.TXT", "DNG")},
    {"RFF refused with words",
     "MuList",
     true,
     {},
     {"DNGnone"},
     "none" + kListMemo,
     ListRefused("S1:NOPE.TXT", "DNG")},
    {"RFF refused after a listing",
     "MuList",
     false,
     {},
     {"DNG"},
     kListMemo,
     ListRefused("S1:NOPE.TXT", "DNG")},
};

class Refusal : public testing::TestWithParam<Row> {};

TEST_P(Refusal, IsNamedTheRunGoesOnAndEndsWithExit1AfterLinkEnd) {
  const Row& row = GetParam();
  Tool tool = Of(row.tool);
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("NOPE.TXT"), "n"));
  ASSERT_TRUE(WriteFile(dir.File("MEMO.TXT"), "m"));
  ASSERT_TRUE(WriteFile(dir.File("DIR.LST"), "an earlier listing\r\n"));
  std::vector<std::string> args = {"-y", "-e"};
  if (std::string(row.tool) == "MuList") args.push_back("-fDIR.LST");
  std::vector<std::string> names = {"nope.txt", "memo.txt"};
  if (!row.refusedFirst) std::swap(names[0], names[1]);
  args.insert(args.end(), names.begin(), names.end());
  ToolRun run;
  ASSERT_TRUE(run.Start(row.tool, args, {}, dir.path()));
  if (row.refusedFirst) {
    ServeRefused(run.peer, tool, "S1:NOPE.TXT", "n", row.openingReply, row.requestReply);
    ServeDone(run.peer, tool, "S1:MEMO.TXT", "m");
  } else {
    ServeDone(run.peer, tool, "S1:MEMO.TXT", "m");
    ServeRefused(run.peer, tool, "S1:NOPE.TXT", "n", row.openingReply, row.requestReply);
  }
  EXPECT_TRUE(ServeOpening(run.peer, kCleBlock)) << "LinkEnd after the last name\n" << run.peer.Report();
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 1);
  // The two names' closing line: one done (MEMO.TXT, one byte), one refused.
  Bytes out = row.out;
  if (std::string(row.tool) != "MuList") {
    if (out.back() != '\n') out += "\n";
    out += Summary(row.tool, 1, 0, 1, "1");
  }
  EXPECT_EQ(std::string(row.tool) != "MuList" ? TimeMasked(r.out) : r.out, out) << testsupport::ToHex(r.out);
  EXPECT_EQ(r.err, Banner(ToolNameSjis(row.tool)) + SpeedLine("19,200") + row.message)
      << testsupport::ToHex(r.err);
  EXPECT_TRUE(run.peer.ExpectNothing(30));
  // Nothing on the PC changed but what was done: MuGet's MEMO.TXT, fetched.
  EXPECT_EQ(ReadFile(dir.File("NOPE.TXT")), "n");
  EXPECT_EQ(ReadFile(dir.File("MEMO.TXT")), "m");
  EXPECT_EQ(ReadFile(dir.File("DIR.LST")), "an earlier listing\r\n") << "the saved listing is kept";
  EXPECT_EQ(DirectoryEntries(dir.path()), (std::vector<std::string>{"DIR.LST", "MEMO.TXT", "NOPE.TXT"}));
}

INSTANTIATE_TEST_SUITE_P(Rows, Refusal, testing::ValuesIn(kRows));

TEST(Refusal, OnATerminalEachNameKeepsALineOfItsOwn) {
  TempDir dir;
  ToolRun run;
  // Both streams on the terminal, as for a user at it.
  run.prepare = [](testsupport::ChildProcess& child) {
    child.SetOutputToTerminal(true);
    child.SetErrorToPipe(false);
  };
  ASSERT_TRUE(run.Start("MuErase", {"-y", "nope.txt", "memo.txt"}, {}, dir.path(),
                        testsupport::StdinMode::kTerminal));
  ServeRefused(run.peer, Of("MuErase"), "S1:NOPE.TXT", "", {}, {"DNG"});
  ServeDone(run.peer, Of("MuErase"), "S1:MEMO.TXT", "");
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 1);
  // The run's last line is ended too, as on every terminal.
  EXPECT_EQ(TimeMasked(r.terminal),
            OnTerminal(Banner(kMuErase) + SpeedLine("19,200") + "\nS1:NOPE.TXT" + kErasing + "\n" +
                       EraseRefused("S1:NOPE.TXT", "DNG") + kEraseMemo + "\n" + Summary("MuErase", 1, 0, 1)))
      << testsupport::ToHex(r.terminal);
}

// CP932 has two codes for ≒ (87 90 and 81 E0): in a UTF-8 locale both names give
// the PC file ≒.TXT. The list file holds the handheld's Shift-JIS bytes. The same
// name again is fetched again, as always. A name that -u finds up to date holds the
// PC file for this run as one fetched does, so the other name is not fetched over it.
// MuGet's closing line in UTF-8, its time as "T": "<n> ファイルを受信", "、<n>
// ファイルは最新のため省略" where there are any, "、<n> ファイルは受け付けられず",
// "：<bytes> バイト、T 秒\n".
Bytes Utf8Summary(int done, int upToDate, int refused, const Bytes& bytes) {
  const Bytes file = Hex("e3 83 95 e3 82 a1 e3 82 a4 e3 83 ab");
  Bytes line = std::to_string(done) + " " + file + Hex("e3 82 92 e5 8f 97 e4 bf a1");
  if (upToDate > 0) {
    line += Hex("e3 80 81") + std::to_string(upToDate) + " " + file +
            Hex("e3 81 af e6 9c 80 e6 96 b0 e3 81 ae e3 81 9f e3 82 81 e7 9c 81 e7 95 a5");
  }
  line += Hex("e3 80 81") + std::to_string(refused) + " " + file +
          Hex("e3 81 af e5 8f 97 e3 81 91 e4 bb 98 e3 81 91 e3 82 89 e3 82 8c e3 81 9a");
  return line + Hex("ef bc 9a") + bytes + " " + Hex("e3 83 90 e3 82 a4 e3 83 88 e3 80 81") + "T " +
         Hex("e7 a7 92") + "\n";
}

TEST(Refusal, ASecondHandheldNameForAPcFileThisRunWroteIsRefused) {
  const Bytes first = "S1:" + Hex("87 90") + ".TXT";
  const Bytes pcName = Hex("e2 89 92") + ".TXT";  // ≒.TXT in UTF-8
  // In UTF-8: "\nS1:≒.TXT\t受信中..." and its count; "\tup to date" instead.
  const Bytes line = "\nS1:" + pcName + Hex("09 e5 8f 97 e4 bf a1 e4 b8 ad 2e 2e 2e") + "       5";
  const Bytes upToDate = "\nS1:" + pcName +
                         Hex("09 e6 9c 80 e6 96 b0 e3 81 ae e3 81 9f e3 82 81 e7 9c 81 e7 95 a5");
  constexpr time_t k250304_0506 = 1741064760;  // 25-03-04 05:06 UTC
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Bytes listFile;
    bool pcFileBefore;           // ≒.TXT holds "first" with the first line's date
    std::vector<Bytes> fetched;  // the data of each fetch of the first name, in order
    Bytes out;
    Bytes content;  // ≒.TXT afterwards
  } cases[] = {
      {"both fetched",
       {"-y", "-fGET.LST"},
       Hex("87 90") + " TXT\r\n" + Hex("81 e0") + " TXT\r\n" + Hex("87 90") + " TXT\r\n",
       false,
       {"first", "again"},
       line + "\n" + line + "\n" + Utf8Summary(2, 0, 1, "10"),
       "again"},
      {"the first up to date",
       {"-y", "-u", "-fGET.LST"},
       Hex("87 90") + " TXT  5 25-03-04  05:06\r\n" + Hex("81 e0") + " TXT  5 25-03-04  05:07\r\n",
       true,
       {},
       upToDate + "\n" + Utf8Summary(0, 1, 1, "0"),
       "first"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("GET.LST"), row.listFile));
    if (row.pcFileBefore) {
      ASSERT_TRUE(WriteFile(dir.File(pcName), "first"));
      timespec times[2] = {{k250304_0506, 0}, {k250304_0506, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, dir.File(pcName).c_str(), times, 0), 0);
    }
    ToolRun run;
    ASSERT_TRUE(run.Start("MuGet", row.args, {{"LC_ALL", "C.UTF-8"}, {"TZ", "UTC"}}, dir.path()));
    for (const Bytes& data : row.fetched) {
      EXPECT_TRUE(ServeFetch(run.peer, first, data)) << "no CFU for the second name\n" << run.peer.Report();
    }
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(run.peer.ExpectNothing(30)) << run.peer.Report();
    EXPECT_EQ(ReadFile(dir.File(pcName)), row.content);
    EXPECT_EQ(DirectoryEntries(dir.path()), (std::vector<std::string>{"GET.LST", pcName}));
    EXPECT_EQ(TimeMasked(r.out), row.out) << testsupport::ToHex(r.out);
    // " ZAURUS のファイル ｢S1:≒.TXT｣ は ｢S1:≒.TXT｣ と同じ PC のファイル ｢≒.TXT｣ になるので受信しません\n"
    const Bytes message =
        Hex("20 5a 41 55 52 55 53 20 e3 81 ae e3 83 95 e3 82 a1 e3 82 a4 e3 83 ab 20 ef bd a2") +
        "S1:" + pcName + Hex("ef bd a3 20 e3 81 af 20 ef bd a2") + "S1:" + pcName +
        Hex("ef bd a3 20 e3 81 a8 e5 90 8c e3 81 98 20 50 43 20 e3 81 ae e3 83 95 e3 82 a1 e3 82 a4"
            "e3 83 ab 20 ef bd a2") +
        pcName +
        Hex("ef bd a3 20 e3 81 ab e3 81 aa e3 82 8b e3 81 ae e3 81 a7 e5 8f 97 e4 bf a1 e3 81 97 e3"
            "81 be e3 81 9b e3 82 93 0a");
    ASSERT_GT(r.err.size(), message.size());
    EXPECT_EQ(r.err.substr(r.err.size() - message.size()), message) << testsupport::ToHex(r.err);
  }
}

}  // namespace
