// What the tools may touch on the PC, end to end: the names they refuse, the files
// MuPut opens, what MuGet (and MuList with its saved listing) does with permissions
// and links for an unprivileged user, and how MuGet's copy takes the target's place:
// flushed first, its folder after, and never left behind.
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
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
using Env = std::vector<std::pair<std::string, std::string>>;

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

Bytes CopyKept(const Bytes& path) {
  return Cp932(" 受信したファイルは ｢") + path + Cp932("｣ に残してあります\n");
}

// On a line of its own: a signal ended the run.
const Bytes kStoppedBySignal = Cp932("\n 中断しました\n");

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
    case Target::kExisting: EXPECT_EQ(DirectoryEntries(dir.path()), Entries{"MEMO.TXT"}); break;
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
std::vector<std::pair<std::string, std::string>> FileCalls(const std::string& log,
                                                           const std::string& fail = "",
                                                           const std::string& signalAt = "") {
  std::vector<std::pair<std::string, std::string>> env = {
      {"LD_PRELOAD", FILE_CALLS_LIB},
      {"FILE_CALLS_LOG", log},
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

// MuGet -y -e memo.txt run in dir with the recorder making `fail` fail, and served
// MEMO.TXT; then "CLE" where the run is to complete, else nothing more is heard.
RunResult FetchMemoWith(const TempDir& dir, const std::string& fail, bool completes) {
  TempDir logDir;
  ToolRun run;
  EXPECT_TRUE(
      run.Start("MuGet", {"-y", "-e", "memo.txt"}, FileCalls(logDir.File("calls"), fail), dir.path()));
  ServeMemo(run.peer);
  if (completes) {
    EXPECT_TRUE(ServeOpening(run.peer, kCleBlock)) << run.peer.Report();
  }
  RunResult r = run.child->Wait();
  if (!completes) {
    EXPECT_TRUE(run.peer.ExpectNothing(30)) << "no CLE";
  }
  return r;
}

TEST(PcFiles, HiddenNamesAndNamesWithControlBytesAreRefusedBeforeTheOpeningCommand) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Bytes listFile, shown;
    Bytes getSlot;        // the name as MuGet's refusal names it
    Bytes putShown = "";  // MuPut's, where it differs: a PC path keeps its folder as typed
    // MuPut's refusal of a name no handheld name can be (a typed one before the port
    // opens); empty: the file cannot be read
    Bytes putRefused = "";
  } cases[] = {
      {"a dot file on the command line", {".profile"}, "", ".PROFILE", "S1:.profile"},
      {"a dot file in a saved listing", {"-fDIR.LST"}, "S1:.profile\r\n", ".PROFILE", "S1:.PROFILE"},
      {"a dot file behind another drive", {"a:.netrc"}, "", ".NETRC", "a:.netrc"},
      {"a dot file in a folder", {"sub/.netrc"}, "", "SUB/.NETRC", "S1:sub/.netrc", "sub/.NETRC"},
      {"ESC and BEL in a listing",
       {"-fDIR.LST"},
       "A\x1b]0;X\x07.TXT\n",
       "A\x1b]0;X\x07.TXT",
       "S1:A\x1b]0;X\x07.TXT",
       "",
       "A\x1b]0;X\x07.TXT"},
      {"a tab", {"a\tb.txt"}, "", "A\tB.TXT", "S1:a\tb.txt", "", "a\tb.txt"},
      {"DEL", {"x\x7f.txt"}, "", "X\x7f.TXT", "S1:x\x7f.txt", "", "x\x7f.txt"},
  };
  auto notPcName = [](const Bytes& name) {
    return Cp932(" ファイル名 ｢") + name + Cp932("｣ は PC のファイル名にできないので受信しません\n");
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
      // MuGet names a typed one before the port opens (MuPut one with a control
      // byte, which no handheld name holds); a listed one is refused at
      // its place in the run, which then ends as a run with a refusal ends, with -e's
      // LinkEnd.
      bool listed = !c.listFile.empty();
      if ((get || !c.putRefused.empty()) && listed) {
        EXPECT_TRUE(ServeOpening(run.peer, kCleBlock)) << run.peer.Report();
      }
      RunResult r = run.child->Wait();
      EXPECT_EQ(r.exit_code, 1);
      Bytes putErr = !c.putRefused.empty()
                         ? Banner(kMuPut) + (listed ? SpeedLine("19,200") : "") + Cp932(" ファイル名 ｢") +
                               c.putRefused + Cp932("｣ は ZAURUS のファイル名にできないので送信しません\n")
                         : Banner(kMuPut) + SpeedLine("19,200") +
                               CannotRead(c.putShown.empty() ? c.shown : c.putShown);
      EXPECT_EQ(r.err,
                get ? Banner(kMuGet) + (listed ? SpeedLine("19,200") : "") + notPcName(c.getSlot) : putErr);
      EXPECT_TRUE(run.peer.ExpectNothing(30)) << "the handheld hears nothing (more)";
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
      {"LINK.TXT",
       [](const TempDir& d) {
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

// The path that getfacl shows for a file's access ACL, in its short form
// ("user::rw-" lines, without the header and the effective rights).
std::string AccessAcl(const std::string& path) {
  testsupport::ChildProcess child({"/usr/bin/getfacl", "-cE", path});
  child.SetStdin(testsupport::StdinMode::kNull);
  if (!child.Start()) return "(getfacl did not start)";
  return child.Wait().out;
}

// Runs setfacl with these arguments on path; false when it fails.
bool SetAcl(const std::vector<std::string>& args, const std::string& path) {
  std::vector<std::string> argv = {"/usr/bin/setfacl"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(path);
  testsupport::ChildProcess child(argv);
  child.SetStdin(testsupport::StdinMode::kNull);
  return child.Start() && child.Wait().exit_code == 0;
}

bool HasAccessAcl(const std::string& path) {
  return getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0;
}

Bytes NoTempFolder(const Bytes& folder) {
  return Cp932(" 一時ファイル用のフォルダ ｢") + folder + Cp932("｣ (TMPDIR) にファイルを作れません\n");
}

// The two tools that write a PC file: MuGet fetching MEMO.TXT into dir/work, run
// there, and MuList saving its listing with -fwork/MEMO.TXT, run from dir.
struct WritingTool {
  const char* name;
  Bytes banner, shown;
};
const WritingTool kGet = {"MuGet", kMuGet, "MEMO.TXT"};
const WritingTool kList = {"MuList", kMuList, "work/MEMO.TXT"};

bool StartWriting(ToolRun& run, const WritingTool& tool, const TempDir& dir, Env env) {
  if (std::string(tool.name) == "MuGet")
    return run.Start("MuGet", {"-y", "-e", "memo.txt"}, env, dir.File("work"));
  return run.Start("MuList", {"-y", "-e", "-fwork/MEMO.TXT"}, env, dir.path());
}

// Serves what the tool asks for, kNew being the file or the listing, then "CLE".
void ServeWriting(testsupport::ScriptedPeer& peer, const WritingTool& tool) {
  if (std::string(tool.name) == "MuGet") {
    ServeMemo(peer);
  } else {
    // "RFF" S1:*.* NUL
    EXPECT_TRUE(ServeOpening(peer, kCffBlock)) << peer.Report();
    EXPECT_TRUE(peer.AcceptMessage({Hex("01 01 FE 0A 00 52 46 46 53 31 3A 2A 2E 2A 00 1E 02")}))
        << peer.Report();
    EXPECT_TRUE(peer.ServeReply({"DOK" + kNew})) << peer.Report();
  }
  EXPECT_TRUE(ServeOpening(peer, kCleBlock)) << peer.Report();
}

using Check = std::function<void(const std::string& work, const struct stat& before)>;
struct WritingCase {
  const char* what;
  std::vector<WritingTool> tools;  // each runs the case
  bool asRoot;
  std::function<void(const std::string& work)> setUp;
  bool written;  // refused ones end before the opening command
  Check check;   // beyond the content
  Env env = {};
  Bytes refusal = "";  // the message of a refused one, when it is not "cannot be written"
};
// One case as one tool runs it.
struct WritingRun {
  WritingCase c;
  WritingTool tool;
};
// ctest lists a run by its description, not by the row's bytes.
void PrintTo(const WritingRun& run, std::ostream* os) { *os << run.tool.name << " " << run.c.what; }

std::vector<WritingRun> WritingRuns() {
  static const uid_t nobody = Nobody().first;
  static const gid_t nogroup = Nobody().second;
  const Check keptInode = [](const std::string& w, const struct stat& before) {
    EXPECT_EQ(StatOf(w + "/MEMO.TXT").st_ino, before.st_ino) << "written in place";
  };
  const Check modeIs0600 = [](const std::string& w, const struct stat&) {
    EXPECT_EQ(StatOf(w + "/MEMO.TXT").st_mode & 07777, 0600u);
  };
  static const std::string kPlainAclFile =
      "user::rw-\nuser:nobody:rw-\ngroup::r-x\nmask::rw-\nother::r--\n\n";
  const WritingCase cases[] = {
      {"a read-only file",
       {kGet, kList},
       false,
       [&](const std::string& w) {
         Own(w, nobody, nogroup, 0755);
         OwnedFile(w + "/MEMO.TXT", nobody, nogroup, 0444);
       },
       false,
       nullptr},
      {"a new file in a folder the user cannot write",
       {kGet, kList},
       false,
       [&](const std::string& w) { Own(w, 0, 0, 0755); },
       false,
       nullptr},
      // The copy of a file in a folder the user cannot write lies in TMPDIR.
      {"a writable file in a folder the user cannot write, TMPDIR missing",
       {kGet},
       false,
       [&](const std::string& w) {
         Own(w, 0, 0, 0755);
         OwnedFile(w + "/MEMO.TXT", nobody, nogroup, 0644);
       },
       false,
       nullptr,
       {{"TMPDIR", "/nonexistent/tmp"}},
       NoTempFolder("/nonexistent/tmp")},
      {"a writable file in a folder the user cannot write, TMPDIR where no file can be made",
       {kList},
       false,
       [&](const std::string& w) {
         Own(w, 0, 0, 0755);
         OwnedFile(w + "/MEMO.TXT", nobody, nogroup, 0644);
       },
       false,
       nullptr,
       {{"TMPDIR", "/proc"}},
       NoTempFolder("/proc")},
      {"another user's writable file in a shared folder",
       {kGet},
       false,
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
      {"a file in a group the user is not in",
       {kGet},
       false,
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
      {"a writable file in a folder the user cannot write",
       {kGet, kList},
       false,
       [&](const std::string& w) {
         Own(w, 0, 0, 0755);
         OwnedFile(w + "/MEMO.TXT", nobody, nogroup, 0644, "old, and longer than the listing");
       },
       true,
       keptInode},
      {"a file with another hard link",
       {kGet},
       false,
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
       }},
      {"a set-user-ID file",
       {kGet},
       false,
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
      {"a symbolic link",
       {kGet},
       false,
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
      {"a dangling symbolic link",
       {kGet},
       false,
       [&](const std::string& w) {
         Own(w, nobody, nogroup, 0755);
         ASSERT_EQ(symlink("NOWHERE.TXT", (w + "/MEMO.TXT").c_str()), 0);
       },
       false,
       [](const std::string& w, const struct stat&) {
         EXPECT_TRUE(S_ISLNK(StatOf(w + "/MEMO.TXT").st_mode));
       }},
      {"a FIFO",
       {kGet},
       false,
       [&](const std::string& w) {
         Own(w, nobody, nogroup, 0755);
         ASSERT_EQ(mkfifo((w + "/MEMO.TXT").c_str(), 0666), 0);
       },
       false,
       [](const std::string& w, const struct stat&) {
         EXPECT_TRUE(S_ISFIFO(StatOf(w + "/MEMO.TXT").st_mode));
       }},
      {"root replaces another user's file",
       {kGet},
       true,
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
      // A file system that refuses modes (bindfs --chmod-deny, some FUSE ones).
      {"a replaced file where modes are refused",
       {kGet},
       false,
       [&](const std::string& w) {
         Own(w, nobody, nogroup, 0755);
         OwnedFile(w + "/MEMO.TXT", nobody, nogroup, 0644);
       },
       true,
       [](const std::string& w, const struct stat&) {
         EXPECT_EQ(StatOf(w + "/MEMO.TXT").st_mode & 07777, 0644u);
       },
       {{"LD_PRELOAD", FILE_CALLS_LIB}, {"FILE_CALLS_FAIL", "fchmod:EPERM"}}},
      {"a replaced file where modes are refused and new files come out wider",
       {kGet},
       true,
       [&](const std::string& w) { OwnedFile(w + "/MEMO.TXT", 0, 0, 0640); },
       true,
       [](const std::string& w, const struct stat& before) {
         EXPECT_EQ(StatOf(w + "/MEMO.TXT").st_ino, before.st_ino) << "written in place";
         EXPECT_EQ(StatOf(w + "/MEMO.TXT").st_mode & 07777, 0640u);
       },
       {{"LD_PRELOAD", FILE_CALLS_LIB},
        {"FILE_CALLS_FAIL", "fchmod:ENOSYS"},
        {"FILE_CALLS_CREATE_MODE", "0777"}}},
      {"a new file where modes are refused",
       {kGet},
       false,
       [&](const std::string& w) { Own(w, nobody, nogroup, 0755); },
       true,
       [](const std::string& w, const struct stat&) {
         EXPECT_EQ(StatOf(w + "/MEMO.TXT").st_mode & 07777, 0644u);
       },
       {{"LD_PRELOAD", FILE_CALLS_LIB}, {"FILE_CALLS_FAIL", "fchmod:EOPNOTSUPP"}}},
      {"a new listing where modes are refused",
       {kList},
       false,
       [&](const std::string& w) { Own(w, nobody, nogroup, 0755); },
       true,
       [](const std::string& w, const struct stat&) {
         EXPECT_EQ(StatOf(w + "/MEMO.TXT").st_mode & 07777, 0644u);
       },
       {{"LD_PRELOAD", FILE_CALLS_LIB}, {"FILE_CALLS_FAIL", "fchmod:EPERM"}}},
      // A folder whose default ACL grants another user rw-: a replaced file keeps
      // exactly its own access ACL (none, here) and mode; a new one gets what a plain
      // create (0666 under that ACL) gives, the mask rw- included.
      {"a replaced file without an ACL in a folder with a default ACL",
       {kGet},
       true,
       [&](const std::string& w) {
         OwnedFile(w + "/MEMO.TXT", 0, 0, 0640);
         ASSERT_TRUE(SetAcl({"-d", "-m", "u:nobody:rw"}, w));
       },
       true,
       [](const std::string& w, const struct stat&) {
         EXPECT_FALSE(HasAccessAcl(w + "/MEMO.TXT")) << AccessAcl(w + "/MEMO.TXT");
         EXPECT_EQ(StatOf(w + "/MEMO.TXT").st_mode & 07777, 0640u);
       }},
      {"a replaced file with its own ACL in a folder with a default ACL",
       {kList},
       true,
       [&](const std::string& w) {
         OwnedFile(w + "/MEMO.TXT", 0, 0, 0640);
         ASSERT_TRUE(SetAcl({"-m", "u:nobody:r"}, w + "/MEMO.TXT"));
         ASSERT_TRUE(SetAcl({"-d", "-m", "u:nobody:rwx"}, w));
       },
       true,
       [](const std::string& w, const struct stat&) {
         EXPECT_EQ(AccessAcl(w + "/MEMO.TXT"),
                   "user::rw-\nuser:nobody:r--\ngroup::r--\nmask::r--\nother::---\n\n");
       }},
      {"a new file in a folder with a default ACL",
       {kGet, kList},
       true,
       [&](const std::string& w) {
         ASSERT_TRUE(SetAcl({"-d", "-m", "u:nobody:rw"}, w));
       },
       true,
       [&](const std::string& w, const struct stat&) {
         EXPECT_EQ(AccessAcl(w + "/MEMO.TXT"), kPlainAclFile);
       }},
  };
  std::vector<WritingRun> runs;
  for (const WritingCase& c : cases)
    for (const WritingTool& tool : c.tools) runs.push_back({c, tool});
  return runs;
}

class Writing : public testing::TestWithParam<WritingRun> {};

// MuGet and MuList run by an unprivileged user (or root, where the case says) on
// MEMO.TXT in dir/work, with dir/tmp as TMPDIR: what a plain write would do, with
// the safety of the copy kept.
TEST_P(Writing, AsAPlainWriteWouldAndOnlyWhereTheUserMay) {
  const WritingCase& c = GetParam().c;
  const WritingTool& tool = GetParam().tool;
  const auto [nobody, nogroup] = Nobody();
  // A replaced file's ACL is an extended attribute, kept only with Linux's calls.
  if (!kLinuxFileCalls && strncmp(c.what, "a replaced", 10) == 0 && strstr(c.what, "ACL") != nullptr)
    GTEST_SKIP() << kNoLinuxFileCalls;
  umask(022);  // a plain create's mode below is 0644
  TempDir dir;
  const std::string work = dir.File("work"), tmp = dir.File("tmp");
  ASSERT_NO_FATAL_FAILURE(MakeWorkAndTmp(dir, nobody, nogroup));
  ASSERT_NO_FATAL_FAILURE(c.setUp(work));
  struct stat before = StatOf(work + "/MEMO.TXT");
  // Never opened when it is a FIFO: that would wait for a writer.
  std::optional<Bytes> old = S_ISREG(before.st_mode) ? ReadFile(work + "/MEMO.TXT") : std::nullopt;
  Entries entriesAfter = DirectoryEntries(work);
  if (c.written && lstat((work + "/MEMO.TXT").c_str(), &before) != 0) {
    entriesAfter.push_back("MEMO.TXT");
    std::sort(entriesAfter.begin(), entriesAfter.end());
  }
  Env env = {{"TMPDIR", tmp},
             {"ASAN_OPTIONS", "verify_asan_link_order=0"}};  // a sanitized tool and a preload
  env.insert(env.end(), c.env.begin(), c.env.end());
  ToolRun run;
  if (!c.asRoot) RunAs(run, nobody, nogroup);
  ASSERT_TRUE(StartWriting(run, tool, dir, env)) << run.child->Error();
  if (c.written) ServeWriting(run.peer, tool);
  RunResult r = run.child->Wait();
  if (c.written) {
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFile(work + "/MEMO.TXT"), kNew);
  } else {
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, Banner(tool.banner) + SpeedLine("19,200") +
                         (c.refusal.empty() ? CannotWrite(tool.shown) : c.refusal));
    EXPECT_TRUE(run.peer.ExpectNothing(30)) << "no opening command";
    if (old) {
      EXPECT_EQ(ReadFile(work + "/MEMO.TXT"), old);
    }
  }
  EXPECT_EQ(DirectoryEntries(work), entriesAfter) << "nothing else added, nothing left";
  EXPECT_EQ(DirectoryEntries(tmp), Entries{}) << "a copy held in the temporary folder is gone";
  if (c.check) c.check(work, before);
}

INSTANTIATE_TEST_SUITE_P(PcFiles, Writing, testing::ValuesIn(WritingRuns()),
                         [](const testing::TestParamInfo<WritingRun>& run) {
                           return TestNameOf(std::string(run.param.tool.name) + " " + run.param.c.what);
                         });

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
  if (!kLinuxFileCalls) GTEST_SKIP() << kNoLinuxFileCalls;
  struct Case {
    const char* what;
    Target target;
    const char* fail;
    std::vector<std::string> calls;  // in this order
  } cases[] = {
      {"an existing file",
       Target::kExisting,
       "",
       {"fsync file DIR/(unnamed)", "exchange DIR/.MEMO.TXT.XXXXXX DIR/MEMO.TXT", "fsync folder DIR"}},
      {"a new file", Target::kAbsent, "", {"fsync file DIR/(unnamed)", "link MEMO.TXT", "fsync folder DIR"}},
      {"a hard-linked file",
       Target::kHardLinked,
       "",
       {"link DIR/.MEMO.TXT.XXXXXX", "fsync file DIR/(unnamed)", "fsync folder DIR", "reserve DIR/MEMO.TXT",
        "write file DIR/MEMO.TXT", "truncate DIR/MEMO.TXT", "fsync file DIR/MEMO.TXT"}},
      // Where unnamed files are refused, the copy has a hidden name from the start.
      {"an existing file, no unnamed files",
       Target::kExisting,
       "tmpfile",
       {"fsync file DIR/.MEMO.TXT.XXXXXX", "exchange DIR/.MEMO.TXT.XXXXXX DIR/MEMO.TXT", "fsync folder DIR"}},
      {"a new file, no unnamed files",
       Target::kAbsent,
       "tmpfile",
       {"fsync file DIR/.MEMO.TXT.XXXXXX", "rename ./.MEMO.TXT.XXXXXX MEMO.TXT", "fsync folder DIR"}},
      {"a hard-linked file, no unnamed files",
       Target::kHardLinked,
       "tmpfile",
       {"fsync file DIR/.MEMO.TXT.XXXXXX", "fsync folder DIR", "reserve DIR/MEMO.TXT",
        "write file DIR/MEMO.TXT", "truncate DIR/MEMO.TXT", "fsync file DIR/MEMO.TXT"}},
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
// gone, and the handler hears no more. Also where the file system cannot swap
// names, and the old file has to come back after a plain rename.
TEST(PcFiles, AFlushOrNamingThatFailsEndsTheRunWithTheOldFileKept) {
  for (const char* fail : {"fsync-file", "fsync-folder", "link", "renameat2,fsync-folder"}) {
    for (Target target : {Target::kExisting, Target::kAbsent, Target::kHardLinked}) {
      SCOPED_TRACE(std::string(fail) + ", target kind " + std::to_string(static_cast<int>(target)));
      if (!kLinuxFileCalls && strcmp(fail, "link") == 0) continue;  // linkat names unnamed files only
      TempDir dir;
      MakeTarget(dir, target);
      RunResult r = FetchMemoWith(dir, fail, false);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, Banner(kMuGet) + SpeedLine("19,200") + CannotWrite("MEMO.TXT"));
      ExpectOnlyTarget(dir, target, target == Target::kAbsent ? "" : "old");
    }
  }
}

// A folder that cannot be flushed at all (EINVAL or ENOTSUP from its fsync, as on
// some FUSE, SMB and virtual-machine shared folders) needs no flush: the file is
// written and kept.
TEST(PcFiles, AFolderThatCannotBeFlushedAtAllIsNoReasonToFail) {
  for (const char* fail : {"fsync-folder:EINVAL", "fsync-folder:ENOTSUP"}) {
    for (Target target : {Target::kExisting, Target::kAbsent, Target::kHardLinked}) {
      SCOPED_TRACE(std::string(fail) + ", target kind " + std::to_string(static_cast<int>(target)));
      TempDir dir;
      MakeTarget(dir, target);
      RunResult r = FetchMemoWith(dir, fail, true);
      EXPECT_EQ(r.exit_code, 0) << r.err;
      ExpectOnlyTarget(dir, target, kNew);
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
    if (!kLinuxFileCalls && strcmp(c.signalAt, "exchange") == 0) continue;
    TempDir dir, logDir;
    MakeTarget(dir, c.target);
    ToolRun run;
    ASSERT_TRUE(run.Start("MuGet", {"-y", "-e", "memo.txt"}, FileCalls(logDir.File("calls"), "", c.signalAt),
                          dir.path()));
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
  ASSERT_TRUE(
      run.Start("MuGet", {"-y", "memo.txt"}, FileCalls(logDir.File("calls"), "truncate"), dir.path()));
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

// The target changed while the reply comes in. One swapped for something else is
// not opened for writing (a FIFO's open would wait for a reader for ever) nor
// replaced: it is someone else's now, and the run ends with both left as they are.
// One that gained a hard link is written into in place, as if it had had the link
// from the start, so that the link is not broken.
TEST(PcFiles, ATargetChangedDuringTheFetchIsLeftAloneOrWrittenInPlace) {
  struct Case {
    const char* what;
    Target target;
    std::function<bool(const std::string& dir)> change;
    bool written;
    std::function<void(const std::string& dir)> check;
  } cases[] = {
      {"a linked target swapped for a FIFO", Target::kHardLinked,
       [](const std::string& d) {
         return unlink((d + "/MEMO.TXT").c_str()) == 0 && mkfifo((d + "/MEMO.TXT").c_str(), 0666) == 0;
       },
       false,
       [](const std::string& d) {
         EXPECT_TRUE(S_ISFIFO(StatOf(d + "/MEMO.TXT").st_mode));
         EXPECT_EQ(ReadFile(d + "/OTHER.TXT"), "old");
         EXPECT_EQ(DirectoryEntries(d), (Entries{"MEMO.TXT", "OTHER.TXT"}));
       }},
      {"a linked target swapped for another file", Target::kHardLinked,
       [](const std::string& d) {
         return unlink((d + "/MEMO.TXT").c_str()) == 0 && WriteFile(d + "/MEMO.TXT", "other");
       },
       false,
       [](const std::string& d) {
         EXPECT_EQ(ReadFile(d + "/MEMO.TXT"), "other");
         EXPECT_EQ(ReadFile(d + "/OTHER.TXT"), "old");
         EXPECT_EQ(DirectoryEntries(d), (Entries{"MEMO.TXT", "OTHER.TXT"}));
       }},
      {"a target swapped for another file", Target::kExisting,
       [](const std::string& d) {
         return WriteFile(d + "/NEW", "other") &&
                rename((d + "/NEW").c_str(), (d + "/MEMO.TXT").c_str()) == 0;
       },
       false,
       [](const std::string& d) {
         EXPECT_EQ(ReadFile(d + "/MEMO.TXT"), "other");
         EXPECT_EQ(DirectoryEntries(d), Entries{"MEMO.TXT"});
       }},
      {"a new target that another program made meanwhile", Target::kAbsent,
       [](const std::string& d) { return WriteFile(d + "/MEMO.TXT", "other"); }, false,
       [](const std::string& d) {
         EXPECT_EQ(ReadFile(d + "/MEMO.TXT"), "other");
         EXPECT_EQ(DirectoryEntries(d), Entries{"MEMO.TXT"});
       }},
      {"a target that gained a hard link", Target::kExisting,
       [](const std::string& d) { return link((d + "/MEMO.TXT").c_str(), (d + "/OTHER.TXT").c_str()) == 0; },
       true,
       [](const std::string& d) {
         EXPECT_EQ(ReadFile(d + "/MEMO.TXT"), kNew);
         EXPECT_EQ(ReadFile(d + "/OTHER.TXT"), kNew) << "the link holds";
         EXPECT_EQ(StatOf(d + "/MEMO.TXT").st_nlink, 2u);
         EXPECT_EQ(DirectoryEntries(d), (Entries{"MEMO.TXT", "OTHER.TXT"}));
       }},
  };
  for (const Case& c : cases) {
    for (const char* fail : {"", "tmpfile"}) {  // with an unnamed copy, and with a named one
      SCOPED_TRACE(std::string(c.what) + (fail[0] != '\0' ? ", no unnamed files" : ""));
      TempDir dir, logDir;
      MakeTarget(dir, c.target);
      ToolRun run;
      ASSERT_TRUE(run.Start("MuGet", {"-y", "memo.txt"}, FileCalls(logDir.File("calls"), fail), dir.path()));
      ASSERT_TRUE(ServeOpening(run.peer, kCfuBlock)) << run.peer.Report();
      ASSERT_TRUE(run.peer.AcceptMessage({kRfuMemoBlock})) << run.peer.Report();
      ASSERT_TRUE(c.change(dir.path()));
      EXPECT_TRUE(run.peer.ServeReply({"DOK" + kNew})) << run.peer.Report();
      RunResult r = run.child->Wait(5000);
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.exit_code, c.written ? 0 : 1);
      EXPECT_EQ(r.err, Banner(kMuGet) + SpeedLine("19,200") + (c.written ? "" : CannotWrite("MEMO.TXT")));
      c.check(dir.path());
    }
  }
}

// A file is opened as the file looked at, or not at all: a name that leads to
// another file by the time it is opened is not sent by MuPut, nor written into by
// MuGet (a hard-linked target, opened for writing before the fetch).
TEST(PcFiles, AFileThatTookTheNameAfterItWasLookedAtIsNotOpened) {
  struct Case {
    const char* tool;
    Target target;
    bool absolute;  // MuGet opens the target by the path it resolved
    Bytes err;
  } cases[] = {
      {"MuPut", Target::kExisting, false, Banner(kMuPut) + SpeedLine("19,200") + CannotRead("MEMO.TXT")},
      {"MuGet", Target::kHardLinked, true, Banner(kMuGet) + SpeedLine("19,200") + CannotWrite("MEMO.TXT")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    TempDir dir;
    MakeTarget(dir, c.target);
    ASSERT_TRUE(WriteFile(dir.File("MEMO.TXT.new"), "other"));
    char real[4096];
    ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
    ToolRun run;
    ASSERT_TRUE(run.Start(c.tool, {"-y", "memo.txt"},
                          {{"LD_PRELOAD", FILE_CALLS_LIB},
                           {"FILE_CALLS_REPLACE", c.absolute ? std::string(real) + "/MEMO.TXT" : "MEMO.TXT"},
                           {"ASAN_OPTIONS", "verify_asan_link_order=0"}},
                          dir.path()));
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(run.peer.ExpectNothing(30)) << "no opening command";
    EXPECT_EQ(ReadFile(dir.File("MEMO.TXT")), "other") << "left as it is";
  }
}

// Where /proc/self/fd cannot be used (a container, a chroot, a private mount), the
// copy cannot be given a name later, nor a link resolved through it: MuGet works
// as on a file system without unnamed files.
TEST(PcFiles, WithoutProcSelfFdMuGetWritesAsWithANamedCopy) {
  const char* kUnshare = "/usr/bin/unshare";
  // The tool's own /proc/PID/fd hidden under an empty tmpfs, in a mount namespace
  // of its own: exec keeps the process id.
  const std::vector<std::string> hideFd = {
      kUnshare, "-m", "/bin/sh", "-c", "mount -t tmpfs none /proc/$$/fd && exec \"$@\"", "sh"};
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

// What the process may give a copy it gives it, and the copy takes the old file's
// place; what it may not, keeps the file written into in place: extended attributes
// (ACLs and security labels among them) and the inode flags its owner may set
// (chattr's no-dump and no-atime) stay with the file either way.
TEST(PcFiles, MuGetKeepsTheExtendedAttributesAndFlagsOfTheFileItReplaces) {
  if (!kLinuxFileCalls) GTEST_SKIP() << kNoLinuxFileCalls;
  struct Case {
    const char* what;
    bool attribute, flags;  // what the old file has: user.origin, no-dump and no-atime
    const char* fail;
    bool inPlace;
    std::string label = "";  // every file's security label, where one is made up
  } cases[] = {
      {"an attribute the copy is given", true, false, "", false},
      // Under SELinux every new file in the folder gets its label: the copy has it as
      // the old file does, and needs nothing the process may not give it.
      {"a security label the copy has anyway", false, false, "fsetxattr", false,
       "system_u:object_r:user_home_t:s0"},
      {"an attribute the copy may not have", true, false, "fsetxattr", true},
      {"flags the copy is given", false, true, "", false},
      {"flags the copy may not have", false, true, "setflags", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir, logDir;
    MakeTarget(dir, Target::kExisting);
    const std::string path = dir.File("MEMO.TXT");
    if (c.attribute && setxattr(path.c_str(), "user.origin", "zaurus", 6, 0) != 0) {
      GTEST_SKIP() << "the test folder's file system refuses user.* extended attributes";
    }
    const int kFlags = FS_NODUMP_FL | FS_NOATIME_FL;
    if (c.flags) {
      int fd = open(path.c_str(), O_RDONLY), flags = 0;
      bool set = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                 (flags |= kFlags, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
      if (fd >= 0) close(fd);
      if (!set) GTEST_SKIP() << "the test folder's file system keeps no inode flags";
    }
    ino_t inode = StatOf(path).st_ino;
    ToolRun run;
    Env env = FileCalls(logDir.File("calls"), c.fail);
    if (!c.label.empty()) env.push_back({"FILE_CALLS_LABEL", c.label});
    ASSERT_TRUE(run.Start("MuGet", {"-y", "memo.txt"}, env, dir.path()));
    ServeMemo(run.peer);
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ExpectOnlyTarget(dir, Target::kExisting, kNew);
    EXPECT_EQ(StatOf(path).st_ino == inode, c.inPlace);
    char value[16] = {};
    EXPECT_EQ(getxattr(path.c_str(), "user.origin", value, sizeof value), c.attribute ? 6 : -1);
    EXPECT_STREQ(value, c.attribute ? "zaurus" : "");
    int fd = open(path.c_str(), O_RDONLY), flags = 0;
    EXPECT_EQ(ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
    close(fd);
    EXPECT_EQ(flags & kFlags, c.flags ? kFlags : 0);
  }
}

// Once the copy has taken the target's name, the old file lies under a hidden
// name until it is let go. Where it can neither be let go nor brought back (EIO),
// the run says where it lies and why, and ends with exit 1, rather than leave it
// there unnamed or say that the target cannot be written as though nothing had
// changed:
// - swapped, and the old file cannot be removed;
// - swapped, or renamed where names cannot be swapped, and the folder cannot be
//   flushed nor the old file brought back.
TEST(PcFiles, AnOldFileThatCannotBeLetGoNorBroughtBackIsNamedAndTheRunFails) {
  const struct {
    const char* fail;
    const char* why;
  } cases[] = {
      {"unlink", "削除できません"},
      {"fsync-folder,rename-back", "フォルダの変更をディスクに書き込めません"},
      {"renameat2,fsync-folder,rename-back", "フォルダの変更をディスクに書き込めません"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fail);
    TempDir dir;
    MakeTarget(dir, Target::kExisting);
    RunResult r = FetchMemoWith(dir, c.fail, false);
    EXPECT_EQ(r.exit_code, 1);
    Entries entries = DirectoryEntries(dir.path());
    ASSERT_EQ(entries.size(), 2u);
    const std::string old = entries[0];  // the hidden name sorts first
    EXPECT_TRUE(std::regex_match(old, std::regex("\\.MEMO\\.TXT\\.[A-Za-z0-9]{6}"))) << old;
    EXPECT_EQ(ReadFile(dir.File(old)), "old");
    EXPECT_EQ(ReadFile(dir.File("MEMO.TXT")), kNew);
    char real[4096];
    ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
    EXPECT_EQ(r.err, Banner(kMuGet) + SpeedLine("19,200") + Cp932(" 元のファイルが ｢") + std::string(real) +
                         "/" + old + Cp932("｣ に残っています (" + std::string(c.why) + ")\n"));
  }
}

const Bytes kDiskFull = Cp932(" ディスクに空きがありません\n");

// Written in place, the target must be able to grow to the copy's length before
// its first byte changes: where the disk cannot take that, the target and its links
// stay as they were, the copy goes, and the message says the disk is full.
TEST(PcFiles, AFileWrittenInPlaceIsLeftAsItWasWhenTheDiskCannotTakeIt) {
  if (!kLinuxFileCalls) GTEST_SKIP() << kNoLinuxFileCalls;
  TempDir dir;
  MakeTarget(dir, Target::kHardLinked);
  RunResult r = FetchMemoWith(dir, "fallocate", false);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, Banner(kMuGet) + SpeedLine("19,200") + CannotWrite("MEMO.TXT") + kDiskFull);
  ExpectOnlyTarget(dir, Target::kHardLinked, "old");
}

// A small file system of its own for one test: a tmpfs mounted on a temporary
// folder, which needs root (CAP_SYS_ADMIN).
class SmallTmpfs {
 public:
  explicit SmallTmpfs(const std::string& options) {
    mounted_ = mount("none", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallTmpfs() {
    if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  bool mounted_ = false;
};

// The same on a real full disk: a 64 KiB tmpfs that holds the old file, a filler,
// and room for the fetched copy, but not for the target to grow to it as well;
// once with the reservation (fallocate), once with the free-space look-up that
// stands in where a file system cannot reserve.
TEST(PcFiles, OnANearlyFullDiskAFileWrittenInPlaceIsLeftAsItWas) {
  for (const char* fail : {"", "fallocate:EOPNOTSUPP"}) {
    SCOPED_TRACE(fail[0] != '\0' ? "no reservation" : "reserved");
    SmallTmpfs disk("size=64k,mode=0755");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root (CAP_SYS_ADMIN)";
    TempDir logDir;
    const TempDir& dir = disk.dir();
    MakeTarget(dir, Target::kHardLinked);                           // one 4 KiB page
    ASSERT_TRUE(WriteFile(dir.File("FILLER"), Pattern(7 * 4096)));  // 8 pages left
    const Bytes file = Pattern(6 * 4096, 1);  // the copy takes 6; the target needs 5 more
    ToolRun run;
    ASSERT_TRUE(
        run.Start("MuGet", {"-y", "-e", "memo.txt"}, FileCalls(logDir.File("calls"), fail), dir.path()));
    ASSERT_TRUE(ServeOpening(run.peer, kCfuBlock)) << run.peer.Report();
    ASSERT_TRUE(run.peer.AcceptMessage({kRfuMemoBlock})) << run.peer.Report();
    EXPECT_TRUE(run.peer.ServeReply(FileReply(file, 247))) << run.peer.Report();
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, Banner(kMuGet) + SpeedLine("19,200") + CannotWrite("MEMO.TXT") + kDiskFull);
    EXPECT_TRUE(run.peer.ExpectNothing(30)) << "no CLE";
    EXPECT_EQ(DirectoryEntries(dir.path()), (Entries{"FILLER", "MEMO.TXT", "OTHER.TXT"}));
    EXPECT_EQ(ReadFile(dir.File("MEMO.TXT")), "old");
    EXPECT_EQ(ReadFile(dir.File("OTHER.TXT")), "old");
  }
}

// A copy that the disk cannot take at all, the target replaced by name: the write
// into the copy finds the disk full, and the message says so rather than leaving the
// user to wonder why the file cannot be written.
TEST(PcFiles, OnAFullDiskACopyThatDoesNotFitSaysTheDiskIsFull) {
  SmallTmpfs disk("size=64k,mode=0755");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root (CAP_SYS_ADMIN)";
  const TempDir& dir = disk.dir();
  MakeTarget(dir, Target::kExisting);
  ASSERT_TRUE(WriteFile(dir.File("FILLER"), Pattern(7 * 4096)));  // 8 pages left
  const Bytes file = Pattern(12 * 4096, 1);
  ToolRun run;
  ASSERT_TRUE(run.Start("MuGet", {"-y", "-e", "memo.txt"}, {}, dir.path()));
  ASSERT_TRUE(ServeOpening(run.peer, kCfuBlock)) << run.peer.Report();
  ASSERT_TRUE(run.peer.AcceptMessage({kRfuMemoBlock})) << run.peer.Report();
  (void)run.peer.ServeReply(FileReply(file, 247), testsupport::kAck, 2000);  // the tool stops part way
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, Banner(kMuGet) + SpeedLine("19,200") + CannotWrite("MEMO.TXT") + kDiskFull);
  EXPECT_EQ(DirectoryEntries(dir.path()), (Entries{"FILLER", "MEMO.TXT"}));
  EXPECT_EQ(ReadFile(dir.File("MEMO.TXT")), "old");
}

// overlayfs: a file of the lower layer is copied up by the open that writes it, and
// has another inode from then on. A lower file with a hard link, written in place,
// is fetched and written, not refused.
TEST(PcFiles, OnOverlayfsALowerFileWithAHardLinkIsWrittenInPlace) {
  TempDir layers;
  for (const char* sub : {"lower", "upper", "work", "merged"}) {
    ASSERT_EQ(mkdir(layers.File(sub).c_str(), 0755), 0);
  }
  ASSERT_TRUE(WriteFile(layers.File("lower/MEMO.TXT"), "old"));
  ASSERT_EQ(link(layers.File("lower/MEMO.TXT").c_str(), layers.File("lower/OTHER.TXT").c_str()), 0);
  const std::string merged = layers.File("merged");
  // index=off: the copy-up breaks the link in the merged view, as it does for any
  // program that writes the file.
  const std::string options = "lowerdir=" + layers.File("lower") + ",upperdir=" + layers.File("upper") +
                              ",workdir=" + layers.File("work") + ",index=off";
  if (mount("overlay", merged.c_str(), "overlay", 0, options.c_str()) != 0) {
    GTEST_SKIP() << "mounting an overlayfs needs root (CAP_SYS_ADMIN) and the overlay module";
  }
  ToolRun run;
  ASSERT_TRUE(run.Start("MuGet", {"-y", "-e", "memo.txt"}, {}, merged));
  ServeMemo(run.peer);
  EXPECT_TRUE(ServeOpening(run.peer, kCleBlock)) << run.peer.Report();
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(merged + "/MEMO.TXT"), kNew);
  EXPECT_EQ(ReadFile(merged + "/OTHER.TXT"), "old");
  EXPECT_EQ(DirectoryEntries(merged), (Entries{"MEMO.TXT", "OTHER.TXT"}));
  EXPECT_EQ(ReadFile(layers.File("lower/MEMO.TXT")), "old") << "the lower layer is never written";
  umount2(merged.c_str(), MNT_DETACH);
}

TEST(PcFiles, AFetchKilledMidReplyLeavesNothingBehind) {
  if (!kLinuxFileCalls) GTEST_SKIP() << kNoLinuxFileCalls;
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
