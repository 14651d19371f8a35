// What the tools may touch on the PC, end to end: the names they refuse, the files
// MuPut opens, what MuGet (and MuList with its saved listing) does with permissions
// and links for an unprivileged user, and how MuGet's copy takes the target's place:
// flushed first, its folder after, and never left behind.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <regex>

#include <gtest/gtest.h>

#include "e2e.h"

namespace {

using namespace e2e;
using Entries = std::vector<std::string>;

const Bytes kNew = "new content";

std::pair<uid_t, gid_t> Nobody() {
  const passwd* pw = getpwnam("nobody");
  return pw != nullptr ? std::make_pair(pw->pw_uid, pw->pw_gid) : std::make_pair(uid_t{65534}, gid_t{65534});
}

struct stat StatOf(const std::string& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info;
}

// A folder (or file) with this owner and mode.
void Own(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
  ASSERT_EQ(lchown(path.c_str(), uid, gid), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// In a folder every user may enter: "work", left to each case to set up, and
// "tmp", this user's private temporary folder.
void MakeWorkAndTmp(const TempDir& dir, uid_t uid, gid_t gid) {
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.File("work").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.File("tmp").c_str(), 0700), 0);
  Own(dir.File("tmp"), uid, gid, 0700);
}

// A file with this content, owner and mode.
void OwnedFile(const std::string& path, uid_t uid, gid_t gid, mode_t mode, const Bytes& content = "old") {
  ASSERT_TRUE(WriteFile(path, content)) << path;
  Own(path, uid, gid, mode);
}

// The tool runs as this user, who is given the line too.
void RunAs(ToolRun& run, uid_t uid, gid_t gid) {
  run.prepare = [&run, uid, gid](testsupport::ChildProcess& child) {
    chmod(run.peer.SlavePath().c_str(), 0666);
    child.SetUser(uid, gid);
  };
}

// Serves MuGet's fetch of S1:MEMO.TXT with the new content.
void ServeMemo(testsupport::ScriptedPeer& peer) {
  EXPECT_TRUE(ServeFetch(peer, "S1:MEMO.TXT", kNew)) << peer.Report();
}

// " 受信したファイルは ｢" path "｣ に残してあります\n"
Bytes CopyKept(const Bytes& path) {
  return Hex("20 8e f3 90 4d 82 b5 82 bd 83 74 83 40 83 43 83 8b 82 cd 20 a2") + path +
         Hex("a3 20 82 c9 8e 63 82 b5 82 c4 82 a0 82 e8 82 dc 82 b7 0a");
}

// " 中断しました" on a line of its own: a signal ended the run.
const Bytes kStoppedBySignal = "\n " + Hex("92 86 92 66 82 b5 82 dc 82 b5 82 bd") + "\n";

// What MEMO.TXT is before the fetch: absent, a file, or a file with a second hard
// link OTHER.TXT (written into in place).
enum class Target { kAbsent, kExisting, kHardLinked };

void MakeTarget(const TempDir& dir, Target target) {
  if (target == Target::kAbsent) return;
  ASSERT_TRUE(WriteFile(dir.File("MEMO.TXT"), "old"));
  if (target == Target::kHardLinked) {
    ASSERT_EQ(link(dir.File("MEMO.TXT").c_str(), dir.File("OTHER.TXT").c_str()), 0);
  }
}

// The folder holds the target with this content (under both names when linked),
// and nothing else.
void ExpectOnlyTarget(const TempDir& dir, Target target, const Bytes& content) {
  switch (target) {
    case Target::kAbsent:
      EXPECT_EQ(DirectoryEntries(dir.path()), content.empty() ? Entries{} : Entries{"MEMO.TXT"});
      break;
    case Target::kExisting:
      EXPECT_EQ(DirectoryEntries(dir.path()), Entries{"MEMO.TXT"});
      break;
    case Target::kHardLinked:
      EXPECT_EQ(DirectoryEntries(dir.path()), (Entries{"MEMO.TXT", "OTHER.TXT"}));
      EXPECT_EQ(ReadFile(dir.File("OTHER.TXT")), content);
      break;
  }
  if (!content.empty()) {
    EXPECT_EQ(ReadFile(dir.File("MEMO.TXT")), content);
  }
}

// The preloaded recorder of file calls (tests/support/file_calls.cc), with what it should do.
std::vector<std::pair<std::string, std::string>> FileCalls(const std::string& log, const std::string& fail = "",
                                                           const std::string& signalAt = "") {
  std::vector<std::pair<std::string, std::string>> env = {
      {"LD_PRELOAD", FILE_CALLS_LIB}, {"FILE_CALLS_LOG", log},
      {"ASAN_OPTIONS", "verify_asan_link_order=0"}};  // a sanitized tool: the recorder comes first
  if (!fail.empty()) env.push_back({"FILE_CALLS_FAIL", fail});
  if (!signalAt.empty()) env.push_back({"FILE_CALLS_SIGNAL", signalAt});
  return env;
}

// The recorded calls with the folder as DIR, a random name as .MEMO.TXT.XXXXXX and
// an unnamed file as (unnamed).
std::vector<std::string> RecordedCalls(const std::string& log, const std::string& dir) {
  char real[4096];
  std::string folder = realpath(dir.c_str(), real) != nullptr ? real : dir;
  std::vector<std::string> calls;
  std::string text = ReadFile(log).value_or("");
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    for (size_t p; (p = line.find(folder)) != std::string::npos;) line.replace(p, folder.size(), "DIR");
    line = std::regex_replace(line, std::regex("\\.MEMO\\.TXT\\.[A-Za-z0-9]{6}"), ".MEMO.TXT.XXXXXX");
    line = std::regex_replace(line, std::regex("/#[0-9]+ \\(deleted\\)"), "/(unnamed)");
    calls.push_back(line);
  }
  return calls;
}

