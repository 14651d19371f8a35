// The command line beyond the one-letter options: --help and --version, "--", MuPut's
// PC paths, and the hint for an option whose value was written apart from it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "e2e.h"
#include "support/english_locale.h"

namespace {

using namespace e2e;
using Env = std::vector<std::pair<std::string, std::string>>;

const char* const kTools[] = {"MuPut", "MuGet", "MuErase", "MuList", "MuQuit"};

// What --help adds after the usage: "\n  --help     : この説明を表示\n  --version  :
// ﾊﾞｰｼﾞｮﾝを表示", then for a tool that takes names "\n  --         : 以降の引数はすべて
// <File>", then "\n".
const Bytes kLongOptions = Cp932("\n  --help     : この説明を表示\n  --version  : ﾊﾞｰｼﾞｮﾝを表示");
const Bytes kDashDash = Cp932("\n  --         : 以降の引数はすべて <File>");
const Bytes kEnglishLongOptions =
    "\n  --help     : show this help"
    "\n  --version  : show the version";
const Bytes kEnglishDashDash = "\n  --         : every later argument is a <File>";
const Bytes kLicence = Cp932("ライセンスはまだありません。すべての権利は著作権者が保有します。\n");
const Bytes kEnglishLicence = "Not published under a licence yet: all rights reserved.\n";
// The usage's -f line, "\n  -f<ExtFile>: <File> ... を外部ﾌｧｲﾙに切り替える"; MuList's --help
// says where its listing goes instead: "\n  -f<ExtFile>: 一覧を外部ﾌｧｲﾙに保存".
const Bytes kUsageListFileLine = Cp932("\n  -f<ExtFile>: <File> ... を外部ﾌｧｲﾙに切り替える");
const Bytes kListHelpFileLine = Cp932("\n  -f<ExtFile>: 一覧を外部ﾌｧｲﾙに保存");
const Bytes kEnglishUsageListFileLine = "\n  -f<ExtFile>: take the <File> ... names from a list file";
const Bytes kEnglishListHelpFileLine = "\n  -f<ExtFile>: save the listing in the file";

Bytes Replaced(Bytes text, const Bytes& from, const Bytes& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << testsupport::ToHex(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The usage of a bad option goes to standard error; that of --help to standard
// output, with the long options after it, and the run ends well, the port unopened.
TEST(CommandLine, HelpAndVersionOnStandardOutputInTheLocalesLanguage) {
  const testsupport::EnglishLocale& en = testsupport::TheEnglishLocale();
  for (const std::string tool : kTools) {
    SCOPED_TRACE(tool);
    // The C locale: the same usage as for -x, now on standard output.
    RunResult wrong = RunAlone(ToolPath(tool), {"-x"}, {});
    ASSERT_EQ(wrong.exit_code, 1);
    const Bytes named = NotAnOption("-x", tool);
    ASSERT_EQ(wrong.err.substr(0, Banner(ToolNameSjis(tool)).size() + named.size()),
              Banner(ToolNameSjis(tool)) + named);
    const Bytes usage = wrong.err.substr(Banner(ToolNameSjis(tool)).size() + named.size());
    if (tool == "MuQuit") {
      EXPECT_EQ(usage, kQuitUsage);
    }
    if (tool == "MuList") {
      EXPECT_EQ(usage, kListUsage);
    }
    RunResult help = RunAlone(ToolPath(tool), {"-y", "--help", "-x"}, {});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.err, Banner(ToolNameSjis(tool)));
    // MuQuit takes no names, so "--" has nothing to end there; its usage leaves out
    // -p and -y, which --help lists.
    const bool takesNames = tool != "MuQuit";
    // Its -p line (MuQuit's -w line) names every form of the value, the usage's as it was.
    Bytes helpUsage = usage;
    const Bytes& usageLine = takesNames ? kUsagePortLine : kQuitUsageWaitLine;
    ASSERT_NE(helpUsage.find(usageLine), std::string::npos);
    helpUsage.replace(helpUsage.find(usageLine), usageLine.size(),
                      takesNames ? kHelpPortLine : kQuitHelpWaitLine);
    // MuList's -f line says the listing is saved there.
    if (tool == "MuList") helpUsage = Replaced(helpUsage, kUsageListFileLine, kListHelpFileLine);
    EXPECT_EQ(help.out, helpUsage + (takesNames ? "" : kQuitHelpOptions) + kLongOptions +
                            (takesNames ? kDashDash : "") + "\n");
    RunResult version = RunAlone(ToolPath(tool), {"--version"}, {});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, tool + " (zaurus-link) 1.3\n" + kLicence);
    if (en.locpath.empty()) continue;
    help = RunAlone(ToolPath(tool), {"--help"}, en.Env());
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.err, Banner(tool));
    Bytes englishUsage = EnglishToolUsage(tool);
    if (tool == "MuList")
      englishUsage = Replaced(englishUsage, kEnglishUsageListFileLine, kEnglishListHelpFileLine);
    EXPECT_EQ(help.out, englishUsage + (takesNames ? "" : kEnglishQuitHelpOptions) + kEnglishLongOptions +
                            (takesNames ? kEnglishDashDash : "") + "\n");
    version = RunAlone(ToolPath(tool), {"--version"}, en.Env());
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, tool + " (zaurus-link) 1.3\n" + kEnglishLicence);
  }
  // The simulator speaks English only; its --version is the package's as well.
  RunResult sim = RunAlone(ToolPath("zaurus-sim"), {"--version"}, {});
  EXPECT_EQ(sim.exit_code, 0);
  EXPECT_EQ(sim.out, "zaurus-sim (zaurus-link) 1.3\n" + kEnglishLicence);
  EXPECT_EQ(sim.err, "");
  if (en.locpath.empty()) GTEST_SKIP() << "the English half: " << en.why;
}

