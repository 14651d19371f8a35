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
// "ＭｕＱｕｉｔ" and friends, in Shift-JIS.
inline const Bytes kMuQuit = Hex("82 6c 82 95 82 70 82 95 82 89 82 94");
inline const Bytes kMuPut = Hex("82 6c 82 95 82 6f 82 95 82 94");
inline const Bytes kMuGet = Hex("82 6c 82 95 82 66 82 85 82 94");
inline const Bytes kMuErase = Hex("82 6c 82 95 82 64 82 92 82 81 82 93 82 85");
inline const Bytes kMuList = Hex("82 6c 82 95 82 6b 82 89 82 93 82 94");

inline Bytes ToolNameSjis(const std::string& tool) {
  if (tool == "MuPut") return kMuPut;
  if (tool == "MuGet") return kMuGet;
  if (tool == "MuErase") return kMuErase;
  if (tool == "MuList") return kMuList;
  return kMuQuit;
}

// "\n伝送速度は " speed "bps です。\n"
inline Bytes SpeedLine(const std::string& speed) {
  return "\n" + Hex("93 60 91 97 91 ac 93 78 82 cd 20") + speed + Hex("62 70 73 20 82 c5 82 b7 81 42") + "\n";
}
// "\nＺＡＵＲＵＳをパソコンリンクにして、何かキーを押してください。"
inline const Bytes kPrompt =
    "\n" + Hex("82 79 82 60 82 74 82 71 82 74 82 72 82 f0 83 70 83 5c 83 52 83 93 83 8a 83 93 83 4e"
               "82 c9 82 b5 82 c4 81 41 89 bd 82 a9 83 4c 81 5b 82 f0 89 9f 82 b5 82 c4 82 ad 82 be"
               "82 b3 82 a2 81 42");
// Where the keys are the terminal's line (standard output a pipe):
// "\nＺＡＵＲＵＳをパソコンリンクにして、Enter キーを押してください。"
inline const Bytes kPromptEnter =
    "\n" +
    Hex("82 79 82 60 82 74 82 71 82 74 82 72 82 f0 83 70 83 5c 83 52 83 93 83 8a 83 93 83 4e"
        "82 c9 82 b5 82 c4 81 41") +
    "Enter " + Hex("83 4c 81 5b 82 f0 89 9f 82 b5 82 c4 82 ad 82 be 82 b3 82 a2 81 42");