TEST(PcFiles, HiddenNamesAndNamesWithControlBytesAreRefusedBeforeTheOpeningCommand) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Bytes listFile, shown;
  } cases[] = {
      {"a dot file on the command line", {".profile"}, "", ".PROFILE"},
      {"a dot file in a saved listing", {"-fDIR.LST"}, "S1:.profile\r\n", ".PROFILE"},
      {"a dot file behind another drive", {"a:.netrc"}, "", ".NETRC"},
      {"a dot file in a folder", {"sub/.netrc"}, "", "SUB/.NETRC"},
      {"ESC and BEL in a listing", {"-fDIR.LST"}, "A\x1b]0;X\x07.TXT\n", "A\x1b]0;X\x07.TXT"},
      {"a tab", {"a\tb.txt"}, "", "A\tB.TXT"},
      {"DEL", {"x\x7f.txt"}, "", "X\x7f.TXT"},
  };
  for (const char* tool : {"MuGet", "MuPut"}) {
    bool get = std::string(tool) == "MuGet";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(tool) + ": " + c.what);
      TempDir dir;
      ASSERT_TRUE(WriteFile(dir.File(".profile"), "secret"));
      ASSERT_TRUE(WriteFile(dir.File(".NETRC"), "secret"));
      ASSERT_EQ(mkdir(dir.File("SUB").c_str(), 0755), 0);
      ASSERT_TRUE(WriteFile(dir.File("SUB/.NETRC"), "secret"));
      if (!c.listFile.empty()) {
        ASSERT_TRUE(WriteFile(dir.File("DIR.LST"), c.listFile));
      }
      Entries before = DirectoryEntries(dir.path());
      std::vector<std::string> args = {"-y", "-e"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      ToolRun run;
      ASSERT_TRUE(run.Start(tool, args, {}, dir.path()));
      RunResult r = run.child->Wait();
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, Banner(get ? kMuGet : kMuPut) + SpeedLine("19,200") +
                           (get ? CannotWrite(c.shown) : CannotRead(c.shown)));
      EXPECT_TRUE(run.peer.ExpectNothing(30)) << "the handheld hears nothing";
      EXPECT_EQ(DirectoryEntries(dir.path()), before);
      EXPECT_EQ(ReadFile(dir.File(".profile")), "secret");
      EXPECT_EQ(ReadFile(dir.File("SUB/.NETRC")), "secret");
    }
  }
}

