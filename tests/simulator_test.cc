// zaurus-sim as someone trying it by hand meets it: the folder it serves, its
// command line, --link, and a tool that broke off in the middle of a message.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e.h"

namespace {

using namespace e2e;

std::string LinkTarget(const std::string& path) {
  char buf[4096];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf);
  return n < 0 ? "" : std::string(buf, static_cast<size_t>(n));
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

TEST(Simulator, WithoutDirItServesANewEmptyTemporaryFolderAndNamesIt) {
  TempDir tmp, pc;
  ASSERT_TRUE(WriteFile(pc.File("A.TXT"), "a"));
  // Left empty, the folder goes at exit; with a file in it, it stays and is named.
  for (bool store : {false, true}) {
    SCOPED_TRACE(store ? "a file stored" : "nothing stored");
    Simulator sim;
    ASSERT_TRUE(sim.StartWith({"--time-limit", "60"}, {{"TMPDIR", tmp.path()}}));
    EXPECT_EQ(sim.slavePath.compare(0, 9, "/dev/pts/"), 0) << "the first line is the pty: " << sim.slavePath;
    ASSERT_TRUE(sim.child->WaitForStderr(")\n", 5000)) << sim.child->Err();
    const std::string said = "zaurus-sim: drive S1: is the new empty folder ";
    std::string err = sim.child->Err();
    ASSERT_EQ(err.compare(0, said.size(), said), 0) << err;
    std::string folder = err.substr(said.size(), err.find(' ', said.size()) - said.size());
    EXPECT_EQ(folder.compare(0, tmp.path().size() + 12, tmp.path() + "/zaurus-sim."), 0) << folder;
    EXPECT_EQ(err.substr(said.size() + folder.size()), " (removed at exit if it is still empty)\n");
    EXPECT_EQ(DirectoryEntries(folder), std::vector<std::string>{});

    RunResult run = sim.Run(store ? "MuPut" : "MuList", {"-e", store ? "A.TXT" : "*.*"}, pc.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    RunResult end = sim.child->Wait(10000);
    EXPECT_EQ(end.exit_code, 0);
    if (store) {
      EXPECT_EQ(DirectoryEntries(folder), std::vector<std::string>{"A.TXT"});
      EXPECT_NE(end.err.find("zaurus-sim: the files of drive S1: stay in " + folder + "\n"),
                std::string::npos)
          << end.err;
    } else {
      EXPECT_FALSE(Exists(folder));
    }
  }
}

TEST(Simulator, AMissingDirIsMade) {
  TempDir base, pc;
  ASSERT_TRUE(WriteFile(pc.File("A.TXT"), "a"));
  std::string dir = base.File("new/zaurus");
  Simulator sim;
  ASSERT_TRUE(sim.Start(dir));
  ASSERT_TRUE(sim.child->WaitForStderr("\n", 5000));
  EXPECT_EQ(sim.child->Err(), "zaurus-sim: made the folder " + dir + " for drive S1:\n");
  RunResult put = sim.Run("MuPut", {"-e", "A.TXT"}, pc.path());
  ASSERT_EQ(put.exit_code, 0) << put.err;
  EXPECT_EQ(ReadFile(dir + "/A.TXT"), "a");
  EXPECT_EQ(sim.child->Wait(10000).exit_code, 0);
}

TEST(Simulator, AWrongCommandLineIsNamedWithoutTheWholeUsage) {
  TempDir dir;
  struct Row {
    std::vector<std::string> args;
    std::string err;
  };
  const Row rows[] = {
      {{"--frobnicate"}, "zaurus-sim: unknown option '--frobnicate'; try zaurus-sim --help\n"},
      {{"--dir", dir.path(), "-x"}, "zaurus-sim: unknown option '-x'; try zaurus-sim --help\n"},
      {{"--dir", dir.path(), "extra"}, "zaurus-sim: unexpected argument 'extra'; try zaurus-sim --help\n"},
      {{"--dir"}, "zaurus-sim: --dir needs a value\n"},
      {{"--time-limit", "0"}, "zaurus-sim: bad --time-limit: 0\n"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> argv = {ToolPath("zaurus-sim")};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    RunResult r = testsupport::RunProgram(argv);
    SCOPED_TRACE(row.err);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, row.err);
  }
}

TEST(Simulator, LinkReplacesOnlyALinkToAPtyThatIsGone) {
  TempDir dir, pc;
  std::vector<std::string> base = {ToolPath("zaurus-sim"), "--dir", dir.path(),
                                   "--time-limit",         "60",    "--link"};
  auto run_with_link = [&](const std::string& link) {
    std::vector<std::string> argv = base;
    argv.push_back(link);
    return testsupport::RunProgram(argv);
  };

  // Someone's own link, and a plain file, stay as they are.
  ASSERT_TRUE(WriteFile(pc.File("notes.txt"), "mine"));
  ASSERT_EQ(symlink(pc.File("notes.txt").c_str(), pc.File("mylink").c_str()), 0);
  RunResult own = run_with_link(pc.File("mylink"));
  EXPECT_EQ(own.exit_code, 2);
  EXPECT_EQ(own.err, "zaurus-sim: --link " + pc.File("mylink") + ": in use (it points to " +
                         pc.File("notes.txt") + ")\n");
  EXPECT_EQ(LinkTarget(pc.File("mylink")), pc.File("notes.txt"));
  RunResult file = run_with_link(pc.File("notes.txt"));
  EXPECT_EQ(file.exit_code, 2);
  EXPECT_EQ(file.err, "zaurus-sim: --link " + pc.File("notes.txt") + ": in use\n");
  EXPECT_EQ(ReadFile(pc.File("notes.txt")), "mine");

  // A link left by a simulator that is gone is taken over; a running one's is not.
  std::string link = pc.File("ZAURUS");
  ASSERT_EQ(symlink("/dev/pts/987654", link.c_str()), 0);
  Simulator first;
  ASSERT_TRUE(first.Start(dir.path(), {"--link", link}));
  EXPECT_EQ(LinkTarget(link), first.slavePath);
  RunResult second = run_with_link(link);
  EXPECT_EQ(second.exit_code, 2);
  EXPECT_EQ(second.err, "zaurus-sim: --link " + link + ": in use (it points to " + first.slavePath + ")\n");
  EXPECT_EQ(LinkTarget(link), first.slavePath);
  RunResult quit = first.Run("MuList", {"-e"}, pc.path());
  EXPECT_EQ(quit.exit_code, 0) << quit.err;
  EXPECT_EQ(first.child->Wait(10000).exit_code, 0);
  EXPECT_FALSE(Exists(link)) << "removed at exit";

  // At exit, a link that no longer points to this simulator is left alone.
  Simulator third;
  ASSERT_TRUE(third.Start(dir.path(), {"--link", link}));
  ASSERT_EQ(unlink(link.c_str()), 0);
  ASSERT_EQ(symlink(pc.File("notes.txt").c_str(), link.c_str()), 0);
  EXPECT_EQ(third.Run("MuList", {"-e"}, pc.path()).exit_code, 0);
  EXPECT_EQ(third.child->Wait(10000).exit_code, 0);
  EXPECT_EQ(LinkTarget(link), pc.File("notes.txt"));
}

// Starts a simulator on the link. Other programs on the machine open ptys too, and
// one may take the number a killed simulator freed: then the link names a pty
// someone holds, which is rightly refused, and the link is reset by hand. A refused
// link whose pty is free again was the refused simulator's own (the fault this
// guards against), or its holder let it go meanwhile; trying again tells them apart,
// since the next simulator gets that free number again.
bool StartOnLink(Simulator& sim, const std::string& dir, const std::string& link) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::string before = LinkTarget(link);
    if (sim.Start(dir, {"--link", link})) return true;
    RunResult refused = sim.child->Wait(10000);
    EXPECT_EQ(refused.err, "zaurus-sim: --link " + link + ": in use (it points to " + before + ")\n");
    if (Exists(before)) {
      unlink(link.c_str());
      EXPECT_EQ(symlink("/dev/pts/987654", link.c_str()), 0) << "the link could not be pointed elsewhere";
    }
  }
  ADD_FAILURE() << "the link was refused every time";
  return false;
}

