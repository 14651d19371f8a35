// MuGet end to end against a scripted handheld. Beside the wire and the console,
// each test looks at what is left in the directory: a PC file is replaced only by a
// complete copy, and no temporary file stays behind.
#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "e2e.h"

namespace {

using namespace e2e;

const Bytes kMemoRequest = kRfuMemoBlock;
const Bytes kMemoLine = Cp932("\nS1:MEMO.TXT\t受信中...");

// Starts MuGet for MEMO.TXT in dir and serves "CFU" with the given reply.
void StartMemo(ToolRun& run, const TempDir& dir, const Bytes& openReply = "DOK",
               std::vector<std::string> args = {"-y", "memo.txt"}) {
  ASSERT_TRUE(run.Start("MuGet", args, {{"MU_TIMEOUT_MS", "500"}}, dir.path()));
  ASSERT_TRUE(ServeOpening(run.peer, kCfuBlock, openReply)) << run.peer.Report();
}

// Standard output a pipe: the name's line once, with the final count, and a line feed
// at the end.
TEST(MuGet, StoresTheReplyPayloadWithItsFinalCount) {
  struct Case {
    size_t size, blockSize;
    Bytes counts;
  } cases[] = {
      {0, 247, "       0\n"},    {255, 100, "     255\n"},   {256, 256, "     256\n"},
      {1000, 247, "    1000\n"}, {3000, 2000, "    3000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    TempDir dir;
    ToolRun run;
    StartMemo(run, dir);
    Bytes file = Pattern(c.size, 3);
    EXPECT_TRUE(run.peer.AcceptMessage({kMemoRequest})) << run.peer.Report();
    EXPECT_TRUE(run.peer.ServeReply(FileReply(file, c.blockSize))) << run.peer.Report();
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, kMemoLine + c.counts);
    EXPECT_EQ(ReadFile(dir.File("MEMO.TXT")), file);
    EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"MEMO.TXT"});
  }
}

TEST(MuGet, PayloadOnTheOpeningReplyGoesFirstButIsNotInTheFinalCount) {
  TempDir dir;
  ToolRun run;
  StartMemo(run, dir, "DOKhead:");
  EXPECT_TRUE(run.peer.AcceptMessage({kMemoRequest})) << run.peer.Report();
  EXPECT_TRUE(run.peer.ServeReply({"DOKbody"})) << run.peer.Report();
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kMemoLine + "       4\n");
  EXPECT_EQ(ReadFile(dir.File("MEMO.TXT")), "head:body");
}

// The request for MEMO.TXT answered by a reply whose first block carries a wrong
// checksum ("DOKnew " is whole, "DOKcontent" damaged); the reply is complete.
void ServeDamagedReply(testsupport::ScriptedPeer& peer) {
  EXPECT_TRUE(peer.AcceptMessage({kMemoRequest})) << peer.Report();
  Bytes bad = testsupport::Block(2, "DOKcontent");
  bad[bad.size() - 1] ^= 0x40;
  peer.Send(testsupport::Block(1, "DOKnew "));
  EXPECT_TRUE(peer.Expect(Hex("06"))) << peer.Report();
  peer.Send(bad);
  EXPECT_TRUE(peer.Expect(Hex("06"))) << "a damaged block is acknowledged too";
  peer.Send(Hex("04"));
  EXPECT_TRUE(peer.Expect(Hex("06"))) << peer.Report();
  peer.Send(Hex("00"));
}

