// The tools in a UTF-8 locale: names typed in UTF-8 reach the handheld in Shift-JIS
// and come back as UTF-8 PC file names, a terminal is shown UTF-8, and everything
// else (the wire, pipes, saved listings) keeps the Shift-JIS bytes. The same runs
// under the C locale show that nothing is converted there.
#include <signal.h>

#include <clocale>

#include <gtest/gtest.h>

#include "e2e.h"

namespace {

using namespace e2e;
using testsupport::ChildProcess;
using testsupport::StdinMode;
using testsupport::ToHex;

constexpr char kUtf8[] = "C.UTF-8";

// True when the locale is installed; otherwise the test fails and says so.
bool HaveLocale(const char* name) {
  bool have = setlocale(LC_ALL, name) != nullptr;
  setlocale(LC_ALL, "C");
  if (!have) {
    ADD_FAILURE() << "the locale " << name << " is not installed here, so the UTF-8 side "
                  << "cannot be tested (`locale -a` lists the locales; Debian's libc-bin has C.UTF-8)";
  }
  return have;
}

std::vector<std::string> HexNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const std::string& n : DirectoryEntries(dir)) names.push_back(ToHex(n));
  return names;
}

// " ファイル名 ｢" name "｣ は Shift-JIS (CP932) に変換できません\n", in UTF-8
Bytes NotCp932MessageUtf8(const Bytes& shown) {
  return " ファイル名 ｢" + shown + "｣ は Shift-JIS (CP932) に変換できません\n";
}
// " ファイル名 ｢" name "｣ は UTF-8 に変換できません\n", in UTF-8
Bytes NotUtf8MessageUtf8(const Bytes& shown) {
  return " ファイル名 ｢" + shown + "｣ は UTF-8 に変換できません\n";
}
// " File ｢" name "｣ が読み込めません\n" in UTF-8
Bytes CannotReadUtf8(const Bytes& name) { return " File ｢" + name + "｣ が読み込めません\n"; }

// The UTF-8 forms of the texts in e2e.h.
const Bytes kMuListUtf8 = "ＭｕＬｉｓｔ";
const Bytes kMuGetUtf8 = "ＭｕＧｅｔ";
const Bytes kMuPutUtf8 = "ＭｕＰｕｔ";
const Bytes kSpeedLineUtf8 = "\n伝送速度は 19,200bps です。\n";
const Bytes kPromptUtf8 = "\nＺＡＵＲＵＳをパソコンリンクにして、何かキーを押してください。";