TEST(Simulator, ALinkLeftByAKilledSimulatorIsTakenByTheNextOnTheSameLink) {
  TempDir dir, pc;
  std::string link = pc.File("ZAURUS");
  // The next simulator is usually given the killed one's pty number, so the
  // link it finds points to the very slave it has just opened.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Simulator sim;
    ASSERT_TRUE(StartOnLink(sim, dir.path(), link));
    EXPECT_EQ(LinkTarget(link), sim.slavePath);
    ASSERT_TRUE(sim.child->SendSignal(SIGKILL));
    EXPECT_EQ(sim.child->Wait(10000).signal, SIGKILL);
    EXPECT_EQ(LinkTarget(link), sim.slavePath) << "a killed simulator leaves its link";
  }
  Simulator last;
  ASSERT_TRUE(StartOnLink(last, dir.path(), link));
  EXPECT_EQ(LinkTarget(link), last.slavePath);
  RunResult list = last.Run("MuList", {"-e"}, pc.path());
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_EQ(last.child->Wait(10000).exit_code, 0);
  EXPECT_FALSE(Exists(link)) << "removed at exit";
}

TEST(Simulator, AfterAToolIsKilledMidTransferTheNextIsServedAndNothingIsLeft) {
  TempDir zaurus, pc;
  ASSERT_TRUE(WriteFile(pc.File("BIG.BIN"), Pattern(4 << 20)));
  Simulator sim;
  ASSERT_TRUE(sim.Start(zaurus.path()));
  auto launched = sim.Launch("MuPut", {"BIG.BIN"}, pc.path());
  ASSERT_TRUE(launched);
  testsupport::ChildProcess& put = *launched;
  // The name's line ("送信中...") shows as the data blocks begin to go out; through
  // a pipe the count comes only once they have all gone.
  ASSERT_TRUE(put.WaitForStdout("...", 10000)) << put.Out();
  put.SendSignal(SIGKILL);
  put.Wait();

  RunResult list = sim.Run("MuList", {"-e"}, pc.path());
  ASSERT_EQ(list.exit_code, 0) << list.err;
  EXPECT_EQ(list.out.find("BIG"), std::string::npos) << list.out;
  RunResult end = sim.child->Wait(10000);
  EXPECT_EQ(end.exit_code, 0);
  EXPECT_NE(end.err.find("zaurus-sim: exchange dropped for a new message: the PC let go of the line\n"),
            std::string::npos)
      << end.err;
  EXPECT_EQ(DirectoryEntries(zaurus.path()), std::vector<std::string>{});
}

