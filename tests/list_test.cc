// MuList end to end against a scripted handheld: standard output and the saved
// listing hold the payload bytes exactly, and nothing else; a run that fails leaves
// an earlier saved listing as it was.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "e2e.h"

namespace {

using namespace e2e;
using Entries = std::vector<std::string>;

// "RFF" S1:*.* NUL: 10 bytes
const Bytes kAllRequest = Hex("01 01 FE 0A 00 52 46 46 53 31 3A 2A 2E 2A 00 1E 02");
// "RFF" S1:*.TXT NUL and "RFF" A:*.* NUL
const Bytes kTxtRequest = Hex("01 01 FE 0C 00 52 46 46 53 31 3A 2A 2E 54 58 54 00 F4 02");
// The length after FE is 09 00, low byte first: 3 for "RFF", 5 for "A:*.*" and 1 for the NUL. The
// last two bytes are the sum of those nine, 0x01DB, again low byte first. A request for another
// name needs both worked out anew.
const Bytes kADriveRequest = Hex("01 01 FE 09 00 52 46 46 41 3A 2A 2E 2A 00 DB 01");

// Every byte value, with CR LF and Shift-JIS among them: all must pass unchanged.
const Bytes kListing = " Directory of S1:\\\r\nMEMO     TXT       12\r\n" + Pattern(256);

// Plays the handheld for one name: the "CFF" opening, the exact request, then the reply blocks.
// Each listed name has an opening of its own, so a run with two names needs two calls, in the
// order of the names. The checks are EXPECT, so after a mismatch the script goes on and the caller
// still collects the tool's result.
void ServeListing(testsupport::ScriptedPeer& peer, const Bytes& request, const std::vector<Bytes>& reply) {
  EXPECT_TRUE(ServeOpening(peer, kCffBlock)) << peer.Report();
  EXPECT_TRUE(peer.AcceptMessage({request})) << peer.Report();
  EXPECT_TRUE(peer.ServeReply(reply)) << peer.Report();
}

TEST(MuList, NoNamesListAllOfS1) {
  ToolRun run;
  ASSERT_TRUE(run.Start("MuList", {"-y"}));
  // The 299 bytes are cut at 100, inside the byte pattern, and each block carries its own "DOK".
  // The output can equal kListing only if that prefix is dropped from every block and the pieces
  // are joined with nothing between them.
  ServeListing(run.peer, kAllRequest, {"DOK" + kListing.substr(0, 100), "DOK" + kListing.substr(100)});
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kListing);
  EXPECT_EQ(r.err, Banner(kMuList) + SpeedLine("19,200") + kShiftJisNamesNote);  // the pattern's bytes
}

TEST(MuList, NamesAreUpperCasedAndListedBackToBackIntoStdoutAndTheFile) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("dir.lst"), "MEMO TXT\nOLD  TXT\n"));
  ToolRun run;
  // The -f stands between the two names and yet takes in both listings, so its place among the
  // arguments doesn't matter. A name without a drive gets S1:, while "a:*.*" keeps its own drive,
  // in upper case.
  ASSERT_TRUE(run.Start("MuList", {"-y", "*.txt", "-fdir.lst", "a:*.*"}, {}, dir.path()));
  ServeListing(run.peer, kTxtRequest, {"DOKfirst\r\n"});
  ServeListing(run.peer, kADriveRequest, {"DOKsecond\r\n"});
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "first\r\nsecond\r\n");
  EXPECT_EQ(ReadFile(dir.File("dir.lst")), "first\r\nsecond\r\n") << "replaced, not read, named as given";
  EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"dir.lst"});
}