TEST(MuGet, AnExistingFileIsReplacedOnlyByACompleteCopy) {
  struct Case {
    const char* what;
    Bytes openReply;
    void (*serve)(testsupport::ScriptedPeer&);
    int exitCode;
    Bytes fileAfter;
  } cases[] = {
      {"refused", "DNG", [](testsupport::ScriptedPeer&) {}, 1, "old content"},
      {"line dies in the middle", "DOK",
       [](testsupport::ScriptedPeer& peer) {
         EXPECT_TRUE(peer.AcceptMessage({kMemoRequest}));
         peer.Send(testsupport::Block(1, "DOK" + Pattern(247)));
         EXPECT_TRUE(peer.Expect(Hex("06")));
         peer.Hangup();
       },
       1, "old content"},
      {"silence in the middle", "DOK",
       [](testsupport::ScriptedPeer& peer) {
         EXPECT_TRUE(peer.AcceptMessage({kMemoRequest}));
         peer.Send(testsupport::Block(1, "DOK" + Pattern(247)).substr(0, 100));
       },
       1, "old content"},
      {"a damaged block, three tries running", "DOK",
       [](testsupport::ScriptedPeer& peer) {
         for (int tryNumber = 1; tryNumber <= 3; ++tryNumber) {
           if (tryNumber > 1) {
             EXPECT_TRUE(ServeOpening(peer, kCfuBlock));
           }
           ServeDamagedReply(peer);
         }
       },
       1, "old content"},
      {"a damaged block, then a whole reply", "DOK",
       [](testsupport::ScriptedPeer& peer) {
         ServeDamagedReply(peer);
         EXPECT_TRUE(ServeOpening(peer, kCfuBlock));
         EXPECT_TRUE(peer.AcceptMessage({kMemoRequest}));
         EXPECT_TRUE(peer.ServeReply({"DOKnew ", "DOKcontent"}));
       },
       0, "new content"},
      {"a repeat whose number noise hit", "DOK",
       [](testsupport::ScriptedPeer& peer) {
         EXPECT_TRUE(peer.AcceptMessage({kMemoRequest}));
         Bytes hit = testsupport::Block(3, "DOKcccc");
         hit[1] = 0x07;  // the complement still says 3
         for (const Bytes& block : {testsupport::Block(1, "DOKaaaa"), testsupport::Block(2, "DOKbbbb"),
                                    testsupport::Block(3, "DOKcccc"), hit, testsupport::Block(4, "DOKd")}) {
           peer.Send(block);
           EXPECT_TRUE(peer.Expect(Hex("06"))) << "every block is acknowledged";
         }
         peer.Send(Hex("04"));
         EXPECT_TRUE(peer.Expect(Hex("06")));
         peer.Send(Hex("00"));
       },
       1, "old content"},
      {"complete", "DOK",
       [](testsupport::ScriptedPeer& peer) {
         EXPECT_TRUE(peer.AcceptMessage({kMemoRequest}));
         EXPECT_TRUE(peer.ServeReply({"DOKnew ", "DOKcontent"}));
       },
       0, "new content"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("MEMO.TXT"), "old content"));
    ASSERT_EQ(chmod(dir.File("MEMO.TXT").c_str(), 0640), 0);
    ToolRun run;
    StartMemo(run, dir, c.openReply);
    c.serve(run.peer);
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, c.exitCode) << r.err;
    EXPECT_EQ(ReadFile(dir.File("MEMO.TXT")), c.fileAfter);
    EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"MEMO.TXT"});
    struct stat info;
    ASSERT_EQ(stat(dir.File("MEMO.TXT").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "a replaced file keeps its permissions";
  }
}

TEST(MuGet, ANewFileGetsThePermissionsOfAPlainCreate) {
  TempDir dir;
  ToolRun run;
  StartMemo(run, dir);
  EXPECT_TRUE(run.peer.AcceptMessage({kMemoRequest}));
  EXPECT_TRUE(run.peer.ServeReply({"DOKx"}));
  EXPECT_EQ(run.child->Wait().exit_code, 0);
  struct stat info;
  ASSERT_EQ(stat(dir.File("MEMO.TXT").c_str(), &info), 0);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask);
}

TEST(MuGet, WritesIntoTheExistingFileThatMatchesWithoutRegardToCase) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("memo.txt"), "old"));
  ToolRun run;
  StartMemo(run, dir);
  EXPECT_TRUE(run.peer.AcceptMessage({kMemoRequest}));
  EXPECT_TRUE(run.peer.ServeReply({"DOKnew"}));
  EXPECT_EQ(run.child->Wait().exit_code, 0);
  EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"memo.txt"});
  EXPECT_EQ(ReadFile(dir.File("memo.txt")), "new");
}