TEST(Simulator, ToolsRefusedWhileAnotherHoldsTheLineLeaveItsExchangeRunning) {
  TempDir zaurus, pc;
  // About three seconds on the paced line: time for the refusals to come mid-transfer.
  const Bytes data = Pattern(64 << 10, 7);
  ASSERT_TRUE(WriteFile(pc.File("BIG.BIN"), data));
  Simulator sim;
  ASSERT_TRUE(sim.Start(zaurus.path(), {"--bps", "230400"}));
  auto launched = sim.Launch("MuPut", {"-e", "BIG.BIN"}, pc.path());
  ASSERT_TRUE(launched);
  testsupport::ChildProcess& put = *launched;
  // The name's line ("送信中...") shows as the data blocks begin to go out; through
  // a pipe the count comes only once they have all gone.
  ASSERT_TRUE(put.WaitForStdout("...", 10000)) << put.Out();

  const Bytes inUse = Cp932(" Port ｢") + sim.slavePath +
                      Cp932("｣ は他のプログラムが使用中です (port in use)\n");
  const struct {
    std::string tool;
    std::vector<std::string> args;
    Bytes name;
  } refused[] = {
      {"MuList", {"-e"}, kMuList},
      {"MuGet", {"MEMO.TXT"}, kMuGet},
      {"MuQuit", {}, kMuQuit},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.tool);
    RunResult r = sim.Run(row.tool, row.args, pc.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Banner(row.name) + inUse);
  }
  EXPECT_EQ(DirectoryEntries(pc.path()), std::vector<std::string>{"BIG.BIN"});

  RunResult done = put.Wait(30000);
  EXPECT_EQ(done.exit_code, 0) << done.err;
  EXPECT_EQ(done.err, Banner(kMuPut) + SpeedLine("19,200"));
  EXPECT_TRUE(ReadFile(zaurus.File("BIG.BIN")) == data) << "the stored copy is not the PC file";
  RunResult end = sim.child->Wait(10000);
  EXPECT_EQ(end.exit_code, 0);
  EXPECT_EQ(end.err, "") << "no exchange was dropped";
}

}  // namespace
