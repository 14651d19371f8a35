// MuPut end to end against a scripted handheld.
#include <sys/stat.h>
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
const Bytes kMemoLine = Cp932("\nS1:MEMO.TXT\t送信中...");

// "RFD" alone: the end of the data, as block n.
Bytes EndBlock(uint8_t n) {
  // The layout is a 01 byte, the number n, 255 - n, the length 3 with its low byte first, the
  // data, and the sum of the data bytes, low byte first too. Here 52 + 46 + 44 makes 00DC, written
  // DC 00. The sum leaves the number out, so it stays the same whichever n is given.
  return Hex("01") + static_cast<char>(n) + static_cast<char>(255 - n) + Hex("03 00 52 46 44 DC 00");
}

// The data blocks of a file: "RFD" and 247 bytes each, numbered from 2.
std::vector<Bytes> DataBlocks(const Bytes& file) {
  std::vector<Bytes> blocks;
  // Block 1 carries the name, so the data starts at 2. n++ on a uint8_t holding 255 gives 0, and
  // the test of the long files relies on that wrap.
  uint8_t n = 2;
  // substr stops at the end of the file, so the last block may be short: 600 bytes give 247, 247
  // and 106 in blocks 2, 3 and 4, and the end block is 5. An empty file skips the loop and leaves
  // the end block 2 alone; 247 bytes give one full block with no empty one after it.
  for (size_t at = 0; at < file.size(); at += 247) blocks.push_back(Block(n++, "RFD" + file.substr(at, 247)));
  blocks.push_back(EndBlock(n));
  return blocks;
}

// Standard output a pipe: the name's line once, with the final count, and a line feed
// at the end.
TEST(MuPut, SendsTheFileInBlocksOf247WithItsFinalCount) {
  struct Case {
    size_t size;
    Bytes counts;
  } cases[] = {
      {0, "       0/0\n"},
      {247, "     247/247\n"},
      {600, "     600/600\n"},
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

// 62738 is 254 times 247, so its data fills blocks 2 to 255 exactly and the end block is number 0.
// With one byte more, that byte travels alone in block 0 and the end block becomes 1.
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
    // The NUL that closes the name is added as a character, because a string built from a literal
    // would stop at a NUL written inside it.
    std::vector<Bytes> message = {Block(1, Bytes("RFDS1:BIG.DAT") + '\0')};
    for (const Bytes& b : DataBlocks(file)) message.push_back(b);
    // DataBlocks builds what the tool is measured against, so its own numbering is first held
    // against the two blocks written out in the table. A slip in the helper then fails here and is
    // not blamed on MuPut.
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
  ASSERT_TRUE(run.Start("MuPut", {"-y", "HUGE.DAT"}, {}, dir.path(), testsupport::StdinMode::kTerminal));
  ASSERT_TRUE(ServeOpening(run.peer, kCfdBlock)) << run.peer.Report();
  EXPECT_TRUE(run.peer.Expect(Block(1, Bytes("RFDS1:HUGE.DAT") + '\0'))) << run.peer.Report();
  run.peer.Send(Hex("06"));
  EXPECT_TRUE(run.peer.Expect(Block(2, "RFD" + Bytes(247, '\0')))) << run.peer.Report();
  run.peer.Hangup();
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 1);
  // The cursor goes back as far as the columns reached, however wide the numbers are;
  // the line is ended at the end of the run.
  EXPECT_EQ(MaskRates(r.terminal),
            OnTerminal(Cp932("\nS1:HUGE.DAT\t送信中...     247/5000000000<rate><left>\x1b[46D\n")));
}

// The drive goes to the handheld as part of the name, A:X.DAT, but the file opened on the PC is
// X.DAT in the current folder. In the data block the sum is DC for "RFD" plus 78 and 79, which is
// 01CD, sent as CD 01.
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

Bytes NotTaken(const Bytes& name, const Bytes& code) {
  return Cp932(" ZAURUS がファイル ｢") + name + Cp932("｣ を受け取りませんでした (") + code + ")\n";
}

