// Shared pieces of the end-to-end tests: where the programs are, and the fixed
// console texts, written out here independently of the code under test.
#ifndef TESTS_E2E_H
#define TESTS_E2E_H

#include <algorithm>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "support/cp932.h"
#include "support/process.h"
#include "support/scripted_peer.h"
#include "support/temp_dir.h"

namespace e2e {

// The PC-file layer of this build makes Linux's own calls (unnamed files, swapped
// names, fallocate, extended attributes and inode flags); a test that injects a
// failure into one of them, or that needs one, has nothing to see without them.
#ifdef POSIX_FILE_CALLS_ONLY
constexpr bool kLinuxFileCalls = false;
#else
constexpr bool kLinuxFileCalls = true;
#endif
constexpr const char* kNoLinuxFileCalls = "this build's PC-file layer makes POSIX calls only";

using testsupport::Block;
using testsupport::Bytes;
using testsupport::Cp932;
using testsupport::Hex;
using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::WriteFile;

inline std::string ToolPath(const std::string& name) { return std::string(TOOL_DIR) + "/" + name; }

// The banner for a tool name already in Shift-JIS.
inline Bytes Banner(const Bytes& sjisName) {
  return "\nORVEN-Tools " + sjisName +
         " Version 1.3 (Common Sub Ver.1.3/1995)\nCopyright (C) 1995 ORVEN. All rights reserved.\n";
}
// The tools' names in the banner.
inline const Bytes kMuQuit = Cp932("ＭｕＱｕｉｔ");
inline const Bytes kMuPut = Cp932("ＭｕＰｕｔ");
inline const Bytes kMuGet = Cp932("ＭｕＧｅｔ");
inline const Bytes kMuErase = Cp932("ＭｕＥｒａｓｅ");
inline const Bytes kMuList = Cp932("ＭｕＬｉｓｔ");

inline Bytes ToolNameSjis(const std::string& tool) {
  if (tool == "MuPut") return kMuPut;
  if (tool == "MuGet") return kMuGet;
  if (tool == "MuErase") return kMuErase;
  if (tool == "MuList") return kMuList;
  return kMuQuit;
}

inline Bytes SpeedLine(const std::string& speed) {
  return Cp932("\n伝送速度は ") + speed + Cp932("bps です。\n");
}
inline const Bytes kPrompt = Cp932("\nＺＡＵＲＵＳをパソコンリンクにして、何かキーを押してください。");
// Where the keys are the terminal's line (standard output a pipe).
inline const Bytes kPromptEnter = Cp932("\nＺＡＵＲＵＳをパソコンリンクにして、Enter キーを押してください。");

// The time-out, naming the port waited on and its speed.
inline Bytes NoAnswer(const std::string& port, const std::string& bps = "19200") {
  return Cp932("\n ZAURUS から応答がありません: Port ｢") + port + Cp932("｣, ") + bps + "bps" +
         Cp932(
             "\n ケーブル、ZAURUS がパソコンリンクになっているか、通信速度 (-s) "
             "を確かめてください (タイムアウト)\n");
}
inline Bytes CannotRead(const Bytes& name) { return Cp932(" File ｢") + name + Cp932("｣ が読み込めません\n"); }
inline Bytes CannotWrite(const Bytes& name) {
  return Cp932(" File ｢") + name + Cp932("｣ が書き込めません\n");
}

// The PC's opening commands as they go out on the wire.
inline const Bytes kCfdBlock = Hex("01 01 FE 03 00 43 46 44 CD 00");
inline const Bytes kCfuBlock = Hex("01 01 FE 03 00 43 46 55 DE 00");
inline const Bytes kCfcBlock = Hex("01 01 FE 03 00 43 46 43 CC 00");
inline const Bytes kCffBlock = Hex("01 01 FE 03 00 43 46 46 CF 00");
inline const Bytes kCleBlock = Hex("01 01 FE 03 00 43 4C 45 D4 00");
// MuGet's request for S1:MEMO.TXT: "RFU" S1:MEMO.TXT NUL, then EOT and ENQ
inline const Bytes kRfuMemoBlock = Hex("01 01 FE 0F 00 52 46 55 53 31 3A 4D 45 4D 4F 2E 54 58 54 00 07 04");

// Serves one opening command as the handheld: takes the block, then answers with a
// one-block reply of the given code (and payload).
inline bool ServeOpening(testsupport::ScriptedPeer& peer, const Bytes& commandBlock,
                         const Bytes& replyData = "DOK") {
  return peer.AcceptMessage({commandBlock}) && peer.ServeReply({replyData});
}

// Serves one fetch as the handheld: "CFU" accepted, then the request for slot (its
// drive included) answered with data in one reply block.
inline bool ServeFetch(testsupport::ScriptedPeer& peer, const Bytes& slot, const Bytes& data) {
  return ServeOpening(peer, kCfuBlock) && peer.AcceptMessage({Block(1, "RFU" + slot + '\0')}) &&
         peer.ServeReply({"DOK" + data});
}

// A converted name holding a character that CP932 writes with more than one code
// (¬ is 81 CA, EE F9 and FA 54) is looked for in its drive's listing first: here
// the handheld lists no file of that name, so the name keeps CP932's usual code.
inline bool ServeListingWithoutTwins(testsupport::ScriptedPeer& peer, const Bytes& drive = "S1:") {
  return ServeOpening(peer, kCffBlock) && peer.AcceptMessage({Block(1, "RFF" + drive + "*.*" + '\0')}) &&
         peer.ServeReply({"DOK"});
}
inline bool HoldsNotSign(const Bytes& slot) { return slot.find("\x81\xCA") != Bytes::npos; }

// Reply blocks carrying a file, `size` payload bytes each.
inline std::vector<Bytes> FileReply(const Bytes& file, size_t size) {
  std::vector<Bytes> blocks;
  for (size_t at = 0; at < file.size(); at += size) blocks.push_back("DOK" + file.substr(at, size));
  if (blocks.empty()) blocks.push_back("DOK");
  return blocks;
}

// What a terminal with the kernel's default output settings receives: NL as CR NL.
inline Bytes OnTerminal(const Bytes& text) {
  Bytes out;
  for (char c : text) out += c == '\n' ? Bytes("\r\n") : Bytes(1, c);
  return out;
}

// The rate and the time left that a terminal's counter shows beside its count hang
// on the clock: "  " and 11 columns of rate ("  1,920 B/s", or blanks before a
// quarter of a second has passed), and with a known size "  " and 12 columns of time
// left ("ETA 0:15", or blanks), before the cursor's move back. Each is written here
// as "<rate>" and "<left>", so that the rest compares byte for byte.
inline Bytes MaskRates(const Bytes& terminal) {
  static const std::regex columns("  ( {11}|[ 0-9,]{7} B/s)(  ( {12}|ETA [0-9:]{4,8} *))?\x1b\\[");
  Bytes masked;
  auto at = terminal.cbegin();
  for (std::sregex_iterator m(terminal.begin(), terminal.end(), columns), end; m != end; ++m) {
    masked.append(at, (*m)[0].first);
    masked += "<rate>";
    if ((*m)[2].matched) {
      if ((*m)[3].length() != 12) masked += "<bad width>";
      masked += "<left>";
    }
    masked += "\x1b[";
    at = (*m)[0].second;
  }
  masked.append(at, terminal.cend());
  return masked;
}

// A run's closing line ends with its time ("7.2 s", "7.2 秒" in Shift-JIS or UTF-8),
// which the clock decides: written "T" here. Other text is returned as it is.
inline Bytes TimeMasked(const Bytes& out) {
  auto endsWith = [&out](const Bytes& tail) {
    for (const char* lineEnd : {"\n", "\r\n"}) {
      Bytes t = tail + lineEnd;
      if (out.size() > t.size() && out.compare(out.size() - t.size(), t.size(), t) == 0) return true;
    }
    return false;
  };
  if (!endsWith(" s") && !endsWith(" \x95\x62") && !endsWith(" \xe7\xa7\x92")) return out;
  size_t unit = out.rfind(' ');
  size_t start = out.find_last_not_of("0123456789.", unit - 1) + 1;
  return out.substr(0, start) + "T" + out.substr(unit);
}

// The closing line of a run of more than one name, its time as "T": "<n>
// ファイルを送信" (受信, 削除), "、<n> ファイルは最新のため省略" and "、<n>
// ファイルは受け付けられず" where there are any (MuGet's "、<n> ファイルは PC
// の方が新しいため省略" between them), then "：<bytes> バイト、T 秒\n", or
// MuErase's "：T 秒\n". One file reads "1 ファイルを送信".
inline Bytes Utf8Summary(const std::string& tool, int done, int upToDate, int refused,
                         const Bytes& bytes = "0", int newerOnPc = 0) {
  Bytes line = std::to_string(done) + " ファイルを" +
               (tool == "MuPut"   ? "送信"
                : tool == "MuGet" ? "受信"
                                  : "削除");
  if (upToDate > 0) line += "、" + std::to_string(upToDate) + " ファイルは最新のため省略";
  if (newerOnPc > 0) line += "、" + std::to_string(newerOnPc) + " ファイルは PC の方が新しいため省略";
  if (refused > 0) line += "、" + std::to_string(refused) + " ファイルは受け付けられず";
  return line + "：" + (tool != "MuErase" ? bytes + " バイト、" : "") + "T 秒\n";
}
// In Shift-JIS, as the C locale writes it.
inline Bytes Summary(const std::string& tool, int done, int upToDate, int refused, const Bytes& bytes = "0",
                     int newerOnPc = 0) {
  return Cp932(Utf8Summary(tool, done, upToDate, refused, bytes, newerOnPc));
}
// The same in English: "3 files fetched, 1 up to date, 1 refused: 12,345 bytes in T s\n".
inline Bytes EnglishSummary(const std::string& tool, int done, int upToDate, int refused,
                            const Bytes& bytes = "0") {
  Bytes line = std::to_string(done) + (done == 1 ? " file " : " files ") +
               (tool == "MuPut"   ? "sent"
                : tool == "MuGet" ? "fetched"
                                  : "erased");
  if (upToDate > 0) line += ", " + std::to_string(upToDate) + " up to date";
  if (refused > 0) line += ", " + std::to_string(refused) + " refused";
  return line + (tool != "MuErase" ? ": " + bytes + " bytes in T s\n" : " in T s\n");
}

// A test's name from a table row's description: its letters and digits, each word
// begun in capitals ("the listing's, -u" gives TheListingsU).
inline std::string TestNameOf(const std::string& what) {
  std::string name;
  bool wordStart = true;
  for (char c : what) {
    if (c == '\'') continue;  // "listing's" is one word
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum) name += wordStart && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    wordStart = !alnum;
  }
  return name;
}

