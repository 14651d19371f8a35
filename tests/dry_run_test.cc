// MuGet -n against a scripted handheld: the dry run decides every name as the run
// does, with the run's messages and exit code, and only the transfer is skipped.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "e2e.h"

namespace {

using namespace e2e;

// " File ｢" name "｣ が書き込めません\n" as a UTF-8 locale shows it.
Bytes CannotWriteUtf8(const Bytes& name) { return " File ｢" + name + "｣ が書き込めません\n"; }

// A user who is not the owner of the test's folders.
std::pair<uid_t, gid_t> Nobody() {
  const passwd* pw = getpwnam("nobody");
  return pw != nullptr ? std::make_pair(pw->pw_uid, pw->pw_gid) : std::make_pair(uid_t{65534}, gid_t{65534});
}

TEST(DryRun, DecidesEveryNameAsTheRunWouldAndSkipsOnlyTheTransfer) {
  const Bytes twin = "S1:" + Hex("87 90") + ".TXT";  // CP932 87 90 and 81 E0 are both ≒
  const Bytes pcTwin = "≒.TXT";                      // ≒.TXT in UTF-8
  const Bytes longName = [] {
    Bytes name;
    for (int i = 0; i < 100; ++i) name += "ｱ";  // ｱ: one CP932 byte, three in UTF-8
    return name + ".TXT";
  }();
  struct Case {
    const char* what;
    const char* locale;
    std::function<void(const TempDir&)> setup;
    std::vector<std::string> args;                        // after -y, and -n for the dry run
    std::function<bool(testsupport::ScriptedPeer&)> run;  // the handheld's part in the run
    Bytes dryOut;                                         // what -n lists
    Bytes errTail;                                        // both end with it
    int exitCode;                                         // both give it
    bool otherUser = false;                               // run as a user who may not write in the folder
  } cases[] = {
      {"a FIFO cannot be written",
       "C",
       [](const TempDir& d) { ASSERT_EQ(mkfifo(d.File("A.TXT").c_str(), 0644), 0); },
       {"a.txt", "b.txt"},
       [](testsupport::ScriptedPeer&) { return true; },
       "",
       CannotWrite("A.TXT"),
       1},
      {"nor a folder",
       "C",
       [](const TempDir& d) { ASSERT_EQ(mkdir(d.File("B.TXT").c_str(), 0755), 0); },
       {"a.txt", "b.txt"},
       [](testsupport::ScriptedPeer& p) { return ServeFetch(p, "S1:A.TXT", "a"); },
       "S1:A.TXT\n",
       CannotWrite("B.TXT"),
       1},
      {"nor a name too long for the file system",
       "C.UTF-8",
       [](const TempDir&) {},
       {longName},
       [](testsupport::ScriptedPeer&) { return true; },
       "",
       CannotWriteUtf8(longName),
       1},
      {"nor such a name in a -d folder still to be made",
       "C.UTF-8",
       [](const TempDir&) {},
       {"-dnew", longName},
       [](testsupport::ScriptedPeer&) { return true; },
       "",
       CannotWriteUtf8(longName),
       1},
      {"a name with no form in the locale's encoding is refused, and the next is fetched",
       "C.UTF-8",
       [](const TempDir& d) { ASSERT_TRUE(WriteFile(d.File("GET.LST"), "\x80 TXT\r\nB TXT\r\n")); },
       {"-fGET.LST"},
       [](testsupport::ScriptedPeer& p) { return ServeFetch(p, "S1:B.TXT", "b"); },
       "S1:B.TXT\n",
       " ファイル名 ｢\\x80.TXT｣ は UTF-8 に変換できません\n",
       1},
      {"nor a -d folder that is a link leading nowhere",
       "C",
       [](const TempDir& d) { ASSERT_EQ(symlink("nowhere", d.File("gone").c_str()), 0); },
       {"-dgone", "a.txt"},
       [](testsupport::ScriptedPeer&) { return true; },
       "",
       Cp932(" Folder ｢gone｣ が使えません (No such file or directory)\n"),
       1},
      {"nor a -d folder that cannot be made",
       "C",
       [](const TempDir& d) { ASSERT_EQ(chmod(d.path().c_str(), 0755), 0); },
       {"-dnew/sub", "a.txt"},
       [](testsupport::ScriptedPeer&) { return true; },
       "",
       Cp932(" Folder ｢new/sub｣ が使えません (Permission denied)\n"),
       1,
       /*otherUser=*/true},
      {"a second handheld name for one PC file is refused",
       "C.UTF-8",
       [](const TempDir& d) {
         ASSERT_TRUE(WriteFile(d.File("GET.LST"), Hex("87 90") + Cp932(" TXT\r\n≒ TXT\r\n")));
       },
       {"-fGET.LST"},
       [&](testsupport::ScriptedPeer& p) { return ServeFetch(p, twin, "first"); },
       "S1:" + pcTwin + "\n",
       " ZAURUS のファイル ｢S1:" + pcTwin + "｣ (53 31 3A 81 E0 2E 54 58 54) は ｢S1:" + pcTwin +
           "｣ (53 31 3A 87 90 2E 54 58 54) と同じ PC のファイル ｢" + pcTwin + "｣ になるので受信しません\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult results[2];
    for (bool dry : {false, true}) {
      TempDir dir;
      c.setup(dir);
      std::vector<std::string> args = {"-y"};
      if (dry) args.push_back("-n");
      args.insert(args.end(), c.args.begin(), c.args.end());
      ToolRun run;
      if (c.otherUser) {
        run.prepare = [&run](testsupport::ChildProcess& child) {
          chmod(run.peer.SlavePath().c_str(), 0666);
          child.SetUser(Nobody().first, Nobody().second);
        };
      }
      ASSERT_TRUE(run.Start("MuGet", args, {{"LC_ALL", c.locale}}, dir.path()));
      if (!dry) {
        EXPECT_TRUE(c.run(run.peer)) << run.peer.Report();
      }
      results[dry] = run.child->Wait();
      EXPECT_TRUE(run.peer.ExpectNothing(30)) << (dry ? "-n sends nothing\n" : "") << run.peer.Report();
    }
    const RunResult& real = results[0];
    const RunResult& dry = results[1];
    EXPECT_EQ(dry.out, c.dryOut);
    EXPECT_EQ(dry.err, real.err);
    ASSERT_GE(dry.err.size(), c.errTail.size());
    EXPECT_EQ(dry.err.substr(dry.err.size() - c.errTail.size()), c.errTail) << testsupport::ToHex(dry.err);
    EXPECT_EQ(real.exit_code, c.exitCode);
    EXPECT_EQ(dry.exit_code, c.exitCode);
  }
}

}  // namespace
