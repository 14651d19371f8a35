// MuList end to end against a scripted handheld: standard output and the saved
// listing hold the payload bytes exactly, and nothing else.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "e2e.h"

namespace {

using namespace e2e;

// "RFF" S1:*.* NUL: 10 bytes
const Bytes kAllRequest = Hex("01 01 FE 0A 00 52 46 46 53 31 3A 2A 2E 2A 00 1E 02");
// "RFF" S1:*.TXT NUL and "RFF" A:*.* NUL
const Bytes kTxtRequest = Hex("01 01 FE 0C 00 52 46 46 53 31 3A 2A 2E 54 58 54 00 F4 02");
const Bytes kADriveRequest = Hex("01 01 FE 09 00 52 46 46 41 3A 2A 2E 2A 00 DB 01");

// Every byte value, with CR LF and Shift-JIS among them: all must pass unchanged.
const Bytes kListing = " Directory of S1:\\\r\nMEMO     TXT       12\r\n" + Pattern(256);

void ServeListing(testsupport::ScriptedPeer& peer, const Bytes& request,
                  const std::vector<Bytes>& reply) {
  EXPECT_TRUE(ServeOpening(peer, kCffBlock)) << peer.Report();
  EXPECT_TRUE(peer.AcceptMessage({request})) << peer.Report();
  EXPECT_TRUE(peer.ServeReply(reply)) << peer.Report();
}

TEST(MuList, NoNamesListAllOfS1) {
  ToolRun run;
  ASSERT_TRUE(run.Start("MuList", {"-y"}));
  ServeListing(run.peer, kAllRequest, {"DOK" + kListing.substr(0, 100), "DOK" + kListing.substr(100)});
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kListing);
  EXPECT_EQ(r.err, Banner(kMuList) + SpeedLine("19,200"));
}

TEST(MuList, NamesAreUpperCasedAndListedBackToBackIntoStdoutAndTheFile) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("dir.lst"), "MEMO TXT\nOLD  TXT\n"));
  ToolRun run;
  ASSERT_TRUE(run.Start("MuList", {"-y", "*.txt", "-fdir.lst", "a:*.*"}, {}, dir.path()));
  ServeListing(run.peer, kTxtRequest, {"DOKfirst\r\n"});
  ServeListing(run.peer, kADriveRequest, {"DOKsecond\r\n"});
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "first\r\nsecond\r\n");
  EXPECT_EQ(ReadFile(dir.File("dir.lst")), "first\r\nsecond\r\n") << "emptied, not read, named as given";
  EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"dir.lst"});
}

TEST(MuList, ARefusalSkipsTheNameButItsPayloadIsWrittenOutToo) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("DIR.LST"), "old"));
  ToolRun run;
  ASSERT_TRUE(run.Start("MuList", {"-y", "-fDIR.LST", "x.*"}, {}, dir.path()));
  EXPECT_TRUE(ServeOpening(run.peer, kCffBlock, "DNGno")) << run.peer.Report();
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "no");
  EXPECT_EQ(ReadFile(dir.File("DIR.LST")), "no");
}

TEST(MuList, LinkEndPayloadStillReachesTheFile) {
  TempDir dir;
  ToolRun run;
  ASSERT_TRUE(run.Start("MuList", {"-y", "-e", "-fOUT.LST"}, {}, dir.path()));
  ServeListing(run.peer, kAllRequest, {"DOKlist"});
  EXPECT_TRUE(ServeOpening(run.peer, kCleBlock, "DOK-bye")) << run.peer.Report();
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "list-bye");
  EXPECT_EQ(ReadFile(dir.File("OUT.LST")), "list-bye");
}

TEST(MuList, FAloneWritesNoFile) {
  TempDir dir;
  ToolRun run;
  ASSERT_TRUE(run.Start("MuList", {"-y", "-fX.LST", "-f"}, {}, dir.path()));
  ServeListing(run.peer, kAllRequest, {"DOKlist"});
  EXPECT_EQ(run.child->Wait().exit_code, 0);
  EXPECT_TRUE(DirectoryEntries(dir.path()).empty());
}

TEST(MuList, AnOutputFileThatCannotBeCreatedEndsTheRunBeforeAnyCommand) {
  TempDir dir;
  ToolRun run;
  ASSERT_TRUE(run.Start("MuList", {"-y", "-fno/such/dir.lst"}, {}, dir.path()));
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, Banner(kMuList) + SpeedLine("19,200") + " File \xa2no/such/dir.lst\xa3" +
                       Hex("20 82 aa 8f 91 82 ab 8d 9e 82 df 82 dc 82 b9 82 f1 0a"));
  EXPECT_TRUE(run.peer.ExpectNothing(30));
}

TEST(MuList, AListingCutShortByAFullDiskIsReported) {
  TempDir dir;
  ToolRun run;
  ASSERT_TRUE(run.Start("MuList", {"-y", "-fDIR.LST"}, {}, dir.path(), testsupport::StdinMode::kPipe, 3000));
  ServeListing(run.peer, kAllRequest, {"DOK" + Pattern(5000)});
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, Pattern(5000)) << "standard output still gets everything";
  EXPECT_NE(r.err.find(" File \xa2" "DIR.LST\xa3"), std::string::npos);
}

}  // namespace
