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
const Bytes kLongOptions = Hex(
    "0a 20 20 2d 2d 68 65 6c 70 20 20 20 20 20 3a 20 82 b1 82 cc 90 e0 96 be 82 f0 95 5c 8e a6"
    "0a 20 20 2d 2d 76 65 72 73 69 6f 6e 20 20 3a 20 ca de b0 bc de ae dd 82 f0 95 5c 8e a6");
const Bytes kDashDash = Hex(
    "0a 20 20 2d 2d 20 20 20 20 20 20 20 20 20 3a 20 88 c8 8d 7e 82 cc 88 f8 90 94 82 cd 82 b7 82 d7 82 c4"
    "20 3c 46 69 6c 65 3e");
const Bytes kEnglishLongOptions =
    "\n  --help     : show this help"
    "\n  --version  : show the version";
const Bytes kEnglishDashDash = "\n  --         : every later argument is a <File>";
// "ライセンスはまだありません。すべての権利は著作権者が保有します。\n"
const Bytes kLicence = Hex(
    "83 89 83 43 83 5a 83 93 83 58 82 cd 82 dc 82 be 82 a0 82 e8 82 dc 82 b9 82 f1 81 42 82 b7 82 d7 82 c4"
    "82 cc 8c a0 97 98 82 cd 92 98 8d ec 8c a0 8e d2 82 aa 95 db 97 4c 82 b5 82 dc 82 b7 81 42 0a");
const Bytes kEnglishLicence = "Not published under a licence yet: all rights reserved.\n";

// The usage of a bad option goes to standard error; that of --help to standard
// output, with the long options after it, and the run ends well, the port unopened.
TEST(CommandLine, HelpAndVersionOnStandardOutputInTheLocalesLanguage) {
  const testsupport::EnglishLocale& en = testsupport::TheEnglishLocale();
  for (const std::string tool : kTools) {
    SCOPED_TRACE(tool);
    // The C locale: the same usage as for -x, now on standard output.
    RunResult wrong = RunAlone(ToolPath(tool), {"-x"}, {});
    ASSERT_EQ(wrong.exit_code, 1);
    const Bytes usage = wrong.err.substr(Banner(ToolNameSjis(tool)).size());
    if (tool == "MuQuit") {
      EXPECT_EQ(usage, kQuitUsage);
    }
    if (tool == "MuList") {
      EXPECT_EQ(usage, kListUsage);
    }
    RunResult help = RunAlone(ToolPath(tool), {"-y", "--help", "-x"}, {});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.err, Banner(ToolNameSjis(tool)));
    // MuQuit takes no names, so "--" has nothing to end there.
    const bool takesNames = tool != "MuQuit";
    EXPECT_EQ(help.out, usage + kLongOptions + (takesNames ? kDashDash : "") + "\n");
    RunResult version = RunAlone(ToolPath(tool), {"--version"}, {});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, tool + " (zaurus-link) 1.3\n" + kLicence);
    if (en.locpath.empty()) continue;
    help = RunAlone(ToolPath(tool), {"--help"}, en.Env());
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.err, Banner(tool));
    EXPECT_EQ(help.out,
              EnglishToolUsage(tool) + kEnglishLongOptions + (takesNames ? kEnglishDashDash : "") + "\n");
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

// Other long forms are unknown options as before, and so is anything after a bad one.
TEST(CommandLine, UnknownLongFormsGiveTheUsageOnStandardError) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--hel"}, {"--helpx"}, {"---"}, {"-x", "--help"}, {"--Help"}}) {
    SCOPED_TRACE(args[0]);
    RunResult r = RunAlone(ToolPath("MuQuit"), args, {});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, Banner(kMuQuit) + kQuitUsage);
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
    Bytes hint;  // empty: no hint, the usage of the bad option alone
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
      {"MuQuit", {"-p", "-y", "-x"}, ""},
      {"MuQuit", {"-p", "/y", "-x"}, ""},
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
            Banner(kMuQuit) +
                Hex("20 2d 70 20 82 cc 92 6c 82 cd 8b f3 94 92 82 f0 93 fc 82 ea 82 b8 82 c9 91 b1 82 af"
                    "82 c4 8f 91 82 ab 82 dc 82 b7 3a 20") +
                "-p/dev/ttyUSB0\n" + kQuitUsage);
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
  // "\n" name "\t送信中..." and the count, twice for a file of one block.
  auto sent = [](const Bytes& slot, const std::string& size) {
    Bytes count = std::string(8 - size.size(), ' ') + size + "/" + size + std::string(8 - size.size(), ' ') +
                  "\x1b[17D";
    return "\n" + slot + "\t" + Hex("91 97 90 4d 92 86 2e 2e 2e") + count + count;
  };
  RunResult r = sim.Run("MuPut", {"../sub/a.txt", "../memo.txt", "--", "-x.txt", "/y"}, pc.File("work"));
  EXPECT_EQ(r.exit_code, 1) << "/y after -- is a name, and no such file";
  EXPECT_EQ(r.out, sent("S1:A.TXT", "6") + sent("S1:MEMO.TXT", "4") + sent("S1:-X.TXT", "4"));
  EXPECT_EQ(r.err, Banner(kMuPut) + SpeedLine("19,200") + CannotRead("/Y"));
  r = sim.Run("MuPut", {"--", pc.File("memo.txt")}, back.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, sent("S1:MEMO.TXT", "4"));
  EXPECT_EQ(ReadFile(handheld.File("A.TXT")), "in sub");
  EXPECT_EQ(ReadFile(handheld.File("MEMO.TXT")), "memo");
  EXPECT_EQ(ReadFile(handheld.File("-X.TXT")), "dash");
  // A pattern takes its matches from its folder, and each name keeps its own folder
  // when a pattern before it grows into several names.
  ASSERT_TRUE(WriteFile(pc.File("work/b.txt"), "work's b"));
  ASSERT_TRUE(WriteFile(pc.File("sub/c.txt"), "sub's c"));
  r = sim.Run("MuPut", {"*.txt", "../sub/c*", "../sub/a.txt"}, pc.File("work"));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            sent("S1:-X.TXT", "4") + sent("S1:B.TXT", "8") + sent("S1:C.TXT", "7") + sent("S1:A.TXT", "6"));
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
  r = sim.Run("MuGet", {"sub/a.txt"}, back.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, Banner(kMuGet) + SpeedLine("19,200") + CannotWrite("SUB/A.TXT"));
}

}  // namespace