// The names in a directory, sorted, without "." and "..".
inline std::vector<std::string> DirectoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Bytes 0, 1, ... 255, 0, ... of the given length.
inline Bytes Pattern(size_t length, int start = 0) {
  Bytes b(length, '\0');
  for (size_t i = 0; i < length; ++i) b[i] = static_cast<char>((i + start) & 0xFF);
  return b;
}

// MuQuit's own usage text.
inline const Bytes kQuitUsage = Cp932(
    "\n\n>MuQuit [-s[<Speed>]] [-w<Wait>]\n"
    "\n  -s<Speed>  : 通信速度(300～19,200bps, -sのみ=9,600bps)"
    "\n               省略時＝19,200bps (不可のﾏｼﾝ=9,600bps)"
    "\n\n  -w<Wait>   : 通信チップのリカバリタイム(省略時=1000)\n");

// The usage's -p line; --help's names every form a port takes.
inline const Bytes kUsagePortLine = Cp932("\n  -p<Port>   : 通信ﾎﾟｰﾄ(1～4:省略時=1)");
inline const Bytes kHelpPortLine = Cp932(
    "\n  -p<Port>   : 通信ﾎﾟｰﾄ(1～9, COM1～COM9, ttyUSB0, /dev/...:省略時=1)");
// MuQuit's -w line, and --help's with the unit.
inline const Bytes kQuitUsageWaitLine = Cp932("\n  -w<Wait>   : 通信チップのリカバリタイム(省略時=1000)");
inline const Bytes kQuitHelpWaitLine = Cp932(
    "\n  -w<Wait>   : 通信チップのリカバリタイム(ミリ秒、省略時=1000)");
