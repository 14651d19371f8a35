// MuErase end to end against a scripted handheld.
#include <gtest/gtest.h>

#include "e2e.h"

namespace {

using namespace e2e;

// "RFC" S1:MEMO.TXT NUL (15 bytes) and "RFC" A:X.DAT NUL (11 bytes)
const Bytes kMemoRequest = Hex("01 01 FE 0F 00 52 46 43 53 31 3A 4D 45 4D 4F 2E 54 58 54 00 F5 03");
const Bytes kXRequest = Hex("01 01 FE 0B 00 52 46 43 41 3A 58 2E 44 41 54 00 B5 02");
// "\t削除中..."
const Bytes kErasing = "\t" + Hex("8d ed 8f 9c 92 86") + "...";

void ServeErase(testsupport::ScriptedPeer& peer, const Bytes& request) {
  EXPECT_TRUE(ServeOpening(peer, kCfcBlock)) << peer.Report();
  EXPECT_TRUE(peer.AcceptMessage({request})) << peer.Report();
  EXPECT_TRUE(peer.ServeReply({"DOK"})) << peer.Report();
}

TEST(MuErase, AnnouncesEachAcceptedNameThenSendsItsRequest) {
  ToolRun run;
  ASSERT_TRUE(run.Start("MuErase", {"-y", "memo.txt", "a:x.dat", "memo.txt"}));
  ServeErase(run.peer, kMemoRequest);
  ServeErase(run.peer, kXRequest);
  ServeErase(run.peer, kMemoRequest);  // the same name twice: two full exchanges
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(TimeMasked(r.out), "\nS1:MEMO.TXT" + kErasing + "\nA:X.DAT" + kErasing + "\nS1:MEMO.TXT" +
                                   kErasing + "\n" + Summary("MuErase", 3, 0, 0));
  EXPECT_EQ(r.err, Banner(kMuErase) + SpeedLine("19,200"));
}

TEST(MuErase, EveryRefusedNameIsNamedAndLinkEndStillFollows) {
  ToolRun run;
  ASSERT_TRUE(run.Start("MuErase", {"-y", "-e", "a.txt", "b.txt"}));
  EXPECT_TRUE(ServeOpening(run.peer, kCfcBlock, "DNG")) << run.peer.Report();
  EXPECT_TRUE(ServeOpening(run.peer, kCfcBlock, "ERR")) << run.peer.Report();
  EXPECT_TRUE(ServeOpening(run.peer, kCleBlock)) << run.peer.Report();
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(TimeMasked(r.out), Summary("MuErase", 0, 0, 2));
  // " ZAURUS のファイル ｢S1:A.TXT｣ を削除できません (ファイルがないか、拒否されました: DNG)\n", then B.TXT's
  Bytes head = Hex("20 5a 41 55 52 55 53 20 82 cc 83 74 83 40 83 43 83 8b 20 a2");
  Bytes tail = Hex(
      "a3 20 82 f0 8d ed 8f 9c 82 c5 82 ab 82 dc 82 b9 82 f1 20 28 83 74 83 40 83 43 83 8b 82 aa 82 c8"
      "82 a2 82 a9 81 41 8b 91 94 db 82 b3 82 ea 82 dc 82 b5 82 bd 3a 20");
  EXPECT_EQ(r.err, Banner(kMuErase) + SpeedLine("19,200") + head + "S1:A.TXT" + tail + "DNG)\n" + head +
                       "S1:B.TXT" + tail + "ERR)\n");
}

TEST(MuErase, AListFileReplacesTheCommandLineNames) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("DEL.LST"), "MEMO     TXT       12 26-12-20  10:00\r\n"));
  ToolRun run;
  ASSERT_TRUE(run.Start("MuErase", {"-y", "other.txt", "-fDEL.LST"}, {}, dir.path()));
  ServeErase(run.peer, kMemoRequest);
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "\nS1:MEMO.TXT" + kErasing + "\n");
}

TEST(MuErase, NoNamesGiveTheUsage) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("EMPTY.LST"), " Directory of S1:\\\r\n.  <DIR>\r\n"));
  for (std::vector<std::string> args : {std::vector<std::string>{"-y"}, {"-y", "-fEMPTY.LST"}}) {
    ToolRun run;
    ASSERT_TRUE(run.Start("MuErase", args, {}, dir.path()));
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 1);
    Bytes head = Banner(kMuErase) + SpeedLine("19,200") + "\n\n>MuErase [-e]";
    EXPECT_EQ(r.err.substr(0, head.size()), head);
    EXPECT_TRUE(run.peer.ExpectNothing(30));
  }
}

}  // namespace