TEST(MuList, ARefusalIsNamedItsPayloadShownAndTheSavedListingKept) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("DIR.LST"), "old"));
  ToolRun run;
  ASSERT_TRUE(run.Start("MuList", {"-y", "-fDIR.LST", "x.*"}, {}, dir.path()));
  // The refusal answers the opening itself, so no "RFF" request follows and ServeListing would not
  // fit here.
  EXPECT_TRUE(ServeOpening(run.peer, kCffBlock, "DNGno")) << run.peer.Report();
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "no") << "the handheld's own words";
  // The message shows the name as it was completed for the handheld, "S1:X.*", not as typed,
  // "x.*".
  EXPECT_EQ(r.err, Banner(kMuList) + SpeedLine("19,200") +
                       Cp932(" ZAURUS が ｢S1:X.*｣ の一覧を送りませんでした "
                             "(該当するファイルがないか、拒否されました: DNG)\n"));
  EXPECT_EQ(ReadFile(dir.File("DIR.LST")), "old");
  EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"DIR.LST"});
}

TEST(MuList, LinkEndPayloadStillReachesTheFile) {
  TempDir dir;
  ToolRun run;
  ASSERT_TRUE(run.Start("MuList", {"-y", "-e", "-fOUT.LST"}, {}, dir.path()));
  ServeListing(run.peer, kAllRequest, {"DOKlist"});
  // With -e a second opening, "CLE", follows the last listing. Its payload after "DOK" is joined
  // to the listing, so the saved file is not complete until this exchange is over.
  EXPECT_TRUE(ServeOpening(run.peer, kCleBlock, "DOK-bye")) << run.peer.Report();
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "list-bye");
  EXPECT_EQ(ReadFile(dir.File("OUT.LST")), "list-bye");
}

TEST(MuList, FAloneWritesNoFile) {
  TempDir dir;
  ToolRun run;
  // The later, bare -f cancels the -fX.LST before it.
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
  EXPECT_EQ(r.err,
            Banner(kMuList) + SpeedLine("19,200") + Cp932(" File ｢no/such/dir.lst｣ が書き込めません\n"));
  // The line stays silent, which shows that the output file is tried before the opening is sent.
  EXPECT_TRUE(run.peer.ExpectNothing(30));
}

TEST(MuList, AListingCutShortByAFullDiskIsReported) {
  TempDir dir;
  ToolRun run;
  // The last argument limits the size of files the tool may write to 3000 bytes, less than the
  // 5000 of the listing. The limit counts for regular files and not for a pipe, which is why
  // standard output can still be complete.
  ASSERT_TRUE(run.Start("MuList", {"-y", "-fDIR.LST"}, {}, dir.path(), testsupport::StdinMode::kPipe, 3000));
  ServeListing(run.peer, kAllRequest, {"DOK" + Pattern(5000)});
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, Pattern(5000)) << "standard output still gets everything";
  EXPECT_NE(r.err.find(Cp932(" File ｢DIR.LST｣")), std::string::npos);
}

// An earlier listing, Shift-JIS and binary bytes among it, that a failed run must
// leave byte for byte.
const Bytes kEarlierListing = Cp932("MEMO     TXT\r\nメモ     TXT\r\n") + Pattern(300, 7);

// Writes content at path under dir, in a folder "sub" if the path names one.
void PlaceListing(const TempDir& dir, const std::string& path, const Bytes& content) {
  // A failed ASSERT leaves only this helper, not the test that called it.
  if (path.find('/') != std::string::npos) {
    ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
  }
  ASSERT_TRUE(WriteFile(dir.File(path), content));
}

// Nothing under dir but the listing at path (and its folder).
void ExpectListingAlone(const TempDir& dir, const std::string& path) {
  if (path.find('/') == std::string::npos) {
    EXPECT_EQ(DirectoryEntries(dir.path()), Entries{path});
  } else {
    // Both levels are looked at, since a leftover could lie beside the listing in "sub" or in the
    // working folder above it.
    EXPECT_EQ(DirectoryEntries(dir.path()), Entries{"sub"});
    EXPECT_EQ(DirectoryEntries(dir.File("sub")), Entries{path.substr(path.find('/') + 1)});
  }
}