// One name on MuGet's command line: the slot its request carries (drive included),
// the PC file it writes and the per-name line, in the UTF-8 locale and in the C
// locale.
TEST(Utf8Locale, CommandLineNamesBecomeShiftJisOnTheWireAndUtf8PcFileNames) {
  if (!HaveLocale(kUtf8)) return;
  struct Case {
    const char* what;
    std::string arg;       // hex
    std::string utf8Slot;  // hex; empty: refused before the port is opened
    std::string utf8File;  // hex; for a refusal, the name as the message shows it
    std::string cSlot;     // hex; in the C locale the PC file is the slot behind its drive
  } cases[] = {
      {"ASCII", "6d 65 6d 6f 2e 74 78 74", "53 31 3a 4d 45 4d 4f 2e 54 58 54", "4d 45 4d 4f 2e 54 58 54",
       "53 31 3a 4d 45 4d 4f 2e 54 58 54"},
      {"kana めも.txt", "e3 82 81 e3 82 82 2e 74 78 74", "53 31 3a 82 df 82 e0 2e 54 58 54",
       "e3 82 81 e3 82 82 2e 54 58 54", "53 31 3a e3 82 81 e3 82 82 2e 54 58 54"},
      {"kanji 日本.txt", "e6 97 a5 e6 9c ac 2e 74 78 74", "53 31 3a 93 fa 96 7b 2e 54 58 54",
       "e6 97 a5 e6 9c ac 2e 54 58 54", "53 31 3a e6 97 a5 e6 9c ac 2e 54 58 54"},
      {"half-width ｱ.txt", "ef bd b1 2e 74 78 74", "53 31 3a b1 2e 54 58 54", "ef bd b1 2e 54 58 54",
       "53 31 3a ef bd b1 2e 54 58 54"},
      {"ヂ学布.txt: second bytes a, w, z stay", "e3 83 82 e5 ad a6 e5 b8 83 2e 74 78 74",
       "53 31 3a 83 61 8a 77 95 7a 2e 54 58 54", "e3 83 82 e5 ad a6 e5 b8 83 2e 54 58 54",
       "53 31 3a e3 83 82 e5 ad a6 e5 b8 83 2e 54 58 54"},
      {"a:ナ, another drive", "61 3a e3 83 8a", "41 3a 83 69", "e3 83 8a", "41 3a e3 83 8a"},
      {"e with an acute accent, which CP932 lacks", "c3 a9 2e 74 78 74", "",
       "3c 55 2b 30 30 45 39 3e 2e 74 78 74", "53 31 3a c3 a9 2e 54 58 54"},
      {"invalid UTF-8", "61 ff 2e 74 78 74", "", "61 5c 78 46 46 2e 74 78 74", "53 31 3a 41 ff 2e 54 58 54"},
      {"Shift-JIS typed as it is", "83 61 2e 74 78 74", "", "5c 78 38 33 61 2e 74 78 74",
       "53 31 3a 83 61 2e 54 58 54"},
  };
  for (const Case& c : cases) {
    for (const char* locale : {kUtf8, "C"}) {
      SCOPED_TRACE(std::string(c.what) + " in " + locale);
      bool utf8 = std::string(locale) == kUtf8;
      Bytes slot = Hex(utf8 ? c.utf8Slot : c.cSlot);
      TempDir dir;
      ToolRun run;
      ASSERT_TRUE(run.Start("MuGet", {"-y", Hex(c.arg)}, {{"LC_ALL", locale}}, dir.path()));
      if (slot.empty()) {
        RunResult r = run.child->Wait();
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(ToHex(r.err), ToHex(Banner(kMuGetUtf8) + NotCp932MessageUtf8(Hex(c.utf8File))));
        EXPECT_TRUE(run.peer.ExpectNothing(30));
        EXPECT_TRUE(run.peer.LineSettings().icanon) << "the port was never set up";
        EXPECT_TRUE(DirectoryEntries(dir.path()).empty());
        continue;
      }
      EXPECT_TRUE(ServeFetch(run.peer, slot, "data")) << run.peer.Report();
      RunResult r = run.child->Wait();
      EXPECT_EQ(r.exit_code, 0) << r.err;
      Bytes file = utf8 ? Hex(c.utf8File) : slot.substr(slot.find(':') + 1);
      Bytes shown = slot.substr(0, slot.find(':') + 1) + file;
      EXPECT_EQ(ToHex(r.out.substr(0, shown.size() + 2)), ToHex("\n" + shown + "\t"))
          << "a pipe is given the name in the locale's encoding";
      EXPECT_EQ(HexNames(dir.path()), std::vector<std::string>{ToHex(file)});
      EXPECT_EQ(ReadFile(dir.path() + "/" + file), "data");
    }
  }
}