// What MuQuit's --help adds after its usage: --help's -p line, then its -y line.
inline const Bytes kQuitHelpOptions = kHelpPortLine +
                                      Cp932("\n  -y         : ｢･･･何かキーを･･･｣ｽﾃｯﾌﾟをｽｷｯﾌﾟ\n");
inline const Bytes kEnglishQuitHelpOptions =
    "\n  -p<Port>   : port (1 to 9, COM1 to COM9, ttyUSB0, /dev/...; default 1)"
    "\n  -y         : skip the \"press any key\" step\n";

// The line before the usage for an argument that is no option of the tool.
inline Bytes NotAnOption(const Bytes& arg, const std::string& tool) {
  return Cp932(" ｢") + arg + Cp932("｣ は ") + tool + Cp932(" のオプションではありません\n");
}
inline Bytes EnglishNotAnOption(const Bytes& arg, const std::string& tool) {
  return " \"" + arg + "\" is not an option of " + tool + "\n";
}
// An argument beginning with "/" read as a path, never as an option.
inline Bytes PathNotOption(const Bytes& path) {
  return Cp932(" ｢") + path +
         Cp932("｣ はオプションではありません (\"/\" で始まる名前は -- の後に書きます)\n");
}

// MuList's usage: the shared options and operands, with no own options.
inline const Bytes kListUsage = Cp932(
    "\n\n>MuList [-e] [-s[<Speed>]] [-f<ExtFile>] [-p<Port>] [-y] \n        [[<Drive>:]<File> ...]\n"
    "\n  -e         : 終了時に LinkEnd を送出"
    "\n  -s<Speed>  : 通信速度(300～19,200bps, -sのみ=9,600bps)"
    "\n               省略時＝19,200bps"
    "\n  -f<ExtFile>: <File> ... を外部ﾌｧｲﾙに切り替える"
    "\n\n  -p<Port>   : 通信ﾎﾟｰﾄ(1～4:省略時=1)"
    "\n\n  -y         : ｢･･･何かキーを･･･｣ｽﾃｯﾌﾟをｽｷｯﾌﾟ"
    "\n               ZAURUSのﾊﾟｿｺﾝﾘﾝｸを準備してからｺﾏﾝﾄﾞを実行"
    "\n\n  <Drive>    : ﾄﾞﾗｲﾌﾞ名"
    "\n               省略時＝『S1』"
    "\n\n  <File>     : ﾌｧｲﾙ名"
    "\n               省略時＝『*.*』\n");

