// The bash completion script, loaded into bash -c, answering as bash would ask it:
// options, ports (a running zaurus-sim's among them) and files.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "e2e.h"

namespace {

using namespace e2e;

// The words of the command line, the last one being completed, run from workDir;
// the answers one per line, sorted. As bash does, a command given by its path takes
// the completion of its path, else of its name.
// shellOptions: the user's own shopt settings, set before the completion runs; the
// run fails where the completion leaves them changed.
RunResult Complete(const std::vector<std::string>& words, const std::string& workDir = "/",
                   const std::string& shellOptions = "", const std::string& home = "/nonexistent") {
  std::string script =
      "[ -f /usr/share/bash-completion/bash_completion ] && . /usr/share/bash-completion/bash_completion\n"
      ". \"$COMPLETION\"\n" +
      shellOptions +
      "\n"
      "before=$(shopt -p)\n"
      "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1))\n"
      "spec=$(complete -p \"$1\" 2>/dev/null || complete -p \"${1##*/}\")\n"
      "$(sed 's/.*-F \\([^ ]*\\) .*/\\1/' <<<\"$spec\") \"$1\" \"${COMP_WORDS[COMP_CWORD]}\"\n"
      "[ \"$before\" = \"$(shopt -p)\" ] || exit 3\n"
      "[ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort\n";
  std::vector<std::string> argv = {"/bin/bash", "-c", script, "complete"};
  argv.insert(argv.end(), words.begin(), words.end());
  testsupport::ChildProcess bash(argv);
  bash.SetEnv("COMPLETION", COMPLETION_SCRIPT);
  bash.SetEnv("HOME", home);
  bash.SetWorkDir(workDir);
  bash.SetStdin(testsupport::StdinMode::kNull);
  if (!bash.Start()) return {};
  return bash.Wait();
}

TEST(Completion, OptionsOfEachProgram) {
  struct Case {
    std::vector<std::string> words;
    std::string answers;
  } cases[] = {
      {{"MuGet", "-"}, "--\n--help\n--version\n-d\n-e\n-f\n-n\n-p\n-s\n-u\n-y\n"},
      {{"MuQuit", "-"}, "--help\n--version\n-p\n-s\n-w\n-y\n"},
      {{"MuList", "--v"}, "--version\n"},
      {{"MuPut", "-s96"}, "-s9600\n"},
      {{"/usr/bin/MuErase", "/S1"}, "/S1200\n/S19200\n"},
      {{"zaurus-sim", "--b"}, "--block-size\n--bps\n--burst-ms\n"},
      {{"zaurus-sim", "--v"}, "--version\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words[1]);
    RunResult r = Complete(c.words);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.answers);
  }
}

// A port value is completed inside its option's word; the pseudo-terminal a running
// zaurus-sim printed is offered (other tests' simulators may be offered beside it).
TEST(Completion, PortsWithARunningSimulator) {
  TempDir handheld;
  Simulator sim;
  ASSERT_TRUE(sim.Start(handheld.path()));
  for (const std::string prefix : {"-p", "/P", "-p/dev/pts/"}) {
    SCOPED_TRACE(prefix);
    RunResult r = Complete({"MuGet", prefix});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string wanted = prefix.substr(0, 2) + sim.slavePath + "\n";
    EXPECT_NE(r.out.find(wanted), std::string::npos) << r.out;
    for (size_t at = 0; at < r.out.size(); at = r.out.find('\n', at) + 1) {
      EXPECT_EQ(r.out.compare(at, prefix.size(), prefix), 0) << r.out;
    }
  }
  EXPECT_EQ(Complete({"MuGet", "-p/nowhere/"}).out, "");
}

TEST(Completion, PcFilesForMuPutAndListFilesAfterF) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("memo.txt"), ""));
  ASSERT_TRUE(WriteFile(dir.File("mail.txt"), ""));
  ASSERT_TRUE(WriteFile(dir.File("-x.txt"), ""));
  ASSERT_TRUE(WriteFile(dir.File("list.lst"), ""));
  ASSERT_TRUE(WriteFile(dir.File("two words.txt"), ""));
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
  ASSERT_TRUE(WriteFile(dir.File("sub/a.txt"), ""));
  ASSERT_EQ(mkdir(dir.File("our dir").c_str(), 0755), 0);
  ASSERT_TRUE(WriteFile(dir.File("our dir/in file.txt"), ""));
  struct Case {
    std::vector<std::string> words;
    std::string answers;
  } cases[] = {
      {{"MuPut", "m"}, "mail.txt\nmemo.txt\n"},
      {{"MuPut", "s"}, "sub/\n"},
      {{"MuPut", "sub/"}, "sub/a.txt\n"},
      {{"MuPut", "--", "-"}, "-x.txt\n"},
      {{"MuPut", "tw"}, "two\\ words.txt\n"},  // quoted as the shell reads it
      {{"MuPut", "two\\ w"}, "two\\ words.txt\n"},
      {{"MuPut", "\"two w"}, "two words.txt\n"},  // inside the quote the user opened
      {{"MuPut", "'two w"}, "two words.txt\n"},
      {{"MuPut", "our\\ dir/i"}, "our\\ dir/in\\ file.txt\n"},
      {{"MuGet", "-four\\ dir/"}, "-four\\ dir/in\\ file.txt\n"},
      {{"MuGet", "-dou"}, "-dour\\ dir/\n"},
      {{"zaurus-sim", "--dir", "ou"}, "our\\ dir/\n"},
      {{"zaurus-sim", "--trace", "our\\ dir/"}, "our\\ dir/in\\ file.txt\n"},
      {{"MuGet", "-fl"}, "-flist.lst\n"},
      {{"MuList", "/Fs"}, "/Fsub/\n"},
      {{"MuGet", "m"}, ""},  // the handheld's names are not the PC's
      {{"MuGet", "-ds"}, "-dsub/\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words.back());
    RunResult r = Complete(c.words, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.answers);
  }
}

