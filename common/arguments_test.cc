// The arguments of each program, row by row: argv in; the options and names read,
// or what the run ended with (its exit code, standard error and standard output).
// Each row runs in a child of its own, since a wrong argument ends the process.
#include "arguments.h"

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "linkcommon.h"
#include "test_hooks.h"
#include "tool_descriptions.h"

namespace {

// Text written as it reads (UTF-8), as the program's CP932 bytes.
std::string Sjis(const std::string& text) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "<no CP932 here>";
  std::string out(text.size() * 2 + 1, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* at = &out[0];
  size_t outLeft = out.size();
  size_t done = iconv(cd, &in, &inLeft, &at, &outLeft);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1)) return "<not CP932>";
  out.resize(out.size() - outLeft);
  return out;
}

// What the arguments left in the state record, the start values left out: the
// flags, -s's code, -f's path, the port, -d's folder, -w's wait, then each name
// with the PC folder kept beside it in parentheses.
std::string Described(int16_t port) {
  std::string d;
  auto add = [&d](const std::string& item) { d += (d.empty() ? "" : " ") + item; };
  if (state.linkEndFlag != 0) add("-e");
  if (state.yFlag != 0) add("-y");
  if (state.updateOnly != 0) add("-u");
  if (state.dryRun != 0) add("-n");
  if (state.speed != 8) add("s=" + std::to_string(state.speed));
  if (state.listFilePath[0] != '\0') add("f=" + std::string(state.listFilePath));
  if (state.devicePath[0] != '\0') add("port=" + std::string(state.devicePath));
  if (state.devicePath[0] == '\0' && port != 1) add("port=" + std::to_string(port));
  if (state.pcFolder[0] != '\0') add("d=" + std::string(state.pcFolder));
  if (state.waitMs != -1) add("w=" + std::to_string(state.waitMs));
  for (int i = 0; i < state.count; ++i) {
    const std::string& folder = state.transferList[i].pcFolder;
    add(std::string("[") + state.transferList[i].slot + "]" + (folder.empty() ? "" : "(" + folder + ")"));
  }
  return d;
}

struct Outcome {
  int exitCode = -1;
  std::string read;  // Described(), where ReadArguments returned
  std::string err, out;
};

// Reads both pipes to their end; the child ends itself within seconds (alarm).
void Drain(int outFd, int errFd, std::string* out, std::string* err) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* into[2] = {out, err};
  int open = 2;
  while (open > 0 && poll(fds, 2, 10000) > 0) {
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[k]->append(buffer, static_cast<size_t>(n));
      } else {
        fds[k].fd = -1;
        --open;
      }
    }
  }
}

// ReadArguments and PortToOpen in a child; what they read goes to a third pipe, so that standard
// output shows only what the program wrote there (--help, --version).
Outcome Read(const ToolDescription& tool, const std::vector<std::string>& args,
             const std::vector<std::pair<std::string, std::string>>& env = {}) {
  std::vector<std::string> words = {"tool"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  int out[2], err[2], readBack[2];
  Outcome o;
  if (pipe(out) != 0 || pipe(err) != 0 || pipe(readBack) != 0) return o;
  (void)fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    alarm(10);
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    close(readBack[0]);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    ResetToolState();
    PortChoice choice = ReadArguments(tool, static_cast<int>(words.size()), argv.data());
    std::string d = Described(PortToOpen(choice));
    ConsoleFlush(kConsoleOut);
    ConsoleFlush(kConsoleErr);
    (void)!write(readBack[1], d.data(), d.size());
    _exit(0);
  }
  close(out[1]);
  close(err[1]);
  close(readBack[1]);
  std::string ignored;
  Drain(out[0], err[0], &o.out, &o.err);
  Drain(readBack[0], readBack[0], &o.read, &ignored);
  close(out[0]);
  close(err[0]);
  close(readBack[0]);
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) o.exitCode = WEXITSTATUS(status);
  return o;
}

struct Row {
  std::vector<std::string> args;
  std::string read;      // what was read (exit 0), or, for a run that ends, empty
  std::string err = "";  // "{tool}" stands for the program's name
  int exitCode = 0;
};

void RunRows(const ToolDescription& tool, const std::vector<Row>& rows,
             const std::vector<std::pair<std::string, std::string>>& env = {}) {
  for (const Row& row : rows) {
    std::string shown;
    for (const std::string& a : row.args) shown += "'" + a + "' ";
    SCOPED_TRACE(std::string(tool.name) + " " + shown);
    Outcome o = Read(tool, row.args, env);
    EXPECT_EQ(o.exitCode, row.exitCode);
    EXPECT_EQ(o.read, row.read);
    std::string err = row.err;
    for (size_t at; (at = err.find("{tool}")) != std::string::npos;) err.replace(at, 6, tool.name);
    EXPECT_EQ(o.err, err);
    EXPECT_EQ(o.out, "");
  }
}

const std::string kUsage = "<usage>";  // the test's ShowToolUsage

