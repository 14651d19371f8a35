// MuPut end to end against a scripted handheld.
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e.h"

namespace {

using namespace e2e;
using testsupport::kAck;
using testsupport::kEnq;
using testsupport::kEot;

// "RFD" S1:MEMO.TXT NUL as block 1
const Bytes kMemoRequest = Hex("01 01 FE 0F 00 52 46 44 53 31 3A 4D 45 4D 4F 2E 54 58 54 00 F6 03");
// "\nS1:MEMO.TXT\t送信中..."
const Bytes kMemoLine = "\nS1:MEMO.TXT\t" + Hex("91 97 90 4D 92 86") + "...";

// "RFD" alone: the end of the data, as block n.
Bytes EndBlock(uint8_t n) {
  return Hex("01") + static_cast<char>(n) + static_cast<char>(255 - n) + Hex("03 00 52 46 44 DC 00");
}

// The data blocks of a file: "RFD" and 247 bytes each, numbered from 2.
std::vector<Bytes> DataBlocks(const Bytes& file) {
  std::vector<Bytes> blocks;
  uint8_t n = 2;
  for (size_t at = 0; at < file.size(); at += 247) blocks.push_back(Block(n++, "RFD" + file.substr(at, 247)));
  blocks.push_back(EndBlock(n));
  return blocks;
}

TEST(MuPut, SendsTheFileInBlocksOf247WithTheRunningCount) {
  struct Case {
    size_t size;
    Bytes counts;
  } cases[] = {
      {0, "       0/0       \x1b[17D"},
      {247, "     247/247     \x1b[17D     247/247     \x1b[17D"},
      {600, "     247/600     \x1b[17D     494/600     \x1b[17D     600/600     \x1b[17D"
            "     600/600     \x1b[17D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    TempDir dir;
    Bytes file = Pattern(c.size, 7);
    ASSERT_TRUE(WriteFile(dir.File("MEMO.TXT"), file));
    ToolRun run;
    ASSERT_TRUE(run.Start("MuPut", {"-y", "memo.txt"}, {}, dir.path()));
    ASSERT_TRUE(ServeOpening(run.peer, kCfdBlock)) << run.peer.Report();
    std::vector<Bytes> message = {kMemoRequest};
    for (const Bytes& b : DataBlocks(file)) message.push_back(b);
    EXPECT_TRUE(run.peer.AcceptMessage(message)) << run.peer.Report();
    EXPECT_TRUE(run.peer.ServeReply({"DOK"})) << run.peer.Report();
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kMemoLine + c.counts);
    EXPECT_EQ(r.err, Banner(kMuPut) + SpeedLine("19,200"));
  }
}

TEST(MuPut, BlockNumbersWrapFrom255To0) {
  struct Case {
    size_t size;
    Bytes lastTwo;
  } cases[] = {
      {62738, Block(255, "RFD" + Pattern(247, 62738 - 247)) + EndBlock(0)},
      {62739, Block(0, "RFD" + Pattern(1, 62738)) + EndBlock(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    TempDir dir;
    Bytes file = Pattern(c.size);
    ASSERT_TRUE(WriteFile(dir.File("BIG.DAT"), file));
    ToolRun run;
    ASSERT_TRUE(run.Start("MuPut", {"-y", "BIG.DAT"}, {}, dir.path()));
    ASSERT_TRUE(ServeOpening(run.peer, kCfdBlock)) << run.peer.Report();
    std::vector<Bytes> message = {Block(1, Bytes("RFDS1:BIG.DAT") + '\0')};
    for (const Bytes& b : DataBlocks(file)) message.push_back(b);
    ASSERT_EQ(message[message.size() - 2] + message.back(), c.lastTwo);
    EXPECT_TRUE(run.peer.AcceptMessage(message)) << run.peer.Report();
    EXPECT_TRUE(run.peer.ServeReply({"DOK"})) << run.peer.Report();
    EXPECT_EQ(run.child->Wait().exit_code, 0);
  }
}

TEST(MuPut, SizesPast4GiBShowWhole) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("HUGE.DAT"), ""));
  ASSERT_EQ(truncate(dir.File("HUGE.DAT").c_str(), 5000000000LL), 0);  // sparse
  ToolRun run;
  ASSERT_TRUE(run.Start("MuPut", {"-y", "HUGE.DAT"}, {}, dir.path()));
  ASSERT_TRUE(ServeOpening(run.peer, kCfdBlock)) << run.peer.Report();
  EXPECT_TRUE(run.peer.Expect(Block(1, Bytes("RFDS1:HUGE.DAT") + '\0'))) << run.peer.Report();
  run.peer.Send(Hex("06"));
  EXPECT_TRUE(run.peer.Expect(Block(2, "RFD" + Bytes(247, '\0')))) << run.peer.Report();
  run.peer.Hangup();
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 1);
  // The cursor still goes back 17 columns, however wide the numbers are.
  EXPECT_EQ(r.out, "\nS1:HUGE.DAT\t" + Hex("91 97 90 4D 92 86") + "...     247/5000000000\x1b[17D");
}