// The texts an English locale shows, plain ASCII.
inline const Bytes kEnglishSpeedLine = "\nLine speed: 19,200 bps\n";
// In the C locale, once, at the first name (or listing) with a byte outside ASCII.
inline const Bytes kShiftJisNamesNote =
    " Note: in the C locale names are written as the ZAURUS's Shift-JIS bytes; for names in UTF-8\n"
    " set LANG to a UTF-8 locale, e.g. LANG=ja_JP.UTF-8 or LANG=en_US.UTF-8 (LC_ALL, if set, wins)\n";
inline const Bytes kEnglishPrompt = "\nPut the ZAURUS into its PC-link mode, then press any key.";
inline const Bytes kEnglishPromptEnter = "\nPut the ZAURUS into its PC-link mode, then press Enter.";

// ownSynopsis and ownLines: a tool's own options, in its synopsis and after the -y lines.
inline Bytes EnglishUsage(const std::string& tool, bool namesOptional, const Bytes& ownSynopsis = "",
                          const Bytes& ownLines = "") {
  return "\n\n>" + tool + " [-e] [-s[<Speed>]] [-f<ExtFile>] [-p<Port>] [-y] " + ownSynopsis + "\n        " +
         (namesOptional ? "[[<Drive>:]<File> ...]" : "[<Drive>:]<File> ...") +
         "\n"
         "\n  -e         : send LinkEnd at the end"
         "\n  -s<Speed>  : line speed (300 to 19,200 bps, -s alone = 9,600 bps)"
         "\n               default 19,200 bps"
         "\n  -f<ExtFile>: take the <File> ... names from a list file"
         "\n"
         "\n  -p<Port>   : port (1 to 9, COM1 to COM9, ttyUSB0, /dev/...; default 1)"
         "\n"
         "\n  -y         : skip the \"press any key\" step"
         "\n               ready the ZAURUS's PC link before running the command"
         "\n" +
         ownLines +
         "\n  <Drive>    : drive name"
         "\n               default \"S1\""
         "\n"
         "\n  <File>     : file name"
         "\n               " +
         (namesOptional ? "default \"*.*\"" : "required") + "\n";
}
inline const Bytes kEnglishFolderLine =
    "\n  -d<Folder> : the folder of the PC files (default: the current folder)";