TEST(PcFiles, MuPutSendsOnlyRegularFilesAndNoOpenCanHoldTheRun) {
  struct Case {
    const char* name;
    std::function<bool(const TempDir&)> make;
  } cases[] = {
      {"FIFO.TXT", [](const TempDir& d) { return mkfifo(d.File("FIFO.TXT").c_str(), 0644) == 0; }},
      {"ZERO.DAT", [](const TempDir& d) { return symlink("/dev/zero", d.File("ZERO.DAT").c_str()) == 0; }},
      {"DIR.TXT", [](const TempDir& d) { return mkdir(d.File("DIR.TXT").c_str(), 0755) == 0; }},
      {"LINK.TXT", [](const TempDir& d) {
         return mkdir(d.File("D").c_str(), 0755) == 0 && symlink("D", d.File("LINK.TXT").c_str()) == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_TRUE(c.make(dir));
    ToolRun run;
    ASSERT_TRUE(run.Start("MuPut", {"-y", "-e", c.name}, {}, dir.path()));
    RunResult r = run.child->Wait(5000);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, Banner(kMuPut) + SpeedLine("19,200") + CannotRead(c.name));
    EXPECT_TRUE(run.peer.ExpectNothing(30)) << "no CFD";
  }
}

TEST(PcFiles, AListFileThatIsAFolderCannotBeRead) {
  struct Case {
    const char* tool;
    Bytes banner;
  } cases[] = {{"MuGet", kMuGet}, {"MuPut", kMuPut}, {"MuErase", kMuErase}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    TempDir dir;
    ASSERT_EQ(mkdir(dir.File("SUB").c_str(), 0755), 0);
    ToolRun run;
    ASSERT_TRUE(run.Start(c.tool, {"-y", "-fSUB"}, {}, dir.path()));
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, Banner(c.banner) + SpeedLine("19,200") + CannotRead("SUB"));
    EXPECT_TRUE(run.peer.ExpectNothing(30));
  }
}