// The file replaced is the one named exactly as the name was typed, by MuPut's rule:
// else the one file that matches without regard to case, else a new file of the
// upper-cased name; more than one and none exact cannot be written.
TEST(MuGet, TheFileNamedAsTypedIsTheFileReplaced) {
  struct Case {
    const char* what;
    std::vector<std::string> before;  // files holding "old"
    const char* typed;
    const char* replaced;  // nullptr: cannot be written
  } cases[] = {
      {"lower case typed", {"MEMO.TXT", "memo.txt"}, "memo.txt", "memo.txt"},
      {"upper case typed", {"MEMO.TXT", "memo.txt"}, "MEMO.TXT", "MEMO.TXT"},
      {"with a drive", {"MEMO.TXT", "memo.txt"}, "s1:memo.txt", "memo.txt"},
      {"only another case there", {"Memo.Txt"}, "memo.txt", "Memo.Txt"},
      {"none there", {}, "memo.txt", "MEMO.TXT"},
      {"two others and none exact", {"MEMO.TXT", "memo.txt"}, "Memo.txt", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const std::string& name : c.before) ASSERT_TRUE(WriteFile(dir.File(name), "old"));
    ToolRun run;
    ASSERT_TRUE(run.Start("MuGet", {"-y", c.typed}, {}, dir.path()));
    std::vector<std::string> after = c.before;
    if (c.replaced == nullptr) {
      RunResult r = run.child->Wait();
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, Banner(kMuGet) + SpeedLine("19,200") + CannotWrite("MEMO.TXT"));
      EXPECT_TRUE(run.peer.ExpectNothing(30)) << "the handheld hears nothing";
    } else {
      EXPECT_TRUE(ServeFetch(run.peer, "S1:MEMO.TXT", "new")) << run.peer.Report();
      EXPECT_EQ(run.child->Wait().exit_code, 0);
      if (std::find(after.begin(), after.end(), c.replaced) == after.end()) after.push_back(c.replaced);
      std::sort(after.begin(), after.end());
    }
    EXPECT_EQ(DirectoryEntries(dir.path()), after);
    for (const std::string& name : after)
      EXPECT_EQ(ReadFile(dir.File(name)), c.replaced != nullptr && name == c.replaced ? "new" : "old")
          << name;
  }
}

// A typed name that cannot be a PC file here is refused by name before the port
// opens; a folder in the way is found at the name, before its CFU.
TEST(MuGet, NamesThatWouldLeaveTheDirectoryOrCannotBeWrittenAreRefusedBeforeCfu) {
  auto notPcName = [](const Bytes& name) {
    return Cp932(" ファイル名 ｢") + name + Cp932("｣ は PC のファイル名にできないので受信しません\n");
  };
  struct Case {
    std::string arg;
    Bytes err;  // behind the banner
  } cases[] = {
      {"..", notPcName("S1:..")},
      {".", notPcName("S1:.")},
      {"", notPcName("S1:")},
      {"s1:", notPcName("s1:")},
      {"sub/x.txt", notPcName("S1:sub/x.txt")},
      {"S1:../ETC.TXT", notPcName("S1:../ETC.TXT")},
      {"DIR.TXT", SpeedLine("19,200") + Cp932(" File ｢DIR.TXT｣ が書き込めません\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    TempDir dir;
    ASSERT_EQ(mkdir(dir.File("DIR.TXT").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.File("SUB").c_str(), 0755), 0);
    ToolRun run;
    ASSERT_TRUE(run.Start("MuGet", {"-y", "-e", c.arg}, {}, dir.path()));
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, Banner(kMuGet) + c.err);
    EXPECT_TRUE(run.peer.ExpectNothing(30)) << "the handheld hears nothing";
    EXPECT_EQ(DirectoryEntries(dir.path()), (std::vector<std::string>{"DIR.TXT", "SUB"}));
  }
}

TEST(MuGet, TheFirstFailedWriteEndsTheRunAndKeepsTheOldFile) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("MEMO.TXT"), "old"));
  ToolRun run;
  ASSERT_TRUE(run.Start("MuGet", {"-y", "memo.txt"}, {}, dir.path(), testsupport::StdinMode::kPipe, 5000));
  ASSERT_TRUE(ServeOpening(run.peer, kCfuBlock));
  EXPECT_TRUE(run.peer.AcceptMessage({kMemoRequest}));
  // A reply that would never end: blocks of 1000 bytes for as long as the PC takes them.
  int acknowledged = 0;
  for (uint8_t n = 1; acknowledged < 100; ++n, ++acknowledged) {
    run.peer.Send(Block(n, "DOK" + Pattern(1000, n)));
    if (!run.peer.Expect(Hex("06"), 1000)) break;
  }
  EXPECT_LT(acknowledged, 20) << "the PC stopped at the disk's limit of 5,000 bytes";
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, Banner(kMuGet) + SpeedLine("19,200") + Cp932(" File ｢MEMO.TXT｣ が書き込めません\n"));
  EXPECT_EQ(ReadFile(dir.File("MEMO.TXT")), "old");
  EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"MEMO.TXT"});
}

