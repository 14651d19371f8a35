// Control bytes that come from outside (names from a list file, the listing) never
// reach a terminal raw: it is shown them in caret form (^[ for ESC), and a byte 0x80
// to 0x9F or a lead byte outside a Shift-JIS pair as "\x9B", in every locale, so a
// hostile listing cannot retitle or reset the screen. Pipes get every byte.
#include <gtest/gtest.h>

#include "e2e.h"

namespace {

using namespace e2e;
using testsupport::ChildProcess;
using testsupport::StdinMode;
using testsupport::ToHex;

// Starts a tool with -y on its scripted line, from dir, with both of its output
// streams on a terminal or on pipes.
bool StartTool(ToolRun& run, const std::string& tool, std::vector<std::string> args, const std::string& dir,
               bool terminal, const std::string& locale = "C") {
  args.insert(args.begin(), "-y");
  run.prepare = [](ChildProcess& child) { child.SetErrorToPipe(false); };
  return run.Start(tool, args, {{"LC_ALL", locale}}, dir, terminal ? StdinMode::kTerminal : StdinMode::kNull);
}

// The listing's bytes: BEL, DEL, NUL and ESC, one of them after a lone lead byte, an
// 8-bit CSI (0x9B), 0x80 and a lead byte before a blank are shown; 亜 (88 9F, whose
// second byte lies in 0x80 to 0x9F) stays a character; tab, CR and LF lay the text
// out as they always do.
TEST(TerminalDisplay, AListingsControlBytesAreShownOnATerminalAndPassToAPipe) {
  const Bytes listing = Hex(
      "41 07 42 7f 43 00 44 1b 5d 30 3b 58 07 09 45 0d 0a 83 1b 5b 32 4a 0a 9b 33 31 6d 80 88 9f 8a 20 0a");
  // A^GB^?C^@D^[]0;X^G, tab, E, CR LF, \x83^[[2J, LF, \x9B31m\x80, the kanji, \x8A, blank, LF
  const Bytes shownStart = Hex(
      "41 5e 47 42 5e 3f 43 5e 40 44 5e 5b 5d 30 3b 58 5e 47 09 45 0d 0a 5c 78 38 33 5e 5b 5b 32 4a 0a "
      "5c 78 39 42 33 31 6d 5c 78 38 30");
  const Bytes shownEnd = Hex("5c 78 38 41 20 0a");
  struct Case {
    const char* what;
    bool terminal;
    std::string locale;
    Bytes kanji;  // 亜 as the locale writes it
  } cases[] = {
      {"on a terminal, C", true, "C", Cp932("亜")},
      {"on a terminal, C.UTF-8", true, "C.UTF-8", "亜"},
      {"through a pipe", false, "C", ""},
  };
  // "RFF" S1:*.* NUL
  const Bytes request = Hex("01 01 FE 0A 00 52 46 46 53 31 3A 2A 2E 2A 00 1E 02");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ToolRun run;
    ASSERT_TRUE(StartTool(run, "MuList", {"-fDIR.LST"}, dir.path(), c.terminal, c.locale));
    ASSERT_TRUE(ServeOpening(run.peer, kCffBlock)) << run.peer.Report();
    EXPECT_TRUE(run.peer.AcceptMessage({request})) << run.peer.Report();
    EXPECT_TRUE(run.peer.ServeReply({"DOK" + listing})) << run.peer.Report();
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 0);
    if (c.terminal) {
      Bytes end = OnTerminal(shownStart + c.kanji + shownEnd);
      ASSERT_GE(r.terminal.size(), end.size());
      EXPECT_EQ(ToHex(r.terminal.substr(r.terminal.size() - end.size())), ToHex(end));
    } else {
      EXPECT_EQ(ToHex(r.out), ToHex(listing));
    }
    EXPECT_EQ(ToHex(ReadFile(dir.File("DIR.LST")).value_or("")), ToHex(listing))
        << "the saved listing is as received";
  }
}

// Names from a list file, echoed in a per-name line and in a refusal.
TEST(TerminalDisplay, NamesWithControlBytesAreShownOnATerminalAndPassToAPipe) {
  const Bytes name = Hex("41 1b 5b 32 4a 07 9b 33 31 4d");                      // A ESC [2J BEL CSI 31M
  const Bytes nameShown = Hex("41 5e 5b 5b 32 4a 5e 47 5c 78 39 42 33 31 4d");  // A^[[2J^G\x9B31M
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "on a terminal" : "through pipes");
    const Bytes& expected = terminal ? nameShown : name;
    // The tool run on a list file that names the file `name`.TXT.
    auto startOnTheList = [&](ToolRun& run, const std::string& tool, const TempDir& dir) {
      return WriteFile(dir.File("NAMES.LST"), name + " TXT\n") &&
             StartTool(run, tool, {"-fNAMES.LST"}, dir.path(), terminal);
    };
    {
      SCOPED_TRACE("MuErase's per-name line");
      TempDir dir;
      ToolRun run;
      ASSERT_TRUE(startOnTheList(run, "MuErase", dir));
      ASSERT_TRUE(ServeOpening(run.peer, kCfcBlock)) << run.peer.Report();
      EXPECT_TRUE(run.peer.AcceptMessage({Block(1, "RFCS1:" + name + ".TXT" + '\0')})) << run.peer.Report();
      EXPECT_TRUE(run.peer.ServeReply({"DOK"})) << run.peer.Report();
      RunResult r = run.child->Wait();
      EXPECT_EQ(r.exit_code, 0);
      Bytes line = "\nS1:" + expected + Cp932(".TXT\t削除中...");
      const Bytes& got = terminal ? r.terminal : r.out;
      EXPECT_NE(got.find(terminal ? OnTerminal(line) : line), std::string::npos) << ToHex(got);
      if (terminal) {
        EXPECT_EQ(got.find(name), std::string::npos) << "no raw ESC on a terminal";
      }
    }
    {
      SCOPED_TRACE("MuPut's refusal of a name no handheld name can be");
      TempDir dir;
      ToolRun run;
      ASSERT_TRUE(startOnTheList(run, "MuPut", dir));
      RunResult r = run.child->Wait();
      EXPECT_EQ(r.exit_code, 1);
      const Bytes& got = terminal ? r.terminal : r.err;
      EXPECT_NE(got.find(Cp932(" ファイル名 ｢") + expected + Cp932(".TXT｣ は ZAURUS")), std::string::npos)
          << ToHex(got);
      if (terminal) {
        EXPECT_EQ(got.find(name), std::string::npos) << "no raw ESC on a terminal";
      }
      EXPECT_TRUE(run.peer.ExpectNothing(30));
    }
  }
}

}  // namespace