// MuGet run by an unprivileged user (or root, where the case says) on MEMO.TXT in
// dir/work, with dir/tmp as its TMPDIR: what a plain write would do, with the
// safety of the copy kept.
TEST(PcFiles, MuGetWritesAFileAsAPlainWriteWouldAndOnlyWhereTheUserMay) {
  const auto [nobody, nogroup] = Nobody();
  struct Case {
    const char* what;
    bool asRoot;
    std::function<void(const std::string& work)> setUp;
    bool fetched;  // refused ones end before "CFU"
    std::function<void(const std::string& work, const struct stat& before)> check;  // beyond the content
  } cases[] = {
      {"a read-only file", false,
       [&](const std::string& w) {
         Own(w, nobody, nogroup, 0755);
         OwnedFile(w + "/MEMO.TXT", nobody, nogroup, 0444);
       },
       false,
       [](const std::string& w, const struct stat&) { EXPECT_EQ(ReadFile(w + "/MEMO.TXT"), "old"); }},
      {"a new file in a folder the user cannot write", false,
       [&](const std::string& w) { Own(w, 0, 0, 0755); }, false, nullptr},
      {"another user's writable file in a shared folder", false,
       [&](const std::string& w) {
         Own(w, 0, 0, 01777);
         OwnedFile(w + "/MEMO.TXT", 0, 0, 0666);
       },
       true,
       [](const std::string& w, const struct stat& before) {
         struct stat after = StatOf(w + "/MEMO.TXT");
         EXPECT_EQ(after.st_uid, 0u) << "the owner stays";
         EXPECT_EQ(after.st_ino, before.st_ino);
         EXPECT_EQ(after.st_mode & 07777, 0666u);
       }},
      {"a file in a group the user is not in", false,
       [&](const std::string& w) {
         Own(w, nobody, nogroup, 0755);
         OwnedFile(w + "/MEMO.TXT", nobody, 0, 0664);
       },
       true,
       [](const std::string& w, const struct stat& before) {
         struct stat after = StatOf(w + "/MEMO.TXT");
         EXPECT_EQ(after.st_gid, 0u) << "the group stays";
         EXPECT_EQ(after.st_ino, before.st_ino);
       }},
      {"a writable file in a folder the user cannot write", false,
       [&](const std::string& w) {
         Own(w, 0, 0, 0755);
         OwnedFile(w + "/MEMO.TXT", nobody, nogroup, 0644);
       },
       true,
       [](const std::string& w, const struct stat& before) {
         EXPECT_EQ(StatOf(w + "/MEMO.TXT").st_ino, before.st_ino);
       }},
      {"a file with another hard link", false,
       [&](const std::string& w) {
         Own(w, nobody, nogroup, 0755);
         OwnedFile(w + "/MEMO.TXT", nobody, nogroup, 0644);
         ASSERT_EQ(link((w + "/MEMO.TXT").c_str(), (w + "/OTHER.TXT").c_str()), 0);
       },
       true,
       [](const std::string& w, const struct stat& before) {
         EXPECT_EQ(ReadFile(w + "/OTHER.TXT"), kNew);
         EXPECT_EQ(StatOf(w + "/MEMO.TXT").st_ino, before.st_ino);
         EXPECT_EQ(StatOf(w + "/MEMO.TXT").st_nlink, 2u);
         EXPECT_EQ(DirectoryEntries(w), (Entries{"MEMO.TXT", "OTHER.TXT"}));
       }},
      {"a set-user-ID file", false,
       [&](const std::string& w) {
         Own(w, nobody, nogroup, 0755);
         OwnedFile(w + "/MEMO.TXT", nobody, nogroup, 06755);
       },
       true,
       [&](const std::string& w, const struct stat&) {
         struct stat after = StatOf(w + "/MEMO.TXT");
         EXPECT_EQ(after.st_mode & 07777, 0755u) << "without set-user-ID and set-group-ID";
         EXPECT_EQ(after.st_uid, nobody);
       }},
      {"a symbolic link", false,
       [&](const std::string& w) {
         Own(w, nobody, nogroup, 0755);
         ASSERT_EQ(mkdir((w + "/REAL").c_str(), 0755), 0);
         Own(w + "/REAL", nobody, nogroup, 0755);
         OwnedFile(w + "/REAL/DATA.TXT", nobody, nogroup, 0644);
         ASSERT_EQ(symlink("REAL/DATA.TXT", (w + "/MEMO.TXT").c_str()), 0);
       },
       true,
       [](const std::string& w, const struct stat&) {
         EXPECT_TRUE(S_ISLNK(StatOf(w + "/MEMO.TXT").st_mode)) << "the link stays a link";
         EXPECT_EQ(ReadFile(w + "/REAL/DATA.TXT"), kNew);
         EXPECT_EQ(DirectoryEntries(w + "/REAL"), Entries{"DATA.TXT"});
       }},
      {"a dangling symbolic link", false,
       [&](const std::string& w) {
         Own(w, nobody, nogroup, 0755);
         ASSERT_EQ(symlink("NOWHERE.TXT", (w + "/MEMO.TXT").c_str()), 0);
       },
       false,
       [](const std::string& w, const struct stat&) {
         EXPECT_TRUE(S_ISLNK(StatOf(w + "/MEMO.TXT").st_mode));
         EXPECT_EQ(DirectoryEntries(w), Entries{"MEMO.TXT"});
       }},
      {"a FIFO", false,
       [&](const std::string& w) {
         Own(w, nobody, nogroup, 0755);
         ASSERT_EQ(mkfifo((w + "/MEMO.TXT").c_str(), 0666), 0);
       },
       false,
       [](const std::string& w, const struct stat&) { EXPECT_TRUE(S_ISFIFO(StatOf(w + "/MEMO.TXT").st_mode)); }},
      {"root replaces another user's file", true,
       [&](const std::string& w) {
         Own(w, 0, 0, 0755);
         OwnedFile(w + "/MEMO.TXT", nobody, nogroup, 0640);
       },
       true,
       [&](const std::string& w, const struct stat&) {
         struct stat after = StatOf(w + "/MEMO.TXT");
         EXPECT_EQ(after.st_uid, nobody);
         EXPECT_EQ(after.st_gid, nogroup);
         EXPECT_EQ(after.st_mode & 07777, 0640u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string work = dir.File("work"), tmp = dir.File("tmp");
    ASSERT_NO_FATAL_FAILURE(MakeWorkAndTmp(dir, nobody, nogroup));
    c.setUp(work);
    struct stat before = StatOf(work + "/MEMO.TXT");
    Entries entriesBefore = DirectoryEntries(work);
    ToolRun run;
    if (!c.asRoot) RunAs(run, nobody, nogroup);
    ASSERT_TRUE(run.Start("MuGet", {"-y", "-e", "memo.txt"}, {{"TMPDIR", tmp}}, work)) << run.child->Error();
    if (c.fetched) {
      ServeMemo(run.peer);
      EXPECT_TRUE(ServeOpening(run.peer, kCleBlock)) << run.peer.Report();
    }
    RunResult r = run.child->Wait();
    if (c.fetched) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(ReadFile(work + "/MEMO.TXT"), kNew);
    } else {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, Banner(kMuGet) + SpeedLine("19,200") + CannotWrite("MEMO.TXT"));
      EXPECT_TRUE(run.peer.ExpectNothing(30)) << "no CFU";
    }
    EXPECT_EQ(DirectoryEntries(work), entriesBefore) << "nothing added, nothing left";
    EXPECT_EQ(DirectoryEntries(tmp), Entries{}) << "a copy held in the temporary folder is gone";
    if (c.check) c.check(work, before);
  }
}

TEST(PcFiles, MuListSavesItsListingOnlyWhereTheUserMayWriteAndAsAPlainWriteWould) {
  const auto [nobody, nogroup] = Nobody();
  // "RFF" S1:*.* NUL
  const Bytes kAllRequest = Hex("01 01 FE 0A 00 52 46 46 53 31 3A 2A 2E 2A 00 1E 02");
  struct Case {
    const char* what;
    std::function<void(const std::string& work)> setUp;
    bool saved;  // refused ones end before "CFF"
  } cases[] = {
      {"a read-only file",
       [&](const std::string& w) {
         Own(w, nobody, nogroup, 0755);
         OwnedFile(w + "/DIR.LST", nobody, nogroup, 0444);
       },
       false},
      {"a new file in a folder the user cannot write", [&](const std::string& w) { Own(w, 0, 0, 0755); }, false},
      {"a writable file in a folder the user cannot write",
       [&](const std::string& w) {
         Own(w, 0, 0, 0755);
         OwnedFile(w + "/DIR.LST", nobody, nogroup, 0644, "old, and longer than the listing");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string work = dir.File("work"), tmp = dir.File("tmp");
    ASSERT_NO_FATAL_FAILURE(MakeWorkAndTmp(dir, nobody, nogroup));
    c.setUp(work);
    std::optional<Bytes> old = ReadFile(work + "/DIR.LST");
    struct stat before = StatOf(work + "/DIR.LST");
    ToolRun run;
    RunAs(run, nobody, nogroup);
    // Run from above the folder: the path given with -f names it.
    ASSERT_TRUE(run.Start("MuList", {"-y", "-fwork/DIR.LST"}, {{"TMPDIR", tmp}}, dir.path())) << run.child->Error();
    if (c.saved) {
      EXPECT_TRUE(ServeOpening(run.peer, kCffBlock)) << run.peer.Report();
      EXPECT_TRUE(run.peer.AcceptMessage({kAllRequest})) << run.peer.Report();
      EXPECT_TRUE(run.peer.ServeReply({"DOK" + kNew})) << run.peer.Report();
    }
    RunResult r = run.child->Wait();
    if (c.saved) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(ReadFile(work + "/DIR.LST"), kNew);
      EXPECT_EQ(StatOf(work + "/DIR.LST").st_ino, before.st_ino) << "written in place";
    } else {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, Banner(kMuList) + SpeedLine("19,200") + CannotWrite("work/DIR.LST"));
      EXPECT_TRUE(run.peer.ExpectNothing(30)) << "no CFF";
      EXPECT_EQ(ReadFile(work + "/DIR.LST"), old);
    }
    EXPECT_EQ(DirectoryEntries(work), old ? Entries{"DIR.LST"} : Entries{}) << "nothing added, nothing left";
    EXPECT_EQ(DirectoryEntries(tmp), Entries{}) << "a copy held in the temporary folder is gone";
  }
}

TEST(PcFiles, ALinkInAStickyFolderIsFollowedOnlyWhereTheKernelWouldFollowIt) {
  if (ReadFile("/proc/sys/fs/protected_symlinks").value_or("0").substr(0, 1) != "1") {
    GTEST_SKIP() << "fs.protected_symlinks is off on this machine, so the kernel follows every link";
  }
  // A link that a third user put into a shared sticky folder, naming the user's file.
  const auto [nobody, nogroup] = Nobody();
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string shared = dir.File("shared"), own = dir.File("own");
  ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(own.c_str(), 0755), 0);
  Own(shared, 0, 0, 01777);
  Own(own, nobody, nogroup, 0755);
  ASSERT_TRUE(WriteFile(own + "/DATA.TXT", "mine"));
  Own(own + "/DATA.TXT", nobody, nogroup, 0644);
  ASSERT_EQ(symlink((own + "/DATA.TXT").c_str(), (shared + "/MEMO.TXT").c_str()), 0);
  ASSERT_EQ(lchown((shared + "/MEMO.TXT").c_str(), 12345, 12345), 0);
  ToolRun run;
  RunAs(run, nobody, nogroup);
  ASSERT_TRUE(run.Start("MuGet", {"-y", "memo.txt"}, {}, shared));
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, Banner(kMuGet) + SpeedLine("19,200") + CannotWrite("MEMO.TXT"));
  EXPECT_TRUE(run.peer.ExpectNothing(30)) << "no CFU";
  EXPECT_EQ(ReadFile(own + "/DATA.TXT"), "mine");
}