TEST(MuPut, ARefusedNameIsNamedAndTheNextIsSent) {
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
  EXPECT_EQ(r.exit_code, 1) << "A.TXT was not sent";
  EXPECT_EQ(TimeMasked(r.out), kMemoLine + "       0/0\n" + Summary("MuPut", 1, 0, 1));
  EXPECT_EQ(r.err, Banner(kMuPut) + SpeedLine("19,200") + NotTaken("S1:A.TXT", "DNG"));
}

TEST(MuPut, AHandheldThatRefusesTheDataIsNamedAndTheRunGoesOn) {
  // A reply without any block (EOT alone) carries no acceptance either.
  struct Case {
    std::vector<Bytes> reply;
    Bytes code;
  } cases[] = {{{"DNG"}, "DNG"}, {{}, "---"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("MEMO.TXT"), "m"));
    ToolRun run;
    ASSERT_TRUE(run.Start("MuPut", {"-y", "-e", "memo.txt", "memo.txt"}, {}, dir.path()));
    ASSERT_TRUE(ServeOpening(run.peer, kCfdBlock)) << run.peer.Report();
    EXPECT_TRUE(run.peer.AcceptMessage({kMemoRequest, Block(2, "RFDm"), EndBlock(3)})) << run.peer.Report();
    EXPECT_TRUE(run.peer.ServeReply(c.reply)) << run.peer.Report();
    EXPECT_TRUE(ServeOpening(run.peer, kCfdBlock, "DNG")) << "the next name still comes";
    EXPECT_TRUE(ServeOpening(run.peer, kCleBlock)) << "and LinkEnd after the last";
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(TimeMasked(r.out), kMemoLine + "       1/1\n" + Summary("MuPut", 0, 0, 2));
    EXPECT_EQ(r.err, Banner(kMuPut) + SpeedLine("19,200") + NotTaken("S1:MEMO.TXT", c.code) +
                         NotTaken("S1:MEMO.TXT", "DNG"));
  }
}

TEST(MuPut, SendsExactlyTheBytesItMeasured) {
  // The file is measured before "CFD"; while the handheld takes that command it is
  // changed by another program.
  Bytes file = Pattern(20000, 3);
  std::vector<Bytes> blocks = DataBlocks(file);
  Bytes shrank = Cp932(
      " File ｢MEMO.TXT｣ が送信中に短くなりました (20000 バイトのうち 1000 "
      "バイトで終わりました。送信を打ち切りました)\n");
  struct Case {
    const char* what;
    off_t sizeNow;
    std::vector<Bytes> message;  // all that the handheld gets after "CFD"
    bool ended;                  // the message came to its end (EOT)
    Bytes out, err;
  } cases[] = {
      // Cut short before its bytes are read: the block that would come up short,
      // the "RFD"-only block and the EOT are never sent.
      {"cut short to 1000 bytes",
       1000,
       {kMemoRequest, blocks[0], blocks[1], blocks[2], blocks[3]},
       false,
       kMemoLine + "\n",
       shrank},
      {"grown to 30000 bytes", 30000, {}, true, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("MEMO.TXT"), file));
    ToolRun run;
    ASSERT_TRUE(run.Start("MuPut", {"-y", "memo.txt"}, {}, dir.path()));
    ASSERT_TRUE(run.peer.Expect(kCfdBlock)) << run.peer.Report();
    if (c.sizeNow > static_cast<off_t>(file.size())) {
      ASSERT_TRUE(WriteFile(dir.File("MEMO.TXT"), file + Pattern(c.sizeNow - file.size(), 99)));
    } else {
      ASSERT_EQ(truncate(dir.File("MEMO.TXT").c_str(), c.sizeNow), 0);
    }
    run.peer.Send(kAck);
    ASSERT_TRUE(run.peer.AcceptMessage({})) << run.peer.Report();  // EOT, ENQ
    ASSERT_TRUE(run.peer.ServeReply({"DOK"})) << run.peer.Report();
    if (c.ended) {
      std::vector<Bytes> whole = {kMemoRequest};
      whole.insert(whole.end(), blocks.begin(), blocks.end());
      EXPECT_TRUE(run.peer.AcceptMessage(whole)) << run.peer.Report();
      EXPECT_TRUE(run.peer.ServeReply({"DOK"})) << run.peer.Report();
    } else {
      for (const Bytes& block : c.message) {
        ASSERT_TRUE(run.peer.Expect(block)) << run.peer.Report();
        run.peer.Send(kAck);
      }
    }
    RunResult r = run.child->Wait();
    EXPECT_TRUE(run.peer.ExpectNothing(30)) << "nothing more on the line";
    if (c.ended) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.out, kMemoLine + "   20000/20000\n") << "the count stops at the size measured";
    } else {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, Banner(kMuPut) + SpeedLine("19,200") + c.err);
    }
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
  EXPECT_EQ(r.err, Banner(kMuPut) + SpeedLine("19,200") + Cp932(" File ｢B.TXT｣ が読み込めません\n"));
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
  EXPECT_NE(r.err.find(Cp932("｢TWO.TXT｣")), std::string::npos) << r.err;
}