TEST(MuGet, ARequestRefusedLeavesThePcFileAsItWasAndTheRunGoesOn) {
  struct Case {
    const char* what;
    bool fileBefore;
    std::vector<Bytes> reply;
    Bytes code;  // as the message names it
    Bytes count;
  } cases[] = {
      {"existing file, refusal", true, {"DNG"}, "DNG", "       0"},
      {"no file before, refusal", false, {"DNG"}, "DNG", "       0"},
      {"existing file, refusal after an empty DOK block", true, {"DOK", "DNG"}, "DNG", "       0"},
      // The last code counts: a handheld that cuts a file short ends with "DNG",
      // and one may explain a refusal in words; neither becomes the file.
      {"existing file, data, then a refusal", true, {"DOKnew ", "DNGcontent"}, "DNG", "      11"},
      {"no file before, a refusal with words", false, {"DNGno such file"}, "DNG", "      12"},
      {"a code that is no text", true, {Hex("44 4e 07") + "x"}, "DN?", "       1"},
      // No block at all: EOT alone, or one stray EOT byte where the reply starts.
      // The "DOK" of the reply to CFU must not count for this one.
      {"existing file, a reply of EOT alone", true, {}, "---", "       0"},
      {"no file before, a reply of EOT alone", false, {}, "---", "       0"},
  };
  auto refused = [](const Bytes& name, const Bytes& code) {
    return Cp932(" ZAURUS のファイル ｢") + name +
           Cp932("｣ を受信できません (ファイルがないか、拒否されました: ") + code + ")\n";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.fileBefore) {
      ASSERT_TRUE(WriteFile(dir.File("MEMO.TXT"), "old content"));
    }
    ToolRun run;
    StartMemo(run, dir, "DOK", {"-y", "-e", "memo.txt", "b.txt"});
    EXPECT_TRUE(run.peer.AcceptMessage({kMemoRequest})) << run.peer.Report();
    EXPECT_TRUE(run.peer.ServeReply(c.reply)) << run.peer.Report();
    EXPECT_TRUE(ServeOpening(run.peer, kCfuBlock, "DNG")) << "the next name still comes";
    EXPECT_TRUE(ServeOpening(run.peer, kCleBlock)) << "and LinkEnd after the last";
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(TimeMasked(r.out), kMemoLine + c.count + "\n" + Summary("MuGet", 0, 0, 2));
    EXPECT_EQ(r.err, Banner(kMuGet) + SpeedLine("19,200") + refused("S1:MEMO.TXT", c.code) +
                         refused("S1:B.TXT", "DNG"));
    if (c.fileBefore) {
      EXPECT_EQ(ReadFile(dir.File("MEMO.TXT")), "old content");
      EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"MEMO.TXT"});
    } else {
      EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{});
    }
  }
}

TEST(MuGet, OnlyTheLastCodeOfTheReplyCounts) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("MEMO.TXT"), "old content"));
  ToolRun run;
  StartMemo(run, dir);
  EXPECT_TRUE(run.peer.AcceptMessage({kMemoRequest}));
  EXPECT_TRUE(run.peer.ServeReply({"DXXnew ", "DOKcontent"})) << run.peer.Report();
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.File("MEMO.TXT")), "new content");
}