// True when the wanted calls all came, in this order; others may come between them.
bool CameInOrder(const std::vector<std::string>& calls, const std::vector<std::string>& wanted) {
  auto at = calls.begin();
  for (const std::string& call : wanted) {
    at = std::find(at, calls.end(), call);
    if (at == calls.end()) return false;
    ++at;
  }
  return true;
}

// Only the order that keeps the data is asserted: the copy's flush, then the name
// it takes (or, in place, the copy named and flushed with its folder before the
// target's first byte changes), then the folder's flush.
TEST(PcFiles, TheCopyIsFlushedBeforeItTakesThePlaceOrIsWrittenInAndTheFolderAfter) {
  struct Case {
    const char* what;
    Target target;
    const char* fail;
    std::vector<std::string> calls;  // in this order
  } cases[] = {
      {"an existing file", Target::kExisting, "",
       {"fsync file DIR/(unnamed)", "exchange DIR/.MEMO.TXT.XXXXXX DIR/MEMO.TXT", "fsync folder DIR"}},
      {"a new file", Target::kAbsent, "", {"fsync file DIR/(unnamed)", "link MEMO.TXT", "fsync folder DIR"}},
      {"a hard-linked file", Target::kHardLinked, "",
       {"link DIR/.MEMO.TXT.XXXXXX", "fsync file DIR/(unnamed)", "fsync folder DIR", "write file DIR/MEMO.TXT",
        "truncate DIR/MEMO.TXT", "fsync file DIR/MEMO.TXT"}},
      // Where unnamed files are refused, the copy has a hidden name from the start.
      {"an existing file, no unnamed files", Target::kExisting, "tmpfile",
       {"fsync file DIR/.MEMO.TXT.XXXXXX", "exchange DIR/.MEMO.TXT.XXXXXX DIR/MEMO.TXT", "fsync folder DIR"}},
      {"a new file, no unnamed files", Target::kAbsent, "tmpfile",
       {"fsync file DIR/.MEMO.TXT.XXXXXX", "rename ./.MEMO.TXT.XXXXXX MEMO.TXT", "fsync folder DIR"}},
      {"a hard-linked file, no unnamed files", Target::kHardLinked, "tmpfile",
       {"fsync file DIR/.MEMO.TXT.XXXXXX", "fsync folder DIR", "write file DIR/MEMO.TXT", "truncate DIR/MEMO.TXT",
        "fsync file DIR/MEMO.TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir, logDir;
    MakeTarget(dir, c.target);
    ToolRun run;
    ASSERT_TRUE(run.Start("MuGet", {"-y", "memo.txt"}, FileCalls(logDir.File("calls"), c.fail), dir.path()));
    ServeMemo(run.peer);
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> calls = RecordedCalls(logDir.File("calls"), dir.path());
    EXPECT_TRUE(CameInOrder(calls, c.calls)) << testing::PrintToString(calls);
    ExpectOnlyTarget(dir, c.target, kNew);
  }
}

// A flush or the naming of the copy that fails: the target is untouched, the copy
// gone, and the handler hears no more.
TEST(PcFiles, AFlushOrNamingThatFailsEndsTheRunWithTheOldFileKept) {
  for (const char* fail : {"fsync-file", "fsync-folder", "link"}) {
    for (Target target : {Target::kExisting, Target::kAbsent, Target::kHardLinked}) {
      SCOPED_TRACE(std::string(fail) + ", target kind " + std::to_string(static_cast<int>(target)));
      TempDir dir, logDir;
      MakeTarget(dir, target);
      ToolRun run;
      ASSERT_TRUE(run.Start("MuGet", {"-y", "-e", "memo.txt"}, FileCalls(logDir.File("calls"), fail), dir.path()));
      ServeMemo(run.peer);
      RunResult r = run.child->Wait();
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, Banner(kMuGet) + SpeedLine("19,200") + CannotWrite("MEMO.TXT"));
      EXPECT_TRUE(run.peer.ExpectNothing(30)) << "no CLE";
      ExpectOnlyTarget(dir, target, target == Target::kAbsent ? "" : "old");
    }
  }
}

// Ctrl-C at a given call while the copy takes its place: the run ends either before
// the target changes (the old file kept) or once it is complete, and in either case
// nothing else is left in the folder.
TEST(PcFiles, ASignalWhileTheCopyIsPlacedEndsTheRunBeforeTheTargetChangesOrOnceItIsComplete) {
  struct Case {
    const char* what;
    Target target;
    const char* signalAt;
    Bytes left;
  } cases[] = {
      {"in place, while the copy is flushed", Target::kHardLinked, "fsync folder", "old"},
      {"in place, while the target is written", Target::kHardLinked, "write file", kNew},
      {"in place, as the target is cut to length", Target::kHardLinked, "truncate", kNew},
      {"by name, while the copy is flushed", Target::kExisting, "fsync file", "old"},
      {"by name, at the swap", Target::kExisting, "exchange", kNew},
      {"by name, while the folder is flushed", Target::kExisting, "fsync folder", kNew},
      {"a new file, while the copy is flushed", Target::kAbsent, "fsync file", ""},
      {"a new file, while the folder is flushed", Target::kAbsent, "fsync folder", kNew},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir, logDir;
    MakeTarget(dir, c.target);
    ToolRun run;
    ASSERT_TRUE(
        run.Start("MuGet", {"-y", "-e", "memo.txt"}, FileCalls(logDir.File("calls"), "", c.signalAt), dir.path()));
    ServeMemo(run.peer);
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, Banner(kMuGet) + SpeedLine("19,200") + kStoppedBySignal);
    EXPECT_TRUE(run.peer.ExpectNothing(30)) << "no CLE";
    ExpectOnlyTarget(dir, c.target, c.left);
  }
}