inline const Bytes kEnglishFolderMadeLine = "\n               MuGet makes it when it is missing";
inline const Bytes kEnglishUpdateOnlyLine =
    "\n  -u         : fetch no file whose PC copy has the same size and time";
inline const Bytes kEnglishDryRunLine = "\n  -n         : only show the names that would be handled";
inline const Bytes kEnglishQuitUsage =
    "\n"
    "\n>MuQuit [-s[<Speed>]] [-w<Wait>]"
    "\n"
    "\n  -s<Speed>  : line speed (300 to 19,200 bps, -s alone = 9,600 bps)"
    "\n               default 19,200 bps (9,600 bps where the machine cannot)"
    "\n"
    "\n  -w<Wait>   : the serial chip's recovery time in ms (default 1000)"
    "\n";
// Each tool's usage in English, its own options included.
inline Bytes EnglishToolUsage(const std::string& tool) {
  if (tool == "MuGet") {
    return EnglishUsage(tool, false, "[-d<Folder>] [-u] [-n] ",
                        kEnglishFolderLine + kEnglishFolderMadeLine + kEnglishUpdateOnlyLine +
                            kEnglishDryRunLine + "\n");
  }
  if (tool == "MuPut")
    return EnglishUsage(tool, false, "[-d<Folder>] [-n] ", kEnglishFolderLine + kEnglishDryRunLine + "\n");
  if (tool == "MuErase") return EnglishUsage(tool, false, "[-n] ", kEnglishDryRunLine + "\n");
  if (tool == "MuList") return EnglishUsage(tool, true);
  return kEnglishQuitUsage;
}
inline const Bytes kPortForms = "(1 to 9, COM1 to COM9, a name such as ttyUSB0, or a /dev/... device path)";

inline bool IsPlainAscii(const Bytes& text) {
  for (unsigned char c : text) {
    if (c >= 0x7F || (c < 0x20 && c != '\n' && c != '\t' && c != 0x1B)) return false;
  }
  return true;
}

// A tool run to its end without a handheld, from workDir, standard input /dev/null.
inline RunResult RunAlone(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& env,
                          const std::string& workDir = "") {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  testsupport::ChildProcess child(argv);
  child.SetEnv("MU_TIMEOUT_MS", "2000");
  child.SetEnv("LC_ALL", "C");
  for (const auto& [name, value] : env) child.SetEnv(name, value);
  if (!workDir.empty()) child.SetWorkDir(workDir);
  child.SetStdin(testsupport::StdinMode::kNull);
  if (!child.Start()) return {};
  return child.Wait();
}

constexpr char kEucJp[] = "ja_JP.eucJP";

// Compiles the ja_JP locale for EUC-JP into dir, as LOCPATH will find it. Empty when
// it worked; otherwise why not.
inline std::string MakeEucJpLocale(const std::string& dir) {
  testsupport::ChildProcess child(
      {"/bin/sh", "-c",
       "command -v localedef >/dev/null || { echo 'localedef is not installed'; exit 2; }; "
       "localedef -i ja_JP -f EUC-JP '" +
           dir + "/" + kEucJp + "' 2>&1"});
  child.SetStdin(testsupport::StdinMode::kNull);
  if (!child.Start()) return "the shell did not start";
  RunResult r = child.Wait(60000);
  struct stat st;
  if (stat((dir + "/" + kEucJp).c_str(), &st) != 0) {
    return "localedef made no ja_JP.eucJP locale (exit " + std::to_string(r.exit_code) + "): " + r.out;
  }
  return "";
}