// MuPut looks the PC file up without regard to the case of ASCII letters, in the
// form the file name has on disk; a second byte that looks like a letter is none.
TEST(Utf8Locale, PcFilesAreFoundIgnoringTheCaseOfAsciiLettersOnly) {
  if (!HaveLocale(kUtf8)) return;
  struct Case {
    const char* what;
    const char* locale;
    std::string onDisk;  // hex
    std::string arg;     // hex
    std::string slot;    // hex: the slot that goes out; empty when the file is not found
    std::string shown;   // hex: the name in the message then, in the locale's encoding
  } cases[] = {
      {"ヂ.txt is not ア.TXT (Shift-JIS names)", "C", "83 41 2e 54 58 54", "83 61 2e 74 78 74", "",
       "83 61 2e 54 58 54"},
      {"ヂ.TXT finds ヂ.txt (Shift-JIS names)", "C", "83 61 2e 74 78 74", "83 61 2e 54 58 54",
       "53 31 3a 83 61 2e 54 58 54", ""},
      {"ヂ.txt is not ア.TXT (UTF-8 names)", kUtf8, "e3 82 a2 2e 54 58 54", "e3 83 82 2e 74 78 74", "",
       "e3 83 82 2e 54 58 54"},
      {"メモ.TXT finds メモ.txt (UTF-8 names)", kUtf8, "e3 83 a1 e3 83 a2 2e 74 78 74",
       "e3 83 a1 e3 83 a2 2e 54 58 54", "53 31 3a 83 81 83 82 2e 54 58 54", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File(Hex(c.onDisk)), "m"));
    ToolRun run;
    ASSERT_TRUE(run.Start("MuPut", {"-y", Hex(c.arg)}, {{"LC_ALL", c.locale}}, dir.path()));
    if (c.slot.empty()) {
      RunResult r = run.child->Wait();
      EXPECT_EQ(r.exit_code, 1);
      Bytes expected = std::string(c.locale) == kUtf8
                           ? Banner(kMuPutUtf8) + kSpeedLineUtf8 + CannotReadUtf8(Hex(c.shown))
                           : Banner(kMuPut) + SpeedLine("19,200") + kShiftJisNamesNote +
                                 CannotRead(Hex(c.shown));
      EXPECT_EQ(ToHex(r.err), ToHex(expected));
      EXPECT_TRUE(run.peer.ExpectNothing(30)) << "no CFD";
      continue;
    }
    ASSERT_TRUE(ServeOpening(run.peer, kCfdBlock)) << run.peer.Report();
    EXPECT_TRUE(
        run.peer.AcceptMessage({Block(1, "RFD" + Hex(c.slot) + '\0'), Block(2, "RFDm"), Block(3, "RFD")}))
        << run.peer.Report();
    EXPECT_TRUE(run.peer.ServeReply({"DOK"})) << run.peer.Report();
    EXPECT_EQ(run.child->Wait().exit_code, 0);
  }
}

// A list file holds the handheld's bytes; a name there that has no UTF-8 form
// cannot be a PC file name, and the handheld hears nothing of it. The message says
// the name does not convert: nothing is wrong with the disk.
TEST(Utf8Locale, AListFileNameWithoutAUtf8FormEndsTheRunBeforeItsCommandSayingSo) {
  if (!HaveLocale(kUtf8)) return;
  struct Case {
    const char* tool;
    const Bytes* banner;
  } cases[] = {{"MuPut", &kMuPutUtf8}, {"MuGet", &kMuGetUtf8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    TempDir dir;
    // "A", a lead byte without its second byte, then the extension
    ASSERT_TRUE(WriteFile(dir.File("NAMES.LST"), Hex("41 83 20 54 58 54 0a")));
    ToolRun run;
    ASSERT_TRUE(run.Start(c.tool, {"-y", "-fNAMES.LST"}, {{"LC_ALL", kUtf8}}, dir.path()));
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(ToHex(r.err), ToHex(Banner(*c.banner) + kSpeedLineUtf8 + NotUtf8MessageUtf8("A\\x83.TXT")));
    EXPECT_TRUE(run.peer.ExpectNothing(30));
    EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"NAMES.LST"});
  }
}

// A PC pattern meets a file whose name CP932 cannot hold (café.jpg): it cannot be
// sent, which the pattern names, and refuses, only when it matches it; a wildcard
// matches its character as any other. The other matches are sent all the same.
TEST(Utf8Locale, APcFileWithoutAShiftJisNameIsRefusedByAPatternOnlyWhenThePatternMatchesIt) {
  if (!HaveLocale(kUtf8)) return;
  const Bytes cafe = "café.jpg";
  struct Case {
    const char* pattern;
    bool sent;     // a.txt goes out
    bool refused;  // café.jpg is named, exit 1
  } cases[] = {{"*.TXT", true, false}, {"CAF?.JPG", false, true}, {"*", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("a.txt"), "a"));
    ASSERT_TRUE(WriteFile(dir.File(cafe), "c"));
    ToolRun run;
    ASSERT_TRUE(run.Start("MuPut", {"-y", c.pattern}, {{"LC_ALL", kUtf8}}, dir.path()));
    if (c.sent) {
      ASSERT_TRUE(ServeOpening(run.peer, kCfdBlock)) << run.peer.Report();
      EXPECT_TRUE(
          run.peer.AcceptMessage({Block(1, Bytes("RFDS1:A.TXT") + '\0'), Block(2, "RFDa"), Block(3, "RFD")}))
          << run.peer.Report();
      EXPECT_TRUE(run.peer.ServeReply({"DOK"})) << run.peer.Report();
    }
    RunResult r = run.child->Wait();
    EXPECT_TRUE(run.peer.ExpectNothing(30)) << run.peer.Report();
    EXPECT_EQ(r.exit_code, c.refused ? 1 : 0);
    Bytes message = c.refused ? NotCp932MessageUtf8("caf<U+00E9>.jpg") : "";
    EXPECT_EQ(ToHex(r.err), ToHex(Banner(kMuPutUtf8) + kSpeedLineUtf8 + message));
  }
}