TEST(PcFiles, WhenWritingIntoAHardLinkedFileFailsTheCompleteCopyIsKeptAndNamed) {
  TempDir dir, logDir;
  ASSERT_TRUE(WriteFile(dir.File("MEMO.TXT"), "old"));
  ASSERT_EQ(link(dir.File("MEMO.TXT").c_str(), dir.File("OTHER.TXT").c_str()), 0);
  ToolRun run;
  ASSERT_TRUE(run.Start("MuGet", {"-y", "memo.txt"}, FileCalls(logDir.File("calls"), "truncate"), dir.path()));
  ServeMemo(run.peer);
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 1);
  Entries entries = DirectoryEntries(dir.path());
  ASSERT_EQ(entries.size(), 3u);
  const std::string kept = entries[0];  // the hidden name sorts first
  EXPECT_TRUE(std::regex_match(kept, std::regex("\\.MEMO\\.TXT\\.[A-Za-z0-9]{6}"))) << kept;
  char real[4096];
  ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
  EXPECT_EQ(r.err, Banner(kMuGet) + SpeedLine("19,200") + CannotWrite("MEMO.TXT") +
                       CopyKept(std::string(real) + "/" + kept));
  EXPECT_EQ(ReadFile(dir.File(kept)), kNew) << "the complete copy";
}