// --help and --version whose text cannot be written (a full disk) end with exit 1.
TEST(CommandLine, HelpAndVersionThatCannotBeWrittenFail) {
  for (const std::string program : {"MuGet", "MuQuit", "zaurus-sim"}) {
    for (const char* option : {"--help", "--version"}) {
      SCOPED_TRACE(program + " " + option);
      RunResult r = RunAlone("/bin/sh", {"-c", "exec \"$0\" \"$1\" >/dev/full", ToolPath(program), option},
                             {});
      EXPECT_EQ(r.exit_code, 1);
    }
  }
}

// Other long forms are unknown options as before, named before the usage, and so is
// anything after a bad one.
TEST(CommandLine, UnknownLongFormsGiveTheUsageOnStandardError) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--hel"}, {"--helpx"}, {"---"}, {"-x", "--help"}, {"--Help"}}) {
    SCOPED_TRACE(args[0]);
    RunResult r = RunAlone(ToolPath("MuQuit"), args, {});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, Banner(kMuQuit) + NotAnOption(args[0], "MuQuit") + kQuitUsage);
    EXPECT_EQ(r.out, "");
  }
}

// An empty -p or -f followed by what was meant as its value: one line with the right
// form, then the usage; nothing is guessed and the port stays closed. Followed by an
// option, or at the end, they are what they were.
TEST(CommandLine, AValueWrittenApartIsNamedBeforeTheUsage) {
  const testsupport::EnglishLocale& en = testsupport::TheEnglishLocale();
  if (en.locpath.empty()) GTEST_SKIP() << en.why;
  struct Case {
    std::string tool;
    std::vector<std::string> args;
    Bytes hint;  // or, for no hint, the line naming the bad option
  } cases[] = {
      {"MuQuit", {"-p", "/dev/ttyUSB0"}, " The value of -p follows it without a space: -p/dev/ttyUSB0\n"},
      {"MuGet", {"-f", "list.txt"}, " The value of -f follows it without a space: -flist.txt\n"},
      {"MuGet", {"/P", "2", "MEMO.TXT"}, " The value of /P follows it without a space: /P2\n"},
      {"MuList",
       {"-f", "/home/me/dir.lst"},
       " The value of -f follows it without a space: -f/home/me/dir.lst\n"},
      {"MuPut",
       {"-y", "-f", "a\x1b.txt"},
       " The value of -f follows it without a space: -fa\x1b.txt\n"},  // a pipe
      {"MuGet",
       {"-y", "-f", "/export/names.txt", "MEMO.TXT"},
       " The value of -f follows it without a space: -f/export/names.txt\n"},
      {"MuQuit", {"-p", "-y", "-x"}, EnglishNotAnOption("-x", "MuQuit")},
      {"MuQuit", {"-p", "/y", "-x"}, EnglishNotAnOption("-x", "MuQuit")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    RunResult r = RunAlone(ToolPath(c.tool), c.args, en.Env());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, Banner(c.tool) + c.hint + EnglishToolUsage(c.tool));
  }
  // The same in the system's own words: " -p の値は空白を入れずに続けて書きます: -p/dev/ttyUSB0\n"
  RunResult r = RunAlone(ToolPath("MuQuit"), {"-p", "/dev/ttyUSB0"}, {});
  EXPECT_EQ(r.err,
            Banner(kMuQuit) + Cp932(" -p の値は空白を入れずに続けて書きます: -p/dev/ttyUSB0\n") + kQuitUsage);
}