// In the UTF-8 locale a list file that is UTF-8 (the listing as standard output
// showed it, or a list typed in an editor) gives the handheld the Shift-JIS names; a
// Shift-JIS list file (a saved listing) is taken as it is; in the C locale nothing is
// converted. A name CP932 cannot hold ends the run before the port is set up.
TEST(Utf8Locale, AUtf8ListFileGivesShiftJisNamesAShiftJisOneIsTakenAsItIs) {
  if (!HaveLocale(kUtf8)) return;
  struct Case {
    const char* what;
    const char* locale;
    std::string list;          // hex
    std::string slot;          // hex, the slot the request carries; empty: refused
    std::string file;          // hex, the PC file; for a refusal, the name as the message shows it
    std::string refused = "";  // hex: a name refused before the port opened, the others fetched
  } cases[] = {
      {"めも TXT in UTF-8, with further fields", kUtf8, "e3 82 81 e3 82 82 20 20 54 58 54 20 31 32 0a",
       "53 31 3a 82 df 82 e0 2e 54 58 54", "e3 82 81 e3 82 82 2e 54 58 54"},
      {"a byte-order mark first", kUtf8, "ef bb bf e3 83 8a 2e 74 78 74 0a", "53 31 3a 83 69 2e 54 58 54",
       "e3 83 8a 2e 54 58 54"},
      {"e acute in a field that is not used", kUtf8, "e3 83 8a 20 54 58 54 20 c3 a9 0a",
       "53 31 3a 83 69 2e 54 58 54", "e3 83 8a 2e 54 58 54"},
      {"the listing's Shift-JIS bytes", kUtf8, "82 df 82 e0 20 20 54 58 54 20 31 32 0a",
       "53 31 3a 82 df 82 e0 2e 54 58 54", "e3 82 81 e3 82 82 2e 54 58 54"},
      {"UTF-8 in the C locale", "C", "e3 82 81 20 54 58 54 0a", "53 31 3a e3 82 81 2e 54 58 54",
       "e3 82 81 2e 54 58 54"},
      // "<U+00E9>.TXT"
      {"e acute in the name, after a name that is fetched", kUtf8, "41 0a c3 a9 20 54 58 54 0a",
       "53 31 3a 41", "41", "3c 55 2b 30 30 45 39 3e 2e 54 58 54"},
      {"e acute in the extension", kUtf8, "41 20 c3 a9 0a", "", "41 2e 3c 55 2b 30 30 45 39 3e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("NAMES.LST"), Hex(c.list)));
    ToolRun run;
    ASSERT_TRUE(run.Start("MuGet", {"-y", "-fNAMES.LST"}, {{"LC_ALL", c.locale}}, dir.path()));
    if (c.slot.empty()) {
      RunResult r = run.child->Wait();
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(ToHex(r.err), ToHex(Banner(kMuGetUtf8) + NotCp932MessageUtf8(Hex(c.file))));
      EXPECT_TRUE(run.peer.LineSettings().icanon) << "the port was never set up";
      EXPECT_TRUE(run.peer.ExpectNothing(30));
      continue;
    }
    EXPECT_TRUE(ServeFetch(run.peer, Hex(c.slot), "data")) << run.peer.Report();
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, c.refused.empty() ? 0 : 1) << r.err;
    EXPECT_EQ(ReadFile(dir.File(Hex(c.file))), "data");
    if (!c.refused.empty()) {
      EXPECT_EQ(ToHex(r.err),
                ToHex(Banner(kMuGetUtf8) + NotCp932MessageUtf8(Hex(c.refused)) + kSpeedLineUtf8));
    }
  }
}

