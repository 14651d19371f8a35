// A fetch whose reply came damaged but whole up to its EOT is fetched again from
// its opening command, up to three tries: MuGet's file and MuList's listing come
// only from an undamaged reply, each new try is noted on the console and in the
// wire trace, and the handheld sees nothing but the exchanges it always sees.
#include <optional>

#include <gtest/gtest.h>

#include "e2e.h"

namespace {

using namespace e2e;
using testsupport::ScriptedPeer;

Bytes TryNote(char n) {
  return Cp932(" ZAURUS からの受信データが壊れています。もう一度受信します (") + Bytes(1, n) +
         Cp932("回目)\n");
}
const Bytes kDamaged = Cp932("\n ZAURUS からの受信データが壊れています (チェックサム不一致)\n");
const Bytes kMemoLine = Cp932("\nS1:MEMO.TXT\t受信中...");

struct Row {
  const char* what;
  const char* tool;
  int damagedTries;     // replies to the request that come damaged, one per try
  bool openingDamaged;  // the damage is in the reply to the opening command instead
  Bytes out, err;       // standard error behind the speed line
  int exitCode;
};

std::ostream& operator<<(std::ostream& os, const Row& row) { return os << row.tool << ": " << row.what; }

// A reply of two blocks, "DOKMEMO" and "DOK     TXT\r\n"; the second's checksum is
// wrong when damaged. It is complete either way.
void ServeReply(ScriptedPeer& peer, bool damaged) {
  Bytes second = Block(2, "DOK     TXT\r\n");
  if (damaged) second[second.size() - 1] ^= 0x40;
  peer.Send(Block(1, "DOKMEMO"));
  EXPECT_TRUE(peer.Expect(Hex("06"))) << peer.Report();
  peer.Send(second);
  EXPECT_TRUE(peer.Expect(Hex("06"))) << "a damaged block is acknowledged too\n" << peer.Report();
  peer.Send(Hex("04"));
  EXPECT_TRUE(peer.Expect(Hex("06"))) << peer.Report();
  peer.Send(Hex("00"));
}

const Bytes kGetDone = kMemoLine + "      14\n";

const Row kRows[] = {
    {"damaged once", "MuGet", 1, false, kMemoLine + "\n" + kGetDone, TryNote('2'), 0},
    {"damaged twice", "MuGet", 2, false, kMemoLine + "\n" + kMemoLine + "\n" + kGetDone,
     TryNote('2') + TryNote('3'), 0},
    {"damaged three times", "MuGet", 3, false, kMemoLine + "\n" + kMemoLine + "\n" + kMemoLine + "\n",
     TryNote('2') + TryNote('3') + kDamaged, 1},
    {"the reply to CFU damaged once", "MuGet", 1, true, kGetDone, TryNote('2'), 0},
    {"damaged once", "MuList", 1, false, "MEMO     TXT\r\n", TryNote('2'), 0},
    {"damaged three times", "MuList", 3, false, "", TryNote('2') + TryNote('3') + kDamaged, 1},
    {"the reply to CFF damaged twice", "MuList", 2, true, "MEMO     TXT\r\n", TryNote('2') + TryNote('3'), 0},
};

class Refetch : public testing::TestWithParam<Row> {};

TEST_P(Refetch, OnlyAnUndamagedReplyIsUsed) {
  const Row& row = GetParam();
  bool get = std::string(row.tool) == "MuGet";
  const Bytes opening = get ? kCfuBlock : kCffBlock;
  const Bytes request = get ? kRfuMemoBlock : Block(1, Bytes("RFFS1:MEMO.TXT") + '\0');
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("MEMO.TXT"), "old"));
  ASSERT_TRUE(WriteFile(dir.File("DIR.LST"), "old listing"));
  const std::string trace = dir.File("trace.txt");
  ToolRun run;
  std::vector<std::string> args = {"-y", "memo.txt"};
  if (!get) args.push_back("-fDIR.LST");
  ASSERT_TRUE(run.Start(row.tool, args, {{"MU_TRACE", trace}}, dir.path()));
  for (int tryNumber = 1; tryNumber <= 3; ++tryNumber) {
    bool damaged = tryNumber <= row.damagedTries;
    EXPECT_TRUE(run.peer.AcceptMessage({opening})) << "try " << tryNumber << "\n" << run.peer.Report();
    if (row.openingDamaged) {
      // The opening's reply carries no payload here: its one block is damaged.
      Bytes dok = Block(1, "DOK");
      if (damaged) dok[dok.size() - 1] ^= 0x40;
      run.peer.Send(dok);
      EXPECT_TRUE(run.peer.Expect(Hex("06"))) << run.peer.Report();
      run.peer.Send(Hex("04"));
      EXPECT_TRUE(run.peer.Expect(Hex("06"))) << run.peer.Report();
      run.peer.Send(Hex("00"));
      if (damaged) continue;
      EXPECT_TRUE(run.peer.AcceptMessage({request})) << run.peer.Report();
      ServeReply(run.peer, false);
      break;
    }
    EXPECT_TRUE(run.peer.ServeReply({"DOK"})) << run.peer.Report();
    EXPECT_TRUE(run.peer.AcceptMessage({request})) << run.peer.Report();
    ServeReply(run.peer, damaged);
    if (!damaged) break;
  }
  RunResult r = run.child->Wait();
  EXPECT_TRUE(run.peer.ExpectNothing(30)) << "no fourth try";
  EXPECT_EQ(r.exit_code, row.exitCode);
  EXPECT_EQ(r.out, row.out) << testsupport::ToHex(r.out);
  EXPECT_EQ(r.err, Banner(ToolNameSjis(row.tool)) + SpeedLine("19,200") + row.err)
      << testsupport::ToHex(r.err);
  bool done = row.exitCode == 0;
  EXPECT_EQ(ReadFile(dir.File("MEMO.TXT")), get && done ? "MEMO     TXT\r\n" : "old");
  EXPECT_EQ(ReadFile(dir.File("DIR.LST")), !get && done ? "MEMO     TXT\r\n" : "old listing");
  EXPECT_EQ(DirectoryEntries(dir.path()), (std::vector<std::string>{"DIR.LST", "MEMO.TXT", "trace.txt"}));
  std::optional<Bytes> lines = ReadFile(trace);
  ASSERT_TRUE(lines.has_value());
  EXPECT_EQ(lines->find("fetched again from the opening command: try 2 of 3") != std::string::npos,
            row.damagedTries >= 1)
      << *lines;
  EXPECT_EQ(lines->find("try 3 of 3") != std::string::npos, row.damagedTries >= 2) << *lines;
}

INSTANTIATE_TEST_SUITE_P(Rows, Refetch, testing::ValuesIn(kRows));

}  // namespace