// Serves "CFF" and the request for S1:*.*, then the first block of the listing, and
// leaves the handheld silent before the next one.
void ServeFirstBlockOnly(ToolRun& run) {
  EXPECT_TRUE(ServeOpening(run.peer, kCffBlock)) << run.peer.Report();
  EXPECT_TRUE(run.peer.AcceptMessage({kAllRequest})) << run.peer.Report();
  // Sent by hand, because ServeReply would carry the reply through to its end. Waiting for the 06
  // makes sure that whatever a caller does next reaches the tool in the middle of a reply.
  run.peer.Send(Block(1, "DOK" + Pattern(200)));
  EXPECT_TRUE(run.peer.Expect(Hex("06"))) << "the first block was taken";
}

TEST(MuList, ARunThatFailsLeavesTheEarlierListingAsItWasAndNoOtherFile) {
  struct Case {
    const char* what;
    const char* path;  // the -f value, under the working folder
    std::function<void(ToolRun&)> serve;
    // ESC and a signal must come before the time-out; the others wait for it.
    const char* timeoutMs = "500";
    testsupport::StdinMode stdinMode = testsupport::StdinMode::kPipe;
    rlim_t fileSizeLimit = 0;
  } cases[] = {
      {"silence after ENQ", "DIR.LST",
       [](ToolRun& run) { EXPECT_TRUE(run.peer.AcceptMessage({kCffBlock})) << run.peer.Report(); }},
      {"a damaged reply block, three tries running", "DIR.LST",
       [](ToolRun& run) {
         // A bad sum doesn't stop the tool at once: it acknowledges the block, takes the rest of
         // the reply and then starts again from the "CFF" opening. The third failure in a row ends
         // the run, so the script must serve exactly three rounds.
         for (int tryNumber = 1; tryNumber <= 3; ++tryNumber) {
           EXPECT_TRUE(ServeOpening(run.peer, kCffBlock)) << run.peer.Report();
           EXPECT_TRUE(run.peer.AcceptMessage({kAllRequest})) << run.peer.Report();
           Bytes bad = Block(1, "DOK" + Pattern(200));
           // Flips one bit in the last byte, the high half of the sum. The payload is intact, so
           // only the comparison of sums can notice the damage.
           bad[bad.size() - 1] ^= 0x40;
           run.peer.Send(bad);
           EXPECT_TRUE(run.peer.Expect(Hex("06"))) << run.peer.Report();
           EXPECT_TRUE(run.peer.ServeReply({"DOKrest"})) << run.peer.Report();
         }
       }},
      {"the name refused", "DIR.LST",
       [](ToolRun& run) { EXPECT_TRUE(ServeOpening(run.peer, kCffBlock, "DNG")) << run.peer.Report(); }},
      {"the request refused with words", "DIR.LST",
       [](ToolRun& run) {
         // The refusal comes after a good block, so part of a listing has already arrived and must
         // not replace the saved one.
         ServeListing(run.peer, kAllRequest, {"DOKMEMO     TXT\r\n", "DNGcut short"});
       }},
      {"a second reply block that never comes", "DIR.LST", ServeFirstBlockOnly},
      {"the same, into a file in a folder", "sub/DIR.LST", ServeFirstBlockOnly},
      {"ESC", "DIR.LST",
       [](ToolRun& run) {
         ServeFirstBlockOnly(run);
         EXPECT_TRUE(run.child->WriteStdin("\x1b"));
       },
       "8000", testsupport::StdinMode::kTerminal},
      {"SIGTERM", "DIR.LST",
       [](ToolRun& run) {
         ServeFirstBlockOnly(run);
         // The loop expects exit code 1 here too: the tool has to catch the signal and end by
         // itself, not die of it.
         EXPECT_TRUE(run.child->SendSignal(SIGTERM));
       },
       "8000"},
      {"a full disk", "DIR.LST",
       [](ToolRun& run) {
         // The first block fits under the limit of 3000 bytes and the second goes past it, so the
         // write fails with part of the listing received.
         ServeListing(run.peer, kAllRequest, {"DOK" + Pattern(250), "DOK" + Pattern(5000)});
       },
       "500", testsupport::StdinMode::kPipe, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    PlaceListing(dir, c.path, kEarlierListing);
    ToolRun run;
    ASSERT_TRUE(run.Start("MuList", {"-y", std::string("-f") + c.path}, {{"MU_TIMEOUT_MS", c.timeoutMs}},
                          dir.path(), c.stdinMode, c.fileSizeLimit));
    c.serve(run);
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 1) << r.err;
    Bytes quiet = Banner(kMuList) + SpeedLine("19,200");
    // Banner and speed line appear in good runs as well; only text beyond them can be the reason
    // for the failure.
    EXPECT_GT(r.err.size(), quiet.size()) << "a message says why";
    if (c.fileSizeLimit != 0) {
      EXPECT_EQ(r.err, quiet + kShiftJisNamesNote + CannotWrite("DIR.LST"));  // the pattern's bytes
    }
    EXPECT_EQ(ReadFile(dir.File(c.path)), kEarlierListing);
    ExpectListingAlone(dir, c.path);
  }
}

