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

const Bytes kSending = Cp932("\t送信中...");
const Bytes kReceiving = Cp932("\t受信中...");
const Bytes kErasing = Cp932("\t削除中...");
const Bytes kPutCounts = "       1/1";

// The messages, for a name and the reply code they name.
Bytes PutRefused(const Bytes& name, const Bytes& code) {
  return Cp932(" ZAURUS がファイル ｢") + name + Cp932("｣ を受け取りませんでした (") + code + ")\n";
}
Bytes GetRefused(const Bytes& name, const Bytes& code) {
  return Cp932(" ZAURUS のファイル ｢") + name +
         Cp932("｣ を受信できません (ファイルがないか、拒否されました: ") + code + ")\n";
}
Bytes EraseRefused(const Bytes& name, const Bytes& code) {
  return Cp932(" ZAURUS のファイル ｢") + name +
         Cp932("｣ を削除できません (ファイルがないか、拒否されました: ") + code + ")\n";
}
Bytes ListRefused(const Bytes& name, const Bytes& code) {
  return Cp932(" ZAURUS が ｢") + name +
         Cp932("｣ の一覧を送りませんでした (該当するファイルがないか、拒否されました: ") + code + ")\n";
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
TEST(Refusal, ASecondHandheldNameForAPcFileThisRunWroteIsRefused) {
  const Bytes first = "S1:" + Hex("87 90") + ".TXT";
  const Bytes pcName = "≒.TXT";  // ≒.TXT in UTF-8
  // In UTF-8: "\nS1:≒.TXT\t受信中..." and its count; "\tup to date" instead.
  const Bytes line = "\nS1:" + pcName + "\t受信中...       5";
  const Bytes upToDate = "\nS1:" + pcName + "\t最新のため省略";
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
       Hex("87 90") + Cp932(" TXT\r\n≒ TXT\r\n") + Hex("87 90") + " TXT\r\n",
       false,
       {"first", "again"},
       line + "\n" + line + "\n" + Utf8Summary("MuGet", 2, 0, 1, "10"),
       "again"},
      {"the first up to date",
       {"-y", "-u", "-fGET.LST"},
       Hex("87 90") + Cp932(" TXT  5 25-03-04  05:06\r\n≒ TXT  5 25-03-04  05:07\r\n"),
       true,
       {},
       upToDate + "\n" + Utf8Summary("MuGet", 0, 1, 1, "0"),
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
    // The names print alike, their bytes do not.
    const Bytes message = " ZAURUS のファイル ｢S1:" + pcName +
                          "｣ (53 31 3A 81 E0 2E 54 58 54) は ｢S1:" + pcName +
                          "｣ (53 31 3A 87 90 2E 54 58 54) と同じ PC のファイル ｢" + pcName +
                          "｣ になるので受信しません\n";
    ASSERT_GT(r.err.size(), message.size());
    EXPECT_EQ(r.err.substr(r.err.size() - message.size()), message) << testsupport::ToHex(r.err);
  }
}

}  // namespace