std::string NotAnOption(const std::string& arg) {
  return Sjis(" ｢" + arg + "｣ は {tool} のオプションではありません\n") + kUsage;
}
std::string PathNotOption(const std::string& arg) {
  return Sjis(" ｢" + arg + "｣ はオプションではありません (\"/\" で始まる名前は -- の後に書きます)\n");
}
std::string ValueApart(const std::string& option, const std::string& value) {
  return Sjis(" " + option + " の値は空白を入れずに続けて書きます: " + option + value + "\n") + kUsage;
}
const std::string kPortForms = "(1～9、COM1～COM9、ttyUSB0 のような名前か /dev/... のデバイス名)";
std::string NoPort(const std::string& value) {
  return Sjis(" Port ｢" + value + "｣ は指定できません " + kPortForms + "\n");
}
const std::string kFolderNeeded = Sjis(" -d にはフォルダ名が要ります: -d<Folder>\n");

// What every program reads alike.
TEST(Arguments, TheSharedOptionsInEveryProgram) {
  const std::vector<Row> rows = {
      {{}, ""},
      {{"-e", "-y"}, "-e -y"},
      {{"/E", "/Y", "-yes", "-eX"}, "-e -y"},
      {{"-s"}, "s=7"},
      {{"-s9600"}, "s=7"},
      {{"/S4800"}, "s=6"},
      {{"-s300", "-s"}, "s=7"},
      {{"-s19200x"}, ""},
      {{"-s38400"},
       "",
       Sjis(" 通信速度 ｢38400｣ は指定できません (300, 600, 1200, 2400, 4800, 9600, "
            "19200bps。-s のみ=9,600bps)\n"),
       1},
      {{"-p3"}, "port=3"},
      {{"-p"}, ""},
      {{"-p2", "-pCOM4"}, "port=4"},
      {{"-pcom9"}, "port=9"},
      {{"-p+3x"}, "port=3"},
      {{"-pttyUSB0"}, "port=/dev/ttyUSB0"},
      {{"/p/dev/ttyUSB0"}, "port=/dev/ttyUSB0"},
      {{"-p/dev/ttyS1", "-p2"}, "port=2"},
      {{"-fDIR.LST"}, "f=DIR.LST"},
      {{"-fLIST.TXT", "-f"}, ""},
      {{"/f/home/me/list"}, "f=/home/me/list"},
      {{"-y", "--"}, "-y"},
      // An option this program does not take is named before the usage; nothing
      // after it is looked at.
      {{"-x"}, "", NotAnOption("-x"), 1},
      {{"-y", "-x", "-s38400"}, "", NotAnOption("-x"), 1},
      {{"-"}, "", NotAnOption("-"), 1},
      {{"/"}, "", NotAnOption("/"), 1},
      {{"--hel"}, "", NotAnOption("--hel"), 1},
      {{"--dry-run"}, "", NotAnOption("--dry-run"), 1},
      {{"-v"}, "", NotAnOption("-v"), 1},
      {{"--port=/dev/ttyUSB0"}, "", NotAnOption("--port=/dev/ttyUSB0"), 1},
      {{"-x\x1b"}, "", NotAnOption("-x\x1b"), 1},  // shown as it came, but on a terminal
      // A value written apart: the hint, or for an option after it, nothing.
      {{"-f", "list.txt"}, "", ValueApart("-f", "list.txt"), 1},
      {{"/P", "2"}, "", ValueApart("/P", "2"), 1},
      {{"-f", "/export/names.txt"}, "", ValueApart("-f", "/export/names.txt"), 1},
      {{"-p", "/dev/ttyUSB0"}, "", ValueApart("-p", "/dev/ttyUSB0"), 1},
      {{"-p", "-y"}, "-y"},
      {{"-f", "/y"}, "-y"},
      // A -p value that names no port.
      {{"-pabc"}, "", NoPort("abc"), 1},
      {{"-pCOM10"}, "", NoPort("COM10"), 1},
      {{"-p2", "-pX"}, "", NoPort("X"), 1},
      {{"-p10"}, "", NoPort("10"), 1},
      // "~" as the shell would have expanded it.
      {{"-f~/list.txt", "-p~/tty"}, "f=/home/tester/list.txt port=/home/tester/tty"},
      {{"-f~root/a", "-f~"}, "f=/home/tester"},
      {{"-f~root"}, "f=/root"},
      {{"-fa~/b"}, "f=a~/b"},
      {{"/f~/list.txt", "/P~/tty"}, "f=/home/tester/list.txt port=/home/tester/tty"},
      {{"-f~nosuch-zl/x"}, "", Sjis(" ｢~nosuch-zl/x｣: ユーザー ｢nosuch-zl｣ が見つかりません\n"), 1},
  };
  for (const ToolDescription* tool : {&kMuPutTool, &kMuGetTool, &kMuEraseTool, &kMuListTool, &kMuQuitTool}) {
    RunRows(*tool, rows, {{"HOME", "/home/tester"}});
  }
}