// One program on one side of a scripted line.
struct ToolRun {
  testsupport::ScriptedPeer peer;
  std::unique_ptr<testsupport::ChildProcess> child;
  // Called on the child just before it starts, for settings Start takes no argument for.
  std::function<void(testsupport::ChildProcess&)> prepare;
  // A command the tool runs under: its arguments, then the tool's path and its own.
  std::vector<std::string> wrapper;

  // Starts the tool with "-p<the peer's pty>" in front of args.
  bool Start(const std::string& tool, std::vector<std::string> args,
             const std::vector<std::pair<std::string, std::string>>& env = {},
             const std::string& workDir = "",
             testsupport::StdinMode stdinMode = testsupport::StdinMode::kPipe, rlim_t fileSizeLimit = 0) {
    std::vector<std::string> argv = wrapper;
    argv.push_back(ToolPath(tool));
    argv.push_back("-p" + peer.SlavePath());
    argv.insert(argv.end(), args.begin(), args.end());
    child = std::make_unique<testsupport::ChildProcess>(argv);
    child->SetEnv("MU_TIMEOUT_MS", "2000");
    child->SetEnv("LC_ALL", "C");
    for (const auto& [name, value] : env) child->SetEnv(name, value);
    if (!workDir.empty()) child->SetWorkDir(workDir);
    child->SetStdin(stdinMode);
    // A keyboard is watched only where the tool's output goes to the same terminal,
    // as for a user at it; standard error stays apart for the tests to read.
    if (stdinMode == testsupport::StdinMode::kTerminal) {
      child->SetOutputToTerminal(true);
      child->SetErrorToPipe(true);
    }
    if (fileSizeLimit != 0) child->SetFileSizeLimit(fileSizeLimit);  // a full disk
    if (prepare) prepare(*child);
    return child->Start();
  }
};

// zaurus-sim as a child, serving a folder as drive S1:.
struct Simulator {
  std::unique_ptr<testsupport::ChildProcess> child;
  std::string slavePath;

  bool Start(const std::string& dir, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"--dir", dir, "--time-limit", "60"};
    args.insert(args.end(), extra.begin(), extra.end());
    return StartWith(args);
  }

  // With these arguments only; env is set in the simulator's environment.
  bool StartWith(const std::vector<std::string>& args,
                 const std::vector<std::pair<std::string, std::string>>& env = {}) {
    std::vector<std::string> argv = {ToolPath("zaurus-sim")};
    argv.insert(argv.end(), args.begin(), args.end());
    child = std::make_unique<testsupport::ChildProcess>(argv);
    child->SetStdin(testsupport::StdinMode::kNull);
    for (const auto& [name, value] : env) child->SetEnv(name, value);
    if (!child->Start() || !child->WaitForStdout("\n", 5000)) return false;
    slavePath = child->Out().substr(0, child->Out().find('\n'));
    return true;
  }

  // Starts a tool with -y on the simulator's line, from workDir; nullptr when it
  // could not be started.
  std::unique_ptr<testsupport::ChildProcess> Launch(
      const std::string& tool, std::vector<std::string> args, const std::string& workDir,
      const std::vector<std::pair<std::string, std::string>>& env = {}) {
    std::vector<std::string> argv = {ToolPath(tool), "-p" + slavePath, "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto tool_process = std::make_unique<testsupport::ChildProcess>(argv);
    tool_process->SetWorkDir(workDir);
    tool_process->SetEnv("MU_TIMEOUT_MS", "2000");
    tool_process->SetEnv("LC_ALL", "C");
    tool_process->SetStdin(testsupport::StdinMode::kNull);
    for (const auto& [name, value] : env) tool_process->SetEnv(name, value);
    return tool_process->Start() ? std::move(tool_process) : nullptr;
  }

  // Runs a tool to its end on the simulator's line, from workDir.
  testsupport::RunResult Run(const std::string& tool, std::vector<std::string> args,
                             const std::string& workDir, int timeoutMs = 30000,
                             const std::vector<std::pair<std::string, std::string>>& env = {}) {
    auto tool_process = Launch(tool, std::move(args), workDir, env);
    return tool_process ? tool_process->Wait(timeoutMs) : testsupport::RunResult{};
  }
};

}  // namespace e2e

#endif