TEST(MuList, ARunThatGetsToItsEndReplacesTheEarlierListingExactly) {
  for (const char* path : {"DIR.LST", "sub/DIR.LST"}) {
    SCOPED_TRACE(path);
    TempDir dir;
    // Doubled, the old content is 656 bytes against 299 for the new listing. Writing over it
    // without cutting it short would leave an old tail, which the comparison below would find.
    PlaceListing(dir, path, kEarlierListing + kEarlierListing);
    const std::string listing = dir.File(path);
    // A file newly made to take the old one's place would have a mode of its own, so 0640 survives
    // only if the tool carries it over.
    ASSERT_EQ(chmod(listing.c_str(), 0640), 0);
    ToolRun run;
    ASSERT_TRUE(run.Start("MuList", {"-y", std::string("-f") + path}, {}, dir.path()));
    ServeListing(run.peer, kAllRequest, {"DOK" + kListing.substr(0, 100), "DOK" + kListing.substr(100)});
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, kListing);
    EXPECT_EQ(ReadFile(listing), kListing) << "the new listing alone, nothing of the longer old one";
    struct stat info {};
    ASSERT_EQ(stat(listing.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << "the saved listing keeps its permissions";
    ExpectListingAlone(dir, path);
  }
}

TEST(MuList, ARunKilledMidReplyLeavesTheEarlierListingAndNothingElse) {
  if (!kLinuxFileCalls) GTEST_SKIP() << kNoLinuxFileCalls;  // an unnamed copy
  TempDir dir;
  // O_TMPFILE takes a folder and opens a file that has no name in it. SIGKILL can't be caught, so
  // no clean-up code runs, and only a file without a name vanishes by itself when the process
  // dies. Where the file system lacks such files the test is skipped.
  int probe = open(dir.path().c_str(), O_TMPFILE | O_RDWR, 0600);
  if (probe < 0) GTEST_SKIP() << "the test folder's file system has no unnamed files (O_TMPFILE)";
  close(probe);
  ASSERT_TRUE(WriteFile(dir.File("DIR.LST"), kEarlierListing));
  ToolRun run;
  ASSERT_TRUE(run.Start("MuList", {"-y", "-fDIR.LST"}, {}, dir.path()));
  ServeFirstBlockOnly(run);
  ASSERT_TRUE(run.child->SendSignal(SIGKILL));
  RunResult r = run.child->Wait();
  // Shows that the kill ended the run, and not an exit of the tool's own just before it.
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_EQ(ReadFile(dir.File("DIR.LST")), kEarlierListing);
  EXPECT_EQ(DirectoryEntries(dir.path()), Entries{"DIR.LST"});
}

}  // namespace
