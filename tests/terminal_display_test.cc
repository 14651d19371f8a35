// Control bytes that come from outside (names from a list file, the listing) never
// reach a terminal raw: it is shown them in caret form (^[ for ESC), so a hostile
// listing cannot retitle or reset the screen. Pipes get every byte.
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
               bool terminal) {
  args.insert(args.begin(), "-y");
  run.prepare = [](ChildProcess& child) { child.SetErrorToPipe(false); };
  return run.Start(tool, args, {}, dir, terminal ? StdinMode::kTerminal : StdinMode::kNull);
}

// The listing's bytes: BEL, DEL, NUL and ESC, one of them after a lone lead byte, are
// shown; tab, CR and LF lay the text out as they always do.
TEST(TerminalDisplay, AListingsControlBytesAreShownOnATerminalAndPassToAPipe) {
  const Bytes listing = Hex("41 07 42 7f 43 00 44 1b 5d 30 3b 58 07 09 45 0d 0a 83 1b 5b 32 4a 0a");
  // A^GB^?C^@D^[]0;X^G, tab, E, CR LF, the lead byte as it came (the C locale
  // converts nothing), ^[[2J, LF
  const Bytes shown = Hex(
      "41 5e 47 42 5e 3f 43 5e 40 44 5e 5b 5d 30 3b 58 5e 47 09 45 0d 0a 83 5e 5b 5b 32 4a 0a");
  // "RFF" S1:*.* NUL
  const Bytes request = Hex("01 01 FE 0A 00 52 46 46 53 31 3A 2A 2E 2A 00 1E 02");
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "on a terminal" : "through a pipe");
    TempDir dir;
    ToolRun run;
    ASSERT_TRUE(StartTool(run, "MuList", {"-fDIR.LST"}, dir.path(), terminal));
    ASSERT_TRUE(ServeOpening(run.peer, kCffBlock)) << run.peer.Report();
    EXPECT_TRUE(run.peer.AcceptMessage({request})) << run.peer.Report();
    EXPECT_TRUE(run.peer.ServeReply({"DOK" + listing})) << run.peer.Report();
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 0);
    if (terminal) {
      Bytes end = OnTerminal(shown);
      ASSERT_GE(r.terminal.size(), end.size());
      EXPECT_EQ(ToHex(r.terminal.substr(r.terminal.size() - end.size())), ToHex(end));
    } else {
      EXPECT_EQ(ToHex(r.out), ToHex(listing));
    }
    EXPECT_EQ(ToHex(ReadFile(dir.File("DIR.LST")).value_or("")), ToHex(listing))
        << "the saved listing is as received";
  }
}

// Names from a list file, echoed in a per-name line and in a file error.
TEST(TerminalDisplay, NamesWithControlBytesAreShownOnATerminalAndPassToAPipe) {
  const Bytes name = Hex("41 1b 5b 32 4a 07");             // A ESC [2J BEL
  const Bytes nameShown = Hex("41 5e 5b 5b 32 4a 5e 47");  // A^[[2J^G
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
      // "\n" name "\t削除中..."
      Bytes line = "\nS1:" + expected + ".TXT\t" + Hex("8d ed 8f 9c 92 86 2e 2e 2e");
      const Bytes& got = terminal ? r.terminal : r.out;
      EXPECT_NE(got.find(terminal ? OnTerminal(line) : line), std::string::npos) << ToHex(got);
      if (terminal) {
        EXPECT_EQ(got.find(name), std::string::npos) << "no raw ESC on a terminal";
      }
    }
    {
      SCOPED_TRACE("MuPut's file error");
      TempDir dir;
      ToolRun run;
      ASSERT_TRUE(startOnTheList(run, "MuPut", dir));
      RunResult r = run.child->Wait();
      EXPECT_EQ(r.exit_code, 1);
      const Bytes& got = terminal ? r.terminal : r.err;
      EXPECT_NE(got.find(" File \xa2" + expected + ".TXT\xa3"), std::string::npos) << ToHex(got);
      EXPECT_TRUE(run.peer.ExpectNothing(30));
    }
  }
}

}  // namespace