// The target of a write in place swapped for something else while the reply comes
// in: it is not opened for writing (a FIFO's open would wait for a reader for ever),
// and the run ends with both left as they are.
TEST(PcFiles, ATargetSwappedDuringTheFetchIsNeitherWaitedForNorWritten) {
  struct Case {
    const char* what;
    std::function<bool(const std::string& path)> swap;
    std::function<void(const std::string& path)> check;
  } cases[] = {
      {"a FIFO", [](const std::string& p) { return unlink(p.c_str()) == 0 && mkfifo(p.c_str(), 0666) == 0; },
       [](const std::string& p) { EXPECT_TRUE(S_ISFIFO(StatOf(p).st_mode)); }},
      {"another file", [](const std::string& p) { return unlink(p.c_str()) == 0 && WriteFile(p, "other"); },
       [](const std::string& p) { EXPECT_EQ(ReadFile(p), "other"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    MakeTarget(dir, Target::kHardLinked);
    ToolRun run;
    ASSERT_TRUE(run.Start("MuGet", {"-y", "memo.txt"}, {}, dir.path()));
    ASSERT_TRUE(ServeOpening(run.peer, kCfuBlock)) << run.peer.Report();
    ASSERT_TRUE(run.peer.AcceptMessage({kRfuMemoBlock})) << run.peer.Report();
    ASSERT_TRUE(c.swap(dir.File("MEMO.TXT")));
    EXPECT_TRUE(run.peer.ServeReply({"DOK" + kNew})) << run.peer.Report();
    RunResult r = run.child->Wait(5000);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, Banner(kMuGet) + SpeedLine("19,200") + CannotWrite("MEMO.TXT"));
    EXPECT_EQ(DirectoryEntries(dir.path()), (Entries{"MEMO.TXT", "OTHER.TXT"}));
    EXPECT_EQ(ReadFile(dir.File("OTHER.TXT")), "old");
    c.check(dir.File("MEMO.TXT"));
  }
}

// Where /proc/self/fd cannot be used (a container, a chroot, a private mount), the
// copy cannot be given a name later, nor a link resolved through it: MuGet works
// as on a file system without unnamed files.
TEST(PcFiles, WithoutProcSelfFdMuGetWritesAsWithANamedCopy) {
  const char* kUnshare = "/usr/bin/unshare";
  // The tool's own /proc/PID/fd hidden under an empty tmpfs, in a mount namespace
  // of its own: exec keeps the process id.
  const std::vector<std::string> hideFd = {kUnshare, "-m", "/bin/sh", "-c",
                                           "mount -t tmpfs none /proc/$$/fd && exec \"$@\"", "sh"};
  {
    std::vector<std::string> probe = hideFd;
    probe.push_back("/bin/true");
    testsupport::ChildProcess child(probe);
    child.SetStdin(testsupport::StdinMode::kNull);
    if (access(kUnshare, X_OK) != 0 || !child.Start() || child.Wait().exit_code != 0) {
      GTEST_SKIP() << "no mount namespace here (unshare -m and mount need CAP_SYS_ADMIN)";
    }
  }
  for (Target target : {Target::kExisting, Target::kAbsent, Target::kHardLinked}) {
    SCOPED_TRACE("target kind " + std::to_string(static_cast<int>(target)));
    TempDir dir;
    MakeTarget(dir, target);
    ToolRun run;
    run.wrapper = hideFd;
    ASSERT_TRUE(run.Start("MuGet", {"-y", "-e", "memo.txt"}, {}, dir.path())) << run.child->Error();
    ServeMemo(run.peer);
    EXPECT_TRUE(ServeOpening(run.peer, kCleBlock)) << run.peer.Report();
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ExpectOnlyTarget(dir, target, kNew);
  }
}

// Extended attributes (ACLs and security labels among them) live on the inode, so
// a file that has any is written into in place, as a plain write would.
TEST(PcFiles, MuGetKeepsTheExtendedAttributesOfTheFileItWrites) {
  TempDir dir;
  MakeTarget(dir, Target::kExisting);
  const std::string path = dir.File("MEMO.TXT");
  if (setxattr(path.c_str(), "user.origin", "zaurus", 6, 0) != 0) {
    GTEST_SKIP() << "the test folder's file system refuses user.* extended attributes";
  }
  ino_t inode = StatOf(path).st_ino;
  ToolRun run;
  ASSERT_TRUE(run.Start("MuGet", {"-y", "memo.txt"}, {}, dir.path()));
  ServeMemo(run.peer);
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ExpectOnlyTarget(dir, Target::kExisting, kNew);
  EXPECT_EQ(StatOf(path).st_ino, inode);
  char value[16] = {};
  EXPECT_EQ(getxattr(path.c_str(), "user.origin", value, sizeof value), 6);
  EXPECT_STREQ(value, "zaurus");
}

TEST(PcFiles, AFetchKilledMidReplyLeavesNothingBehind) {
  for (bool targetExists : {true, false}) {
    SCOPED_TRACE(targetExists ? "existing file" : "new file");
    TempDir dir;
    int probe = open(dir.path().c_str(), O_TMPFILE | O_RDWR, 0600);
    if (probe < 0) GTEST_SKIP() << "the test folder's file system has no unnamed files (O_TMPFILE)";
    close(probe);
    if (targetExists) {
      ASSERT_TRUE(WriteFile(dir.File("MEMO.TXT"), "old"));
    }
    ToolRun run;
    ASSERT_TRUE(run.Start("MuGet", {"-y", "memo.txt"}, {}, dir.path()));
    ASSERT_TRUE(ServeOpening(run.peer, kCfuBlock)) << run.peer.Report();
    ASSERT_TRUE(run.peer.AcceptMessage({kRfuMemoBlock})) << run.peer.Report();
    run.peer.Send(Block(1, "DOK" + Pattern(247)));
    ASSERT_TRUE(run.peer.Expect(Hex("06"))) << "the block was taken";
    ASSERT_TRUE(run.child->SendSignal(SIGKILL));
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_EQ(DirectoryEntries(dir.path()), targetExists ? Entries{"MEMO.TXT"} : Entries{});
    if (targetExists) {
      EXPECT_EQ(ReadFile(dir.File("MEMO.TXT")), "old");
    }
  }
}

}  // namespace