// The time-out, naming the port waited on and its speed: "\n ZAURUS から応答がありません:
// Port ｢" port "｣, " bps "bps\n ケーブル、ZAURUS がパソコンリンクになっているか、通信速度 (-s)
// を確かめてください (タイムアウト)\n".
inline Bytes NoAnswer(const std::string& port, const std::string& bps = "19200") {
  return Hex("0a 20 5a 41 55 52 55 53 20 82 a9 82 e7 89 9e 93 9a 82 aa 82 a0 82 e8 82 dc 82 b9 82 f1 3a 20 "
             "50 6f"
             "72 74 20 a2") +
         port + "\xa3, " + bps + "bps" +
         Hex("0a 20 83 50 81 5b 83 75 83 8b 81 41 5a 41 55 52 55 53 20 82 aa 83 70 83 5c 83 52 83 93 83 8a "
             "83 93 83"
             "4e 82 c9 82 c8 82 c1 82 c4 82 a2 82 e9 82 a9 81 41 92 ca 90 4d 91 ac 93 78 20 28 2d 73 29 20 "
             "82 f0 8a"
             "6d 82 a9 82 df 82 c4 82 ad 82 be 82 b3 82 a2 20 28 83 5e 83 43 83 80 83 41 83 45 83 67 29 0a");
}
// " File ｢" name "｣ が読み込めません\n" and "｣ が書き込めません\n"
inline Bytes CannotRead(const Bytes& name) {
  return " File \xa2" + name + Hex("a3 20 82 aa 93 c7 82 dd 8d 9e 82 df 82 dc 82 b9 82 f1 0a");
}
inline Bytes CannotWrite(const Bytes& name) {
  return " File \xa2" + name + Hex("a3 20 82 aa 8f 91 82 ab 8d 9e 82 df 82 dc 82 b9 82 f1 0a");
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
// ファイルは受け付けられず" where there are any, then "：<bytes> バイト、T 秒\n", or
// MuErase's "：T 秒\n". One file reads "1 ファイルを送信".
inline Bytes Summary(const std::string& tool, int done, int upToDate, int refused, const Bytes& bytes = "0") {
  const Bytes file = Hex("83 74 83 40 83 43 83 8b");  // ファイル
  Bytes doing = tool == "MuPut"   ? Hex("91 97 90 4d")
                : tool == "MuGet" ? Hex("8e f3 90 4d")
                                  : Hex("8d ed 8f 9c");
  Bytes line = std::to_string(done) + " " + file + Hex("82 f0") + doing;
  if (upToDate > 0)
    line += Hex("81 41") + std::to_string(upToDate) + " " + file +
            Hex("82 cd 8d c5 90 56 82 cc 82 bd 82 df 8f c8 97 aa");
  if (refused > 0)
    line += Hex("81 41") + std::to_string(refused) + " " + file +
            Hex("82 cd 8e f3 82 af 95 74 82 af 82 e7 82 ea 82 b8");
  if (tool != "MuErase")
    line += Hex("81 46") + bytes + " " + Hex("83 6f 83 43 83 67 81 41");
  else
    line += Hex("81 46");
  return line + "T " + Hex("95 62") + "\n";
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

// MuQuit's own usage text in Shift-JIS.
inline const Bytes kQuitUsage =
    "\n\n>MuQuit [-s[<Speed>]] [-w<Wait>]\n"
    "\n  -s<Speed>  : " +
    Hex("92 ca 90 4d 91 ac 93 78 28 33 30 30 81 60 31 39 2c 32 30 30 62 70 73 2c"
        "20 2d 73 82 cc 82 dd 3d 39 2c 36 30 30 62 70 73 29") +
    "\n               " +
    Hex("8f c8 97 aa 8e 9e 81 81 31 39 2c 32 30 30 62 70 73 20 28 95 73 89 c2 82"
        "cc cf bc dd 3d 39 2c 36 30 30 62 70 73 29") +
    "\n\n  -w<Wait>   : " +
    Hex("92 ca 90 4d 83 60 83 62 83 76 82 cc 83 8a 83 4a 83 6f 83 8a 83 5e 83 43"
        "83 80 28 8f c8 97 aa 8e 9e 3d 31 30 30 30 29") +
    "\n";

// The usage's -p line: "\n  -p<Port>   : 通信ﾎﾟｰﾄ(1～4:省略時=1)"; --help's names every form a
// port takes: "\n  -p<Port>   : 通信ﾎﾟｰﾄ(1～9, COM1～COM9, ttyUSB0, /dev/...:省略時=1)".
inline const Bytes kUsagePortLine =
    "\n  -p<Port>   : " + Hex("92 ca 90 4d ce df b0 c4 28 31 81 60 34 3a 8f c8 97 aa 8e 9e 3d 31 29");
inline const Bytes kHelpPortLine = "\n  -p<Port>   : " + Hex("92 ca 90 4d ce df b0 c4 28 31 81 60 39") +
                                   ", COM1" + Hex("81 60") +
                                   "COM9, ttyUSB0, /dev/...:" + Hex("8f c8 97 aa 8e 9e") + "=1)";
// MuQuit's -w line, and --help's with the unit: "(ミリ秒、省略時=1000)".
inline const Bytes kQuitUsageWaitLine = "\n  -w<Wait>   : " +
                                        Hex("92 ca 90 4d 83 60 83 62 83 76 82 cc 83 8a 83 4a 83 6f 83 8a 83 "
                                            "5e 83 43 83 80 28 8f c8 97 aa 8e 9e 3d 31 30 "
                                            "30 30 29");
inline const Bytes kQuitHelpWaitLine = "\n  -w<Wait>   : " +
                                       Hex("92 ca 90 4d 83 60 83 62 83 76 82 cc 83 8a 83 4a 83 6f 83 8a 83 "
                                           "5e 83 43 83 80 28 83 7e 83 8a 95 62 81 41 8f "
                                           "c8 97 aa 8e 9e 3d 31 30 30 30 29");
// What MuQuit's --help adds after its usage: --help's -p line, then "\n  -y         :
// ｢･･･何かキーを･･･｣ｽﾃｯﾌﾟをｽｷｯﾌﾟ\n".
inline const Bytes kQuitHelpOptions =
    kHelpPortLine + "\n  -y         : " +
    Hex("a2 a5 a5 a5 89 bd 82 a9 83 4c 81 5b 82 f0 a5 a5 a5 a3 bd c3 af cc df 82 f0 bd b7 af cc df") + "\n";
inline const Bytes kEnglishQuitHelpOptions =
    "\n  -p<Port>   : port (1 to 9, COM1 to COM9, ttyUSB0, /dev/...; default 1)"
    "\n  -y         : skip the \"press any key\" step\n";

// The line before the usage for an argument that is no option of the tool: " ｢" arg
// "｣ は " tool " のオプションではありません\n".
inline Bytes NotAnOption(const Bytes& arg, const std::string& tool) {
  return " \xa2" + arg + "\xa3 " + Hex("82 cd") + " " + tool + " " +
         Hex("82 cc 83 49 83 76 83 56 83 87 83 93 82 c5 82 cd 82 a0 82 e8 82 dc 82 b9 82 f1") + "\n";
}
inline Bytes EnglishNotAnOption(const Bytes& arg, const std::string& tool) {
  return " \"" + arg + "\" is not an option of " + tool + "\n";
}
// " ｢" path "｣ はオプションではありません (\"/\" で始まる名前は -- の後に書きます)\n"
inline Bytes PathNotOption(const Bytes& path) {
  return " \xa2" + path + "\xa3 " +
         Hex("82 cd 83 49 83 76 83 56 83 87 83 93 82 c5 82 cd 82 a0 82 e8 82 dc 82 b9 82 f1") + " (\"/\" " +
         Hex("82 c5 8e 6e 82 dc 82 e9 96 bc 91 4f 82 cd") + " -- " +
         Hex("82 cc 8c e3 82 c9 8f 91 82 ab 82 dc 82 b7") + ")\n";
}

// MuList's usage in Shift-JIS: the shared options and operands, with no own options.
inline const Bytes kListUsage =
    "\n\n>MuList [-e] [-s[<Speed>]] [-f<ExtFile>] [-p<Port>] [-y] \n        [[<Drive>:]<File> ...]\n"
    "\n  -e         : " +
    Hex("8f 49 97 b9 8e 9e 82 c9") + " LinkEnd " + Hex("82 f0 91 97 8f 6f") + "\n  -s<Speed>  : " +
    Hex("92 ca 90 4d 91 ac 93 78 28 33 30 30 81 60 31 39 2c 32 30 30 62 70 73 2c"
        "20 2d 73 82 cc 82 dd 3d 39 2c 36 30 30 62 70 73 29") +
    "\n               " + Hex("8f c8 97 aa 8e 9e 81 81 31 39 2c 32 30 30 62 70 73") +
    "\n  -f<ExtFile>: <File> ... " +
    Hex("82 f0 8a 4f 95 94 cc a7 b2 d9 82 c9 90 d8 82 e8 91 d6 82 a6 82 e9") +
    "\n\n  -p<Port>   : " + Hex("92 ca 90 4d ce df b0 c4 28 31 81 60 34 3a 8f c8 97 aa 8e 9e 3d 31 29") +
    "\n\n  -y         : " +
    Hex("a2 a5 a5 a5 89 bd 82 a9 83 4c 81 5b 82 f0 a5 a5 a5 a3 bd c3 af cc df 82 f0"
        "bd b7 af cc df") +
    "\n               ZAURUS" +
    Hex("82 cc ca df bf ba dd d8 dd b8 82 f0 8f 80 94 f5 82 b5 82 c4 82 a9 82 e7"
        "ba cf dd c4 de 82 f0 8e c0 8d 73") +
    "\n\n  <Drive>    : " + Hex("c4 de d7 b2 cc de 96 bc") + "\n               " +
    Hex("8f c8 97 aa 8e 9e 81 81 81 77") + "S1" + Hex("81 78") +
    "\n\n  <File>     : " + Hex("cc a7 b2 d9 96 bc") + "\n               " +
    Hex("8f c8 97 aa 8e 9e 81 81 81 77") + "*.*" + Hex("81 78") + "\n";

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