TEST(MuGet, BytesWhereABlockShouldStartAreSkippedAndOnlyEotEndsTheReply) {
  // Noise between blocks and a stray ACK left over before the first: the whole
  // file still arrives, and every block read in full is acknowledged once.
  Bytes file = Pattern(1024, 9);
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("MEMO.TXT"), "old"));
  ToolRun run;
  StartMemo(run, dir);
  EXPECT_TRUE(run.peer.AcceptMessage({kMemoRequest}));
  std::vector<Bytes> blocks = FileReply(file, 247);
  for (size_t i = 0; i < blocks.size(); ++i) {
    run.peer.Send((i == 0 ? Hex("06") : Hex("3F")) + Block(static_cast<uint8_t>(i + 1), blocks[i]));
    EXPECT_TRUE(run.peer.Expect(Hex("06"))) << "block " << i + 1 << "\n" << run.peer.Report();
  }
  run.peer.Send(Hex("5A 04"));
  EXPECT_TRUE(run.peer.Expect(Hex("06"))) << run.peer.Report();
  run.peer.Send(Hex("00"));
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.File("MEMO.TXT")), file);
  EXPECT_TRUE(run.peer.ExpectNothing(50));
}

TEST(MuGet, AReplyThatNeverReachesItsEotEndsInTheTimeOutAndKeepsTheOldFile) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("MEMO.TXT"), "old"));
  ToolRun run;
  StartMemo(run, dir);
  EXPECT_TRUE(run.peer.AcceptMessage({kMemoRequest}));
  run.peer.Send(Block(1, "DOKnew") + "Z");
  EXPECT_TRUE(run.peer.Expect(Hex("06")));
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, Banner(kMuGet) + SpeedLine("19,200") + NoAnswer(run.peer.SlavePath()));
  EXPECT_EQ(ReadFile(dir.File("MEMO.TXT")), "old");
  EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"MEMO.TXT"});
}

// Which blocks are repeats is the reply decoder's to decide, and its own tests hold
// every case; here, once each way, what it decides reaches the file: a repeat from
// a handheld that numbers in sequence is stored once, and held copies of the first
// block that turn out to be data are all stored.
TEST(MuGet, RepeatsAreStoredOnceAndHeldCopiesThatAreDataAllAreStored) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, Bytes>> blocks;  // number and data, as sent
    Bytes file;
  } cases[] = {
      {"block 1 again, shown a repeat by block 2; block 3 again (its ACK went astray)",
       {{1, "DOKaaaa"}, {1, "DOKaaaa"}, {2, "DOKbbbb"}, {3, "DOKcccc"}, {3, "DOKcccc"}, {4, "DOKd"}},
       "aaaabbbbccccd"},
      {"block 1 three times and the EOT: no sign of how the handheld numbers, so all are kept",
       {{1, "DOKaaaa"}, {1, "DOKaaaa"}, {1, "DOKaaaa"}},
       "aaaaaaaaaaaa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ToolRun run;
    StartMemo(run, dir);
    EXPECT_TRUE(run.peer.AcceptMessage({kMemoRequest}));
    for (const auto& [number, data] : c.blocks) {
      run.peer.Send(Block(static_cast<uint8_t>(number), data));
      EXPECT_TRUE(run.peer.Expect(Hex("06"))) << "every block is acknowledged\n" << run.peer.Report();
    }
    run.peer.Send(Hex("04"));
    EXPECT_TRUE(run.peer.Expect(Hex("06")));
    run.peer.Send(Hex("00"));
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.File("MEMO.TXT")), c.file);
  }
}

// The handheld keeps sending what moves nothing on, the next piece every 100 ms,
// for up to 6 seconds; the time-out of 500 ms must still come.
bool TrickleUntilTheTimeOut(ToolRun& run, const std::function<Bytes(int)>& piece) {
  for (int i = 0; i < 60; ++i) {
    run.peer.Send(piece(i));
    if (run.child->WaitForStderr(NoAnswer(run.peer.SlavePath()), 100)) return true;
  }
  return false;
}

// MuGet fetches MEMO.TXT over an old one; `leadIn` plays the handheld up to
// where the trickle starts. The run ends in the time-out and the old file stays.
void ExpectTheTrickleEndsInTheTimeOut(const std::function<void(ToolRun&)>& leadIn,
                                      const std::function<Bytes(int)>& piece) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("MEMO.TXT"), "old"));
  ToolRun run;
  StartMemo(run, dir);
  leadIn(run);
  EXPECT_TRUE(TrickleUntilTheTimeOut(run, piece)) << run.child->Err();
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(ReadFile(dir.File("MEMO.TXT")), "old");
  EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"MEMO.TXT"});
}