// Names as the shell reads them: -d's folder apart, MuPut's names inside the -d
// folder, "~" kept as typed, a name holding a newline or a glob character one answer
// each, never matched again as a pattern; the user's nullglob or failglob change
// nothing, and are theirs again afterwards.
TEST(Completion, NamesAsTheShellReadsThem) {
  TempDir dir, home;
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
  ASSERT_TRUE(WriteFile(dir.File("sub/a.txt"), ""));
  ASSERT_TRUE(WriteFile(dir.File("sub/ab.txt"), ""));
  ASSERT_EQ(mkdir(dir.File("our dir").c_str(), 0755), 0);
  ASSERT_TRUE(WriteFile(dir.File("our dir/in.txt"), ""));
  ASSERT_TRUE(WriteFile(dir.File("a.dat"), ""));
  ASSERT_TRUE(WriteFile(dir.File("fa.txt"), ""));
  ASSERT_TRUE(WriteFile(dir.File("f*.txt"), ""));
  ASSERT_TRUE(WriteFile(dir.File("[g].txt"), ""));
  ASSERT_TRUE(WriteFile(dir.File("g.txt"), ""));
  ASSERT_TRUE(WriteFile(dir.File("new\nline.txt"), ""));
  ASSERT_EQ(mkdir(home.File("zb1").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(home.File("zb 2").c_str(), 0755), 0);
  ASSERT_TRUE(WriteFile(home.File("zb1/memo.txt"), ""));
  struct Case {
    std::vector<std::string> words;
    std::string answers;
  } cases[] = {
      {{"MuGet", "-d", ""}, "our\\ dir/\nsub/\n"},  // folders alone
      {{"MuPut", "/D", "ou"}, "our\\ dir/\n"},
      {{"MuPut", "-d", "-"}, ""},   // -d - is no folder
      {{"MuList", "-d", "s"}, ""},  // MuList takes no -d
      {{"MuPut", "-dsub", "a"}, "a.txt\nab.txt\n"},
      {{"MuPut", "-d", "sub", "-y", "a"}, "a.txt\nab.txt\n"},
      {{"MuPut", "-dour\\ dir", "i"}, "in.txt\n"},
      {{"MuPut", "-d", "'our dir'", "i"}, "in.txt\n"},  // a folder word whose quote is closed
      {{"MuPut", "-d\"our dir\"", "i"}, "in.txt\n"},
      {{"MuPut", "-dsub", "../a"}, "../a.dat\n"},
      {{"MuPut", "-d~/zb1", "m"}, "memo.txt\n"},
      {{"MuPut", "-dsub", "--", "a"}, "a.txt\nab.txt\n"},
      {{"MuGet", "-d~/zb"}, "-d~/zb1/\n-d~/zb\\ 2/\n"},
      {{"MuGet", "-d", "~/zb1"}, "~/zb1/\n"},
      {{"MuPut", "~/zb1/"}, "~/zb1/memo.txt\n"},
      {{"MuPut", "~nosuch-zl/"}, ""},
      {{"MuPut", "f"}, "f\\*.txt\nfa.txt\n"},  // f*.txt is no pattern that matches fa.txt again
      {{"MuPut", "["}, "\\[g\\].txt\n"},
      {{"MuPut", "new"}, "$'new\\nline.txt'\n"},
  };
  for (const std::string options :
       {"", "shopt -s nullglob", "shopt -s failglob", "shopt -s nocaseglob dotglob"}) {
    for (const Case& c : cases) {
      std::string shown = options + ":";
      for (const std::string& w : c.words) shown += " [" + w + "]";
      SCOPED_TRACE(shown);
      RunResult r = Complete(c.words, dir.path(), options, home.path());
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.out, c.answers);
    }
  }
}

}  // namespace