// A list file that is a pipe (a shell's <(...), -f/dev/stdin) can be read only once:
// whether it is UTF-8 is decided from what was read, in every locale.
TEST(Utf8Locale, AListFileFromAPipeIsReadOnceInEveryLocale) {
  if (!HaveLocale(kUtf8)) return;
  struct Case {
    const char* what;
    const char* locale;
    std::string list;  // hex
    std::string slot;  // hex, the slot the request carries
    std::string file;  // hex, the PC file
  } cases[] = {
      {"ASCII in the UTF-8 locale", kUtf8, "4d 45 4d 4f 20 54 58 54 0a", "53 31 3a 4d 45 4d 4f 2e 54 58 54",
       "4d 45 4d 4f 2e 54 58 54"},
      {"ASCII in the C locale", "C", "4d 45 4d 4f 20 54 58 54 0a", "53 31 3a 4d 45 4d 4f 2e 54 58 54",
       "4d 45 4d 4f 2e 54 58 54"},
      {"めも TXT in UTF-8", kUtf8, "e3 82 81 e3 82 82 20 54 58 54 0a", "53 31 3a 82 df 82 e0 2e 54 58 54",
       "e3 82 81 e3 82 82 2e 54 58 54"},
      {"めも TXT in Shift-JIS", kUtf8, "82 df 82 e0 20 54 58 54 0a", "53 31 3a 82 df 82 e0 2e 54 58 54",
       "e3 82 81 e3 82 82 2e 54 58 54"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ToolRun run;
    ASSERT_TRUE(run.Start("MuGet", {"-y", "-f/dev/stdin"}, {{"LC_ALL", c.locale}}, dir.path()));
    ASSERT_TRUE(run.child->WriteStdin(Hex(c.list)));
    ASSERT_TRUE(run.child->CloseStdin());
    EXPECT_TRUE(ServeFetch(run.peer, Hex(c.slot), "data")) << run.peer.Report();
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(HexNames(dir.path()), std::vector<std::string>{ToHex(Hex(c.file))});
    EXPECT_EQ(ReadFile(dir.File(Hex(c.file))), "data");
  }
}

// A listing with a character split over two reply blocks, a cursor sequence and a
// half-width katakana, shown on a terminal or given to pipes. In the UTF-8 locale
// both get UTF-8; a terminal is shown the ESC as ^[, in any locale; the -f file
// always holds the bytes received.
TEST(Utf8Locale, TheLocalesEncodingReachesTerminalsAndPipesAndTheSavedListingStaysShiftJis) {
  if (!HaveLocale(kUtf8)) return;
  const Bytes listing = Cp932("メヂ ｱ\x1b[2D\n");
  const Bytes listingUtf8 = "メヂ ｱ\x1b[2D\n";
  const Bytes listingUtf8Shown = "メヂ ｱ^[[2D\n";
  const Bytes listingShown = Cp932("メヂ ｱ^[[2D\n");
  const std::vector<Bytes> reply = {"DOK" + listing.substr(0, 3), "DOK" + listing.substr(3)};
  // "RFF" S1:*.* NUL
  const Bytes request = Hex("01 01 FE 0A 00 52 46 46 53 31 3A 2A 2E 2A 00 1E 02");
  struct Case {
    const char* locale;
    bool terminal;
    Bytes shown;  // the terminal's bytes, or standard error then standard output of pipes
  } cases[] = {
      {kUtf8, true, OnTerminal(Banner(kMuListUtf8) + kSpeedLineUtf8 + listingUtf8Shown)},
      {"C", true, OnTerminal(Banner(kMuList) + SpeedLine("19,200") + kShiftJisNamesNote + listingShown)},
      {kUtf8, false, Banner(kMuListUtf8) + kSpeedLineUtf8 + listingUtf8},
      {"C", false, Banner(kMuList) + SpeedLine("19,200") + kShiftJisNamesNote + listing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + (c.terminal ? " on a terminal" : " through pipes"));
    TempDir dir;
    ToolRun run;
    run.prepare = [](ChildProcess& child) { child.SetErrorToPipe(false); };  // both streams on the terminal
    ASSERT_TRUE(run.Start("MuList", {"-y", "-fDIR.LST"}, {{"LC_ALL", c.locale}}, dir.path(),
                          c.terminal ? StdinMode::kTerminal : StdinMode::kNull));
    ASSERT_TRUE(ServeOpening(run.peer, kCffBlock)) << run.peer.Report();
    EXPECT_TRUE(run.peer.AcceptMessage({request})) << run.peer.Report();
    EXPECT_TRUE(run.peer.ServeReply(reply)) << run.peer.Report();
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(ToHex(c.terminal ? r.terminal : r.err + r.out), ToHex(c.shown));
    EXPECT_EQ(ToHex(ReadFile(dir.File("DIR.LST")).value_or("")), ToHex(listing));
  }
}

// The prompt, the usage and the message of a signal, on a UTF-8 terminal.
TEST(Utf8Locale, PromptUsageAndSignalMessageAreShownInUtf8) {
  if (!HaveLocale(kUtf8)) return;
  auto startOnTerminal = [](ToolRun& run, const std::string& tool, const std::vector<std::string>& args) {
    run.prepare = [](ChildProcess& child) { child.SetErrorToPipe(false); };  // both streams on the terminal
    return run.Start(tool, args, {{"LC_ALL", kUtf8}}, "", StdinMode::kTerminal);
  };
  {
    ToolRun run;
    ASSERT_TRUE(startOnTerminal(run, "MuQuit", {}));
    ChildProcess& child = *run.child;
    ASSERT_TRUE(child.WaitForTerminal(OnTerminal(kPromptUtf8))) << ToHex(child.Terminal());
    child.SendSignal(SIGTERM);
    RunResult r = child.Wait();
    EXPECT_EQ(r.exit_code, 1);
    Bytes end = OnTerminal(kPromptUtf8 + "\n 中断しました\n");
    ASSERT_GE(r.terminal.size(), end.size());
    EXPECT_EQ(ToHex(r.terminal.substr(r.terminal.size() - end.size())), ToHex(end));
  }
  {
    ToolRun run;
    ASSERT_TRUE(startOnTerminal(run, "MuPut", {"-x"}));
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 1);
    // "｢･･･何かキーを･･･｣ｽﾃｯﾌﾟをｽｷｯﾌﾟ", half-width forms
    Bytes line = "｢･･･何かキーを･･･｣ｽﾃｯﾌﾟをｽｷｯﾌﾟ";
    EXPECT_NE(r.terminal.find(line), std::string::npos) << ToHex(r.terminal);
    EXPECT_EQ(r.terminal.find(Cp932("｢･･･")), std::string::npos) << "not the Shift-JIS form";
  }
}