TEST(MuGet, ATrickleOfBytesThatMoveNothingOnDoesNotPutTheTimeOutOff) {
  struct Case {
    const char* what;
    Bytes byte;
    bool beforeReply;  // else after the PC's EOT, before its ACK
  } cases[] = {
      {"CAN before a reply block", Hex("18"), true},
      {"noise before a reply block", Hex("3F"), true},
      {"noise after the PC's EOT", Hex("3F"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectTheTrickleEndsInTheTimeOut(
        [&c](ToolRun& run) {
          if (c.beforeReply) {
            EXPECT_TRUE(run.peer.AcceptMessage({kMemoRequest}));
          } else {
            EXPECT_TRUE(run.peer.Expect(kMemoRequest));
            run.peer.Send(Hex("06"));
            EXPECT_TRUE(run.peer.Expect(Hex("04")));
          }
        },
        [&c](int) { return c.byte; });
  }
}

TEST(MuGet, AReplyOfBlocksThatBringNothingNewEndsInTheTimeOut) {
  // After a first block "DOK": each piece is one more block (or byte), acknowledged
  // or not; none of them moves the reply on.
  struct Case {
    const char* what;
    std::function<Bytes(int)> piece;
  } cases[] = {
      {"empty blocks numbered on", [](int i) { return Block(static_cast<uint8_t>(i + 2), "DOK"); }},
      {"the first block again and again", [](int) { return Block(1, "DOK"); }},
      {"damaged blocks numbered on",
       [](int i) {
         Bytes b = Block(static_cast<uint8_t>(i + 2), "DOKdata");
         b.back() ^= 0x01;
         return b;
       }},
      // 01 01 01 01 01 then 257 data bytes 01 and the sum 01 01: a block whose
      // complement is wrong, one byte at a time.
      {"SOH bytes, one at a time", [](int) { return Hex("01"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectTheTrickleEndsInTheTimeOut(
        [](ToolRun& run) {
          EXPECT_TRUE(run.peer.AcceptMessage({kMemoRequest}));
          run.peer.Send(Block(1, "DOK"));
          EXPECT_TRUE(run.peer.Expect(Hex("06"))) << run.peer.Report();
        },
        c.piece);
  }
}

TEST(MuGet, ASecondFileThatCannotBeWrittenEndsTheRunWithoutLinkEnd) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.File("B.TXT").c_str(), 0755), 0);
  ToolRun run;
  StartMemo(run, dir, "DOK", {"-y", "-e", "memo.txt", "b.txt"});
  EXPECT_TRUE(run.peer.AcceptMessage({kMemoRequest}));
  EXPECT_TRUE(run.peer.ServeReply({"DOKm"}));
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(run.peer.ExpectNothing(50)) << "no CFU for it and no CLE";
  EXPECT_EQ(ReadFile(dir.File("MEMO.TXT")), "m");
}

TEST(MuGet, RefusedNamesAreNamedAndLinkEndFollowsTheLast) {
  TempDir dir;
  ToolRun run;
  StartMemo(run, dir, "DNG", {"-y", "-e", "a.txt", "memo.txt"});
  ASSERT_TRUE(ServeOpening(run.peer, kCfuBlock));
  EXPECT_TRUE(run.peer.AcceptMessage({kMemoRequest}));
  EXPECT_TRUE(run.peer.ServeReply({"DOKm"}));
  EXPECT_TRUE(ServeOpening(run.peer, kCleBlock)) << run.peer.Report();
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 1) << "not every name was fetched";
  EXPECT_EQ(TimeMasked(r.out), kMemoLine + "       1\n" + Summary("MuGet", 1, 0, 1, "1"));
  // " ZAURUS のファイル ｢S1:A.TXT｣ を受信できません (ファイルがないか、拒否されました: DNG)\n"
  EXPECT_EQ(
      r.err,
      Banner(kMuGet) + SpeedLine("19,200") +
          Cp932(" ZAURUS のファイル ｢S1:A.TXT｣ を受信できません (ファイルがないか、拒否されました: DNG)\n"));
  EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"MEMO.TXT"});
}

}  // namespace