// "--" ends the options, and MuPut sends a PC path's file under its base name, its
// folder part used as typed: the files go to the handheld and come back.
TEST(CommandLine, DashDashAndMuPutsPcPaths) {
  TempDir pc, handheld, back;
  ASSERT_EQ(mkdir(pc.File("sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(pc.File("work").c_str(), 0755), 0);
  ASSERT_TRUE(WriteFile(pc.File("sub/a.txt"), "in sub"));
  ASSERT_TRUE(WriteFile(pc.File("memo.txt"), "memo"));
  ASSERT_TRUE(WriteFile(pc.File("work/-x.txt"), "dash"));
  Simulator sim;
  ASSERT_TRUE(sim.Start(handheld.path()));
  // "\n" name "\t送信中..." and the final count.
  auto sent = [](const Bytes& slot, const std::string& size) {
    Bytes count = std::string(8 - size.size(), ' ') + size + "/" + size;
    return "\n" + slot + Cp932("\t送信中...") + count;
  };
  RunResult r = sim.Run("MuPut", {"../sub/a.txt", "../memo.txt", "--", "-x.txt", "/y"}, pc.File("work"));
  EXPECT_EQ(r.exit_code, 1) << "/y after -- is a name, and no such file";
  EXPECT_EQ(r.out, sent("S1:A.TXT", "6") + sent("S1:MEMO.TXT", "4") + sent("S1:-X.TXT", "4") + "\n");
  EXPECT_EQ(r.err, Banner(kMuPut) + SpeedLine("19,200") + CannotRead("/Y"));
  r = sim.Run("MuPut", {"--", pc.File("memo.txt")}, back.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, sent("S1:MEMO.TXT", "4") + "\n");
  EXPECT_EQ(ReadFile(handheld.File("A.TXT")), "in sub");
  EXPECT_EQ(ReadFile(handheld.File("MEMO.TXT")), "memo");
  EXPECT_EQ(ReadFile(handheld.File("-X.TXT")), "dash");
  // A pattern takes its matches from its folder, and each name keeps its own folder
  // when a pattern before it grows into several names.
  ASSERT_TRUE(WriteFile(pc.File("work/b.txt"), "work's b"));
  ASSERT_TRUE(WriteFile(pc.File("sub/c.txt"), "sub's c"));
  r = sim.Run("MuPut", {"*.txt", "../sub/c*", "../sub/a.txt"}, pc.File("work"));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(TimeMasked(r.out), sent("S1:-X.TXT", "4") + sent("S1:B.TXT", "8") + sent("S1:C.TXT", "7") +
                                   sent("S1:A.TXT", "6") + "\n" + Summary("MuPut", 4, 0, 0, "25"));
  EXPECT_EQ(ReadFile(handheld.File("B.TXT")), "work's b");
  EXPECT_EQ(ReadFile(handheld.File("C.TXT")), "sub's c");
  // The folder is used as typed: SUB/A.TXT is no file here.
  r = sim.Run("MuPut", {"SUB/a.txt"}, pc.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, Banner(kMuPut) + SpeedLine("19,200") + CannotRead("SUB/A.TXT"));
  // MuGet takes "--" too; its names stay in its folder.
  r = sim.Run("MuGet", {"--", "-x.txt"}, back.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(back.File("-X.TXT")), "dash");
  // A name with a "/" would write into another folder: it is named, the port unopened.
  r = sim.Run("MuGet", {"sub/a.txt"}, back.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, Banner(kMuGet) +
                       Cp932(" ファイル名 ｢S1:sub/a.txt｣ は PC のファイル名にできないので受信しません\n"));
}

// MuPut's request and data for a file: "RFD" name NUL as block 1, "RFD" and up to
// 247 bytes from block 2 on, "RFD" alone at the end.
std::vector<Bytes> PutMessage(const Bytes& slot, const Bytes& data) {
  std::vector<Bytes> blocks = {Block(1, "RFD" + slot + '\0')};
  uint8_t n = 2;
  for (size_t at = 0; at < data.size(); at += 247) blocks.push_back(Block(n++, "RFD" + data.substr(at, 247)));
  blocks.push_back(Block(n, "RFD"));
  return blocks;
}

// An absolute path is a PC path to MuPut, and sent under its base name, though its
// second letter is an option's (/etc/hosts is no -e): no LinkEnd follows.
TEST(CommandLine, MuPutSendsAnAbsolutePathAsTyped) {
  const Bytes hosts = ReadFile("/etc/hosts").value_or("");
  if (hosts.empty()) GTEST_SKIP() << "no /etc/hosts to send";
  TempDir pc;
  ASSERT_TRUE(WriteFile(pc.File("b.txt"), "bee"));
  ToolRun run;
  ASSERT_TRUE(run.Start("MuPut", {"-y", "/etc/hosts", "b.txt"}, {}, pc.path()));
  ASSERT_TRUE(ServeOpening(run.peer, kCfdBlock)) << run.peer.Report();
  EXPECT_TRUE(run.peer.AcceptMessage(PutMessage("S1:HOSTS", hosts))) << run.peer.Report();
  EXPECT_TRUE(run.peer.ServeReply({"DOK"})) << run.peer.Report();
  ASSERT_TRUE(ServeOpening(run.peer, kCfdBlock)) << run.peer.Report();
  EXPECT_TRUE(run.peer.AcceptMessage(PutMessage("S1:B.TXT", "bee"))) << run.peer.Report();
  EXPECT_TRUE(run.peer.ServeReply({"DOK"})) << run.peer.Report();
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, Banner(kMuPut) + SpeedLine("19,200"));
  EXPECT_TRUE(run.peer.ExpectNothing(30)) << "no LinkEnd: " << run.peer.Report();
}

// Arguments that today's users type as Unix paths, refused before the port is set up
// where the program cannot mean them: the handheld hears nothing, no folder is made.
TEST(CommandLine, PathsAndValuesApartThatCannotBeMeantEndTheRunBeforeThePortOpens) {
  const Bytes fHint = Cp932(" -f の値は空白を入れずに続けて書きます: ");
  const Bytes folderNeeded = Cp932(" /d にはフォルダ名が要ります: /d<Folder>\n");
  const Bytes noPort = Cp932(
      " Port ｢abc｣ は指定できません (1～9、COM1～COM9、ttyUSB0 のような名前か /dev/... のデバイス名)\n");
  struct Case {
    std::string tool;
    std::vector<std::string> args;
    Bytes afterBanner;
  } cases[] = {
      {"MuGet", {"-y", "/etc/hosts", "MEMO.TXT"}, PathNotOption("/etc/hosts")},
      {"MuErase", {"-y", "/nfs/a.txt"}, PathNotOption("/nfs/a.txt")},
      {"MuList", {"-y", "/home/me/x"}, PathNotOption("/home/me/x")},
      {"MuQuit", {"-y", "/etc/hosts"}, PathNotOption("/etc/hosts")},
      {"MuList", {"-y", "-f", "/export/x.lst"}, fHint + "-f/export/x.lst\n" + kListUsage},
      {"MuGet", {"-y", "/d", "/u", "A.TXT"}, folderNeeded},
      {"MuList", {"-y", "-pabc"}, noPort},
      {"MuList", {"-y", "--dry-run"}, NotAnOption("--dry-run", "MuList") + kListUsage},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(c.tool + " " + shown);
    TempDir pc;
    ToolRun run;
    ASSERT_TRUE(run.Start(c.tool, c.args, {}, pc.path()));
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, Banner(ToolNameSjis(c.tool)) + c.afterBanner);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(run.peer.ExpectNothing(30));
    EXPECT_TRUE(run.peer.LineSettings().icanon) << "the port was never set up";
    EXPECT_EQ(DirectoryEntries(pc.path()), std::vector<std::string>{});
  }
}

// A "~" the shell could not see, joined to -d, is the home folder: MuGet makes the
// folder there, never one named "~" in the current folder.
TEST(CommandLine, AHomeFolderJoinedToDIsTheUsersHome) {
  TempDir pc, home;
  ToolRun run;
  ASSERT_TRUE(run.Start("MuGet", {"-y", "-d~/zb2", "MEMO.TXT"}, {{"HOME", home.path()}}, pc.path()));
  EXPECT_TRUE(ServeFetch(run.peer, "S1:MEMO.TXT", "memo")) << run.peer.Report();
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(home.File("zb2/MEMO.TXT")), "memo");
  EXPECT_EQ(DirectoryEntries(pc.path()), std::vector<std::string>{});
}

}  // namespace