// A Japanese name through the simulator and back: put from a UTF-8 file name, held
// by the handheld under its Shift-JIS name, listed, fetched into the same UTF-8 name.
TEST(Utf8Locale, AJapaneseNamedFileGoesToTheSimulatorAndComesBackEqual) {
  if (!HaveLocale(kUtf8)) return;
  const Bytes memoUtf8 = "メモ";
  const Bytes memoSjis = Cp932("メモ");
  const Bytes content = Pattern(700, 5);
  TempDir zaurus, pc, back;
  ASSERT_TRUE(WriteFile(pc.File(memoUtf8 + ".txt"), content));
  Simulator sim;
  ASSERT_TRUE(sim.Start(zaurus.path()));
  auto run = [&sim](const std::string& tool, std::vector<std::string> args, const std::string& dir) {
    return sim.Run(tool, std::move(args), dir, 30000, {{"LC_ALL", kUtf8}});
  };

  RunResult put = run("MuPut", {memoUtf8 + ".txt"}, pc.path());
  ASSERT_EQ(put.exit_code, 0) << put.err;
  EXPECT_EQ(HexNames(zaurus.path()), std::vector<std::string>{ToHex(memoSjis + ".TXT")});

  RunResult list = run("MuList", {"-fDIR.LST"}, back.path());
  ASSERT_EQ(list.exit_code, 0) << list.err;
  EXPECT_NE(list.out.find(memoUtf8 + "     TXT"), std::string::npos) << ToHex(list.out);
  EXPECT_NE(ReadFile(back.File("DIR.LST")).value_or("").find(memoSjis + "     TXT"), std::string::npos);
  // The listing as standard output gave it, saved by the shell, serves as a list file.
  TempDir again;
  ASSERT_TRUE(WriteFile(again.File("OUT.TXT"), list.out));
  RunResult fromOut = run("MuGet", {"-fOUT.TXT"}, again.path());
  ASSERT_EQ(fromOut.exit_code, 0) << fromOut.err;
  EXPECT_EQ(ReadFile(again.File(memoUtf8 + ".TXT")), content);

  RunResult get = run("MuGet", {"-e", memoUtf8 + ".txt"}, back.path());
  ASSERT_EQ(get.exit_code, 0) << get.err;
  EXPECT_EQ(HexNames(back.path()), (std::vector<std::string>{ToHex("DIR.LST"), ToHex(memoUtf8 + ".TXT")}));
  EXPECT_EQ(ReadFile(back.File(memoUtf8 + ".TXT")), content);
  EXPECT_EQ(sim.child->Wait(5000).exit_code, 0) << "the link ended with -e";
}