// "/" and text holding another "/": a path, not an option with text after its
// letter. MuPut's names are PC paths; the other programs refuse one, port unopened.
TEST(Arguments, AnAbsolutePathIsNoOption) {
  const std::vector<std::string> paths = {"/etc/hosts", "/nfs/a.txt", "/home/me/a.txt",
                                          "/y/x",       "//x",        "/fsub/list.lst"};
  for (const ToolDescription* tool : {&kMuGetTool, &kMuEraseTool, &kMuListTool, &kMuQuitTool}) {
    for (const std::string& path : paths) RunRows(*tool, {{{"-y", path, "A"}, "", PathNotOption(path), 1}});
  }
  RunRows(kMuPutTool,
          {{{"/etc/hosts", "b.txt"}, "[S1:hosts](/etc/) [S1:b.txt]"},
           {{"/nfs/a.txt", "/y/x"}, "[S1:a.txt](/nfs/) [S1:x](/y/)"},
           {{"/d/srv/zb", "/f/l", "/p/dev/x", "/s/x"}, "f=/l port=/dev/x d=/srv/zb [S1:x](/s/)"}});
}

TEST(Arguments, MuPut) {
  RunRows(kMuPutTool,
          {
              {{"memo.txt", "A:X", ""}, "[S1:memo.txt] [A:X] [S1:]"},
              {{"sub/a.txt", "../b.txt"}, "[S1:a.txt](sub/) [S1:b.txt](../)"},
              {{"-n", "-dwork", "x"}, "-n d=work [S1:x]"},
              {{"-d", "work", "x"}, "d=work [S1:x]"},
              {{"-d", "/srv/zb", "x"}, "d=/srv/zb [S1:x]"},
              {{"-d", "/tmp", "x"}, "d=/tmp [S1:x]"},
              {{"-d~/zb", "x"}, "d=/home/tester/zb [S1:x]"},
              {{"-d", "~/zb", "x"}, "d=/home/tester/zb [S1:x]"},
              {{"-d"}, ""},
              {{"-d", "-n", "x"}, "", kFolderNeeded, 1},
              {{"-d", "/n", "x"}, "", kFolderNeeded, 1},
              {{"/D", "/N"}, "", Sjis(" /D にはフォルダ名が要ります: /D<Folder>\n"), 1},
              {{"--", "-x.txt", "/y"}, "[S1:-x.txt] [S1:y](/)"},
              {{"-u"}, "", NotAnOption("-u"), 1},
              {{"-w100"}, "", NotAnOption("-w100"), 1},
          },
          {{"HOME", "/home/tester"}});
}

TEST(Arguments, MuGet) {
  RunRows(kMuGetTool,
          {
              // A name that cannot be a PC file is named and left out; the run goes on.
              {{"s1:memo.txt", "sub/a.txt", "b"},
               "[s1:memo.txt] [S1:b]",
               Sjis(" ファイル名 ｢S1:sub/a.txt｣ は PC のファイル名にできないので受信しません\n")},
              {{"-u", "-n", "/d/srv/zb", "A"}, "-u -n d=/srv/zb [S1:A]"},
              {{"/D~/zb", "A"}, "d=/home/tester/zb [S1:A]"},
              {{"-y", "-f", "/export/names.txt", "MEMO.TXT"}, "", ValueApart("-f", "/export/names.txt"), 1},
              {{"-d", "/srv/zb", "A"}, "d=/srv/zb [S1:A]"},
              {{"/d", "/u", "A.TXT"}, "", Sjis(" /d にはフォルダ名が要ります: /d<Folder>\n"), 1},
              {{"-d", "-u", "A"}, "", kFolderNeeded, 1},
              {{"-d"}, ""},
          },
          {{"HOME", "/home/tester"}});
}

TEST(Arguments, MuErase) {
  RunRows(kMuEraseTool, {
                            {{"-n", "B*.*"}, "-n [S1:B*.*]"},
                            {{"-u"}, "", NotAnOption("-u"), 1},
                            {{"-dx"}, "", NotAnOption("-dx"), 1},
                        });
}

TEST(Arguments, MuList) {
  RunRows(kMuListTool, {
                           {{"-fDIR.LST", "*.TXT"}, "f=DIR.LST [S1:*.TXT]"},
                           {{"-n"}, "", NotAnOption("-n"), 1},
                       });
}

TEST(Arguments, MuQuit) {
  RunRows(kMuQuitTool, {
                           {{"-w100", "A.TXT"}, "w=100"},
                           {{"-w"}, "w=1000"},
                           {{"-w-5"}, "w=0"},
                           {{"-fLIST.TXT"}, "f=LIST.TXT"},
                           {{"-d"}, "", NotAnOption("-d"), 1},
                       });
}

// The port MU_PORT names where -p names none; -p wins.
TEST(Arguments, MuPortAndPortNumbers) {
  RunRows(kMuListTool, {{{"-p2"}, "port=2"}, {{}, "port=/dev/ttyUSB1"}}, {{"MU_PORT", "ttyUSB1"}});
  RunRows(kMuListTool,
          {{{}, "", Sjis(" MU_PORT ｢abc｣ はポートを指していません " + kPortForms + "\n"), 1},
           {{"-p3"}, "port=3"}},
          {{"MU_PORT", "abc"}});
}

}  // namespace