TEST(MuPut, AnotherDriveReadsThePcFileWithoutIt) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("X.DAT"), "xy"));
  ToolRun run;
  ASSERT_TRUE(run.Start("MuPut", {"-y", "a:x.dat"}, {}, dir.path()));
  ASSERT_TRUE(ServeOpening(run.peer, kCfdBlock)) << run.peer.Report();
  // "RFD" A:X.DAT NUL, then "RFD" "xy", then "RFD" alone
  EXPECT_TRUE(run.peer.AcceptMessage({Hex("01 01 FE 0B 00 52 46 44 41 3A 58 2E 44 41 54 00 B6 02"),
                                      Hex("01 02 FD 05 00 52 46 44 78 79 CD 01"), EndBlock(3)}))
      << run.peer.Report();
  EXPECT_TRUE(run.peer.ServeReply({"DOK"})) << run.peer.Report();
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.substr(0, 9), "\nA:X.DAT\t");
}

TEST(MuPut, ARefusedNameIsSkippedSilently) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("A.TXT"), "a"));
  ASSERT_TRUE(WriteFile(dir.File("MEMO.TXT"), ""));
  ToolRun run;
  ASSERT_TRUE(run.Start("MuPut", {"-y", "A.TXT", "MEMO.TXT"}, {}, dir.path()));
  ASSERT_TRUE(ServeOpening(run.peer, kCfdBlock, "DNG")) << run.peer.Report();
  ASSERT_TRUE(ServeOpening(run.peer, kCfdBlock)) << run.peer.Report();
  EXPECT_TRUE(run.peer.AcceptMessage({kMemoRequest, EndBlock(2)})) << run.peer.Report();
  EXPECT_TRUE(run.peer.ServeReply({"DOK"}));
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kMemoLine + "       0/0       \x1b[17D");
}

TEST(MuPut, AHandheldThatRefusesTheDataEndsTheRun) {
  // A reply without any block (EOT alone) carries no acceptance either.
  const std::vector<Bytes> replies[] = {{"DNG"}, {}};
  for (const std::vector<Bytes>& reply : replies) {
    SCOPED_TRACE(reply.empty() ? "EOT alone" : "DNG");
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("MEMO.TXT"), "m"));
    ToolRun run;
    ASSERT_TRUE(run.Start("MuPut", {"-y", "-e", "memo.txt", "memo.txt"}, {}, dir.path()));
    ASSERT_TRUE(ServeOpening(run.peer, kCfdBlock)) << run.peer.Report();
    EXPECT_TRUE(run.peer.AcceptMessage({kMemoRequest, Block(2, "RFDm"), EndBlock(3)})) << run.peer.Report();
    EXPECT_TRUE(run.peer.ServeReply(reply)) << run.peer.Report();
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 1);
    // "\n ZAURUS がファイル ｢S1:MEMO.TXT｣ を受け取りませんでした\n"
    EXPECT_EQ(r.err, Banner(kMuPut) + SpeedLine("19,200") +
                         Hex("0a 20 5a 41 55 52 55 53 20 82 aa 83 74 83 40 83 43 83 8b 20 a2") + "S1:MEMO.TXT" +
                         Hex("a3 20 82 f0 8e f3 82 af 8e e6 82 e8 82 dc 82 b9 82 f1 82 c5 82 b5 82 bd 0a"));
    EXPECT_TRUE(run.peer.ExpectNothing(50)) << "no CFD for the next name and no CLE";
  }
}

TEST(MuPut, AMissingFileEndsTheRunBeforeTheHandheldHearsOfIt) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("MEMO.TXT"), ""));
  ToolRun run;
  ASSERT_TRUE(run.Start("MuPut", {"-y", "-e", "memo.txt", "S1:B.TXT"}, {}, dir.path()));
  ASSERT_TRUE(ServeOpening(run.peer, kCfdBlock)) << run.peer.Report();
  EXPECT_TRUE(run.peer.AcceptMessage({kMemoRequest, EndBlock(2)})) << run.peer.Report();
  EXPECT_TRUE(run.peer.ServeReply({"DOK"}));
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 1);
  // " File ｢B.TXT｣ が読み込めません\n"
  EXPECT_EQ(r.err, Banner(kMuPut) + SpeedLine("19,200") + " File \xa2" "B.TXT\xa3" +
                       Hex("20 82 aa 93 c7 82 dd 8d 9e 82 df 82 dc 82 b9 82 f1 0a"));
  EXPECT_TRUE(run.peer.ExpectNothing(50)) << "no CFD for it and no CLE";
}