// The seven characters that JIS and CP932 write with different code points, in UTF-8
// (the JIS form that Linux input and nkf -w give, then CP932's) and in CP932.
struct JisFormRow {
  const char* what;
  std::string jis;    // hex
  std::string cp932;  // hex: CP932's own form, in UTF-8
  std::string sjis;   // hex
};
const JisFormRow kJisForms[] = {
    {"WAVE DASH", "e3 80 9c", "ef bd 9e", "81 60"},
    {"DOUBLE VERTICAL LINE", "e2 80 96", "e2 88 a5", "81 61"},
    {"MINUS SIGN", "e2 88 92", "ef bc 8d", "81 7c"},
    {"EM DASH", "e2 80 94", "e2 80 95", "81 5c"},
    {"CENT SIGN", "c2 a2", "ef bf a0", "81 91"},
    {"POUND SIGN", "c2 a3", "ef bf a1", "81 92"},
    {"NOT SIGN", "c2 ac", "ef bf a2", "81 ca"},
};

// A name with a JIS form goes to the handheld in CP932's form, as nkf and Windows
// convert it; fetched back, it comes as CP932's form, which the PC-side lookup takes
// as the JIS-form file already there (as it takes case): a restored backup fetched
// again is written into its own files, with no second file beside each.
TEST(Utf8Locale, AJisFormIsSentAsCp932sAndItsFileIsFoundAgainWhenFetched) {
  if (!HaveLocale(kUtf8)) return;
  for (const JisFormRow& c : kJisForms) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Bytes onDisk = "A" + Hex(c.jis) + "B.txt";  // as a backup restored from a folder holds it
    const Bytes slot = "S1:A" + Hex(c.sjis) + "B.TXT";
    ASSERT_TRUE(WriteFile(dir.File(onDisk), "m"));
    {
      SCOPED_TRACE("MuPut");
      ToolRun run;
      ASSERT_TRUE(run.Start("MuPut", {"-y", onDisk}, {{"LC_ALL", kUtf8}}, dir.path()));
      if (HoldsNotSign(slot)) {
        ASSERT_TRUE(ServeListingWithoutTwins(run.peer)) << run.peer.Report();
      }
      ASSERT_TRUE(ServeOpening(run.peer, kCfdBlock)) << run.peer.Report();
      EXPECT_TRUE(run.peer.AcceptMessage({Block(1, "RFD" + slot + '\0'), Block(2, "RFDm"), Block(3, "RFD")}))
          << run.peer.Report();
      EXPECT_TRUE(run.peer.ServeReply({"DOK"})) << run.peer.Report();
      RunResult r = run.child->Wait();
      EXPECT_EQ(r.exit_code, 0) << r.err;
    }
    // Typed in either form, or as the handheld has it: the one file beside it.
    for (const Bytes& typed : {Bytes("a" + Hex(c.cp932) + "b.txt"), onDisk}) {
      SCOPED_TRACE("MuGet " + ToHex(typed));
      ToolRun run;
      ASSERT_TRUE(run.Start("MuGet", {"-y", typed}, {{"LC_ALL", kUtf8}}, dir.path()));
      if (HoldsNotSign(slot)) {
        ASSERT_TRUE(ServeListingWithoutTwins(run.peer)) << run.peer.Report();
      }
      EXPECT_TRUE(ServeFetch(run.peer, slot, "fetched")) << run.peer.Report();
      RunResult r = run.child->Wait();
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(HexNames(dir.path()), std::vector<std::string>{ToHex(onDisk)});
      EXPECT_EQ(ReadFile(dir.File(onDisk)), "fetched");
      ASSERT_TRUE(WriteFile(dir.File(onDisk), "m"));
    }
  }
}

}  // namespace