// The PC file named exactly as the name was typed (or written in a list file) is the
// one sent, whatever other files match it without regard to case; without one, the
// one file that matches; with more than one and none exact, none. The handheld name
// is the upper-cased one either way.
TEST(MuPut, TheFileNamedAsTypedIsTheFileSent) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Bytes>> files;
    std::vector<std::string> args;
    Bytes sent;  // "" when the file cannot be read
    const char* locale = "C";
    Bytes request = kMemoRequest;  // block 1 of the message
  } cases[] = {
      {"lower case typed", {{"memo.txt", "lower"}, {"MEMO.TXT", "UPPER"}}, {"memo.txt"}, "lower"},
      {"upper case typed", {{"memo.txt", "lower"}, {"MEMO.TXT", "UPPER"}}, {"MEMO.TXT"}, "UPPER"},
      {"in a folder", {{"sub/memo.txt", "lower"}, {"sub/MEMO.TXT", "UPPER"}}, {"sub/memo.txt"}, "lower"},
      {"with a drive", {{"memo.txt", "lower"}, {"MEMO.TXT", "UPPER"}}, {"s1:memo.txt"}, "lower"},
      {"from a list file",
       {{"memo.txt", "lower"}, {"MEMO.TXT", "UPPER"}, {"PUT.LST", "memo txt\n"}},
       {"-fPUT.LST"},
       "lower"},
      {"only another case there", {{"MEMO.TXT", "UPPER"}}, {"memo.txt"}, "UPPER"},
      {"two others and none exact", {{"memo.txt", "lower"}, {"MEMO.TXT", "UPPER"}}, {"Memo.txt"}, ""},
      // "メモ.txt" in UTF-8; the handheld gets S1:メモ.TXT in Shift-JIS
      {"a UTF-8 name",
       {{"メモ.txt", "lower"}, {"メモ.TXT", "UPPER"}},
       {"メモ.txt"},
       "lower",
       "C.UTF-8",
       Block(1, Cp932("RFDS1:メモ.TXT") + '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
    for (const auto& [name, content] : c.files) ASSERT_TRUE(WriteFile(dir.File(name), content));
    std::vector<std::string> args = {"-y"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolRun run;
    ASSERT_TRUE(run.Start("MuPut", args, {{"LC_ALL", c.locale}}, dir.path()));
    if (c.sent.empty()) {
      RunResult r = run.child->Wait();
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, Banner(kMuPut) + SpeedLine("19,200") + CannotRead("MEMO.TXT"));
      EXPECT_TRUE(run.peer.ExpectNothing(30)) << "the handheld hears nothing";
      continue;
    }
    ASSERT_TRUE(ServeOpening(run.peer, kCfdBlock)) << run.peer.Report();
    EXPECT_TRUE(run.peer.AcceptMessage({c.request, Block(2, "RFD" + c.sent), EndBlock(3)}))
        << run.peer.Report();
    EXPECT_TRUE(run.peer.ServeReply({"DOK"}));
    EXPECT_EQ(run.child->Wait().exit_code, 0);
  }
}

// The list file's names take the place of the command line's, with everything these
// held: the folder of a typed PC path is no folder of the listed name in its place.
TEST(MuPut, AListFileReplacesTheCommandLineNames) {
  struct Case {
    const char* what;
    const char* typed;
  } cases[] = {
      {"a name", "OTHER.TXT"},
      {"a PC path", "sub/other.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("MEMO.TXT"), "m"));
    ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
    ASSERT_TRUE(WriteFile(dir.File("sub/MEMO.TXT"), "s"));
    ASSERT_TRUE(WriteFile(dir.File("PUT.LST"), "memo     txt\r\n"));
    ToolRun run;
    ASSERT_TRUE(run.Start("MuPut", {"-y", "-fPUT.LST", c.typed}, {}, dir.path()));
    ASSERT_TRUE(ServeOpening(run.peer, kCfdBlock)) << run.peer.Report();
    EXPECT_TRUE(run.peer.AcceptMessage({kMemoRequest, Block(2, "RFDm"), EndBlock(3)})) << run.peer.Report();
    EXPECT_TRUE(run.peer.ServeReply({"DOK"}));
    EXPECT_EQ(run.child->Wait().exit_code, 0);
  }
}

TEST(MuPut, NoNamesGiveTheUsageAfterThePrompt) {
  ToolRun run;
  ASSERT_TRUE(run.Start("MuPut", {}));
  ASSERT_TRUE(run.child->WaitForStderr(kPrompt));
  run.child->WriteStdin("\n");
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 1);
  Bytes head = Banner(kMuPut) + SpeedLine("19,200") + kPrompt +
               "\n\n\n>MuPut [-e] [-s[<Speed>]] "
               "[-f<ExtFile>] [-p<Port>] [-y] [-d<Folder>] [-n] \n        [<Drive>:]<File> ...\n";
  EXPECT_EQ(r.err.substr(0, head.size()), head);
  // The tail: "省略不可" and the closing line feed.
  EXPECT_EQ(r.err.substr(r.err.size() - 25), Cp932("\n               省略不可\n"));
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
  // Both bytes of an answer go out in one Send, so the second is already waiting when the tool
  // prepares its next block. If the spare 06 after the name were kept, it would pass for the
  // answer to block 2, and the NAK meant for that block would be charged to block 3. If the second
  // 15 after block 4 were kept, it would refuse the repeat before the handheld had seen it.
  struct Step {
    Bytes block, answer;
  } steps[] = {
      {kMemoRequest, Hex("06 06")}, {blocks[0], Hex("15")}, {blocks[0], Hex("06 3F")}, {blocks[1], Hex("06")},
      {blocks[2], Hex("15 15")},    {blocks[2], Hex("06")}, {blocks[3], Hex("06 06")}, {kEot, Hex("06 06")},
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(run.peer.Expect(step.block)) << run.peer.Report();
    run.peer.Send(step.answer);
  }
  // The spare ACK of the EOT must be gone by now, or it would be read as the first byte of the
  // reply to this ENQ.
  EXPECT_TRUE(run.peer.Expect(kEnq)) << run.peer.Report();
  EXPECT_TRUE(run.peer.ServeReply({"DOK"})) << run.peer.Report();
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(run.peer.ExpectNothing(50));
}

TEST(MuPut, AReadErrorBreaksTheMessageOffBeforeItsEnd) {
  TempDir dir;
  // Reading /proc/self/mem from offset 0 fails with EIO.
  ASSERT_EQ(symlink("/proc/self/mem", dir.File("MEM.DAT").c_str()), 0);
  ToolRun run;
  ASSERT_TRUE(run.Start("MuPut", {"-y", "MEM.DAT"}, {}, dir.path()));
  ASSERT_TRUE(ServeOpening(run.peer, kCfdBlock)) << run.peer.Report();
  EXPECT_TRUE(run.peer.Expect(Block(1, Bytes("RFDS1:MEM.DAT") + '\0'))) << run.peer.Report();
  // Only the name is acknowledged. The first read then fails, and an end block sent at this point
  // would make the handheld store an empty file as if it were whole.
  run.peer.Send(kAck);
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(run.peer.ExpectNothing(30)) << "no end of the data, no EOT: the handheld stores nothing";
  EXPECT_EQ(r.err, Banner(kMuPut) + SpeedLine("19,200") + CannotRead("MEM.DAT"));
}

}  // namespace