TEST(MuPut, PcNamesAreFoundWithoutRegardToCase) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("memo.txt"), "m"));
  ASSERT_TRUE(WriteFile(dir.File("Two.txt"), "1"));
  ASSERT_TRUE(WriteFile(dir.File("two.TXT"), "2"));
  ToolRun run;
  ASSERT_TRUE(run.Start("MuPut", {"-y", "memo.txt", "two.txt"}, {}, dir.path()));
  ASSERT_TRUE(ServeOpening(run.peer, kCfdBlock)) << run.peer.Report();
  EXPECT_TRUE(run.peer.AcceptMessage({kMemoRequest, Block(2, "RFDm"), EndBlock(3)})) << run.peer.Report();
  EXPECT_TRUE(run.peer.ServeReply({"DOK"}));
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 1) << "two files match TWO.TXT and neither exactly";
  EXPECT_NE(r.err.find("\xa2TWO.TXT\xa3"), std::string::npos) << r.err;
}

TEST(MuPut, AListFileReplacesTheCommandLineNames) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("MEMO.TXT"), ""));
  ASSERT_TRUE(WriteFile(dir.File("PUT.LST"), "memo     txt\r\n"));
  ToolRun run;
  ASSERT_TRUE(run.Start("MuPut", {"-y", "-fPUT.LST", "OTHER.TXT"}, {}, dir.path()));
  ASSERT_TRUE(ServeOpening(run.peer, kCfdBlock)) << run.peer.Report();
  EXPECT_TRUE(run.peer.AcceptMessage({kMemoRequest, EndBlock(2)})) << run.peer.Report();
  EXPECT_TRUE(run.peer.ServeReply({"DOK"}));
  EXPECT_EQ(run.child->Wait().exit_code, 0);
}

TEST(MuPut, NoNamesGiveTheUsageAfterThePrompt) {
  ToolRun run;
  ASSERT_TRUE(run.Start("MuPut", {}));
  ASSERT_TRUE(run.child->WaitForStderr(kPrompt));
  run.child->WriteStdin("\n");
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 1);
  Bytes head = Banner(kMuPut) + SpeedLine("19,200") + kPrompt + "\n" + "\n\n>MuPut [-e] [-s[<Speed>]] "
               "[-f<ExtFile>] [-p<Port>] [-y] [-d<Folder>] [-n] \n        [<Drive>:]<File> ...\n";
  EXPECT_EQ(r.err.substr(0, head.size()), head);
  // The tail: "省略不可" and the closing line feed.
  EXPECT_EQ(r.err.substr(r.err.size() - 25), "\n               " + Hex("8f c8 97 aa 95 73 89 c2") + "\n");
  EXPECT_TRUE(run.peer.ExpectNothing(30));
}

TEST(MuPut, BytesWaitingBeforeABlockEotOrEnqGoesOutCannotAnswerIt) {
  // A doubled ACK, a stray byte after an ACK, and a doubled ACK of the EOT: each is
  // dropped before the next send, so the NAK still answers the block it refuses,
  // that block goes out again, and the reply is read as a reply.
  Bytes file = Pattern(600, 1);
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("MEMO.TXT"), file));
  ToolRun run;
  ASSERT_TRUE(run.Start("MuPut", {"-y", "memo.txt"}, {}, dir.path()));
  ASSERT_TRUE(ServeOpening(run.peer, kCfdBlock)) << run.peer.Report();
  std::vector<Bytes> blocks = DataBlocks(file);  // 2, 3, 4 and the end block 5
  struct Step {
    Bytes block, answer;
  } steps[] = {
      {kMemoRequest, Hex("06 06")}, {blocks[0], Hex("15")}, {blocks[0], Hex("06 3F")},
      {blocks[1], Hex("06")},       {blocks[2], Hex("15 15")}, {blocks[2], Hex("06")},
      {blocks[3], Hex("06 06")},    {kEot, Hex("06 06")},
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(run.peer.Expect(step.block)) << run.peer.Report();
    run.peer.Send(step.answer);
  }
  EXPECT_TRUE(run.peer.Expect(kEnq)) << run.peer.Report();
  EXPECT_TRUE(run.peer.ServeReply({"DOK"})) << run.peer.Report();
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(run.peer.ExpectNothing(50));
}

TEST(MuPut, AReadErrorIsReportedAfterTheMessageIsClosed) {
  TempDir dir;
  // Reading /proc/self/mem from offset 0 fails with EIO.
  ASSERT_EQ(symlink("/proc/self/mem", dir.File("MEM.DAT").c_str()), 0);
  ToolRun run;
  ASSERT_TRUE(run.Start("MuPut", {"-y", "MEM.DAT"}, {}, dir.path()));
  ASSERT_TRUE(ServeOpening(run.peer, kCfdBlock)) << run.peer.Report();
  EXPECT_TRUE(run.peer.AcceptMessage({Block(1, Bytes("RFDS1:MEM.DAT") + '\0'), EndBlock(2)}))
      << run.peer.Report();
  EXPECT_TRUE(run.peer.ServeReply({"DOK"}));
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find(" File \xa2MEM.DAT\xa3"), std::string::npos) << r.err;
}

}  // namespace
