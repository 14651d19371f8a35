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

// Runs a tool on a scripted line with the given work folder, its output on a
// terminal or on pipes.
std::unique_ptr<ChildProcess> StartTool(const std::string& tool, testsupport::ScriptedPeer& peer,
                                        const std::vector<std::string>& args, const std::string& dir,
                                        bool terminal) {
  std::vector<std::string> argv = {ToolPath(tool), "-p" + peer.SlavePath(), "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto child = std::make_unique<ChildProcess>(argv);
  child->SetEnv("LC_ALL", "C");
  child->SetEnv("MU_TIMEOUT_MS", "2000");
  child->SetWorkDir(dir);
  child->SetStdin(terminal ? StdinMode::kTerminal : StdinMode::kNull);
  child->SetOutputToTerminal(terminal);
  return child->Start() ? std::move(child) : nullptr;
}

// The listing's bytes: BEL, DEL, NUL and ESC, one of them after a lone lead byte, are
// shown; tab, CR and LF lay the text out as they always do.
TEST(TerminalDisplay, AListingsControlBytesAreShownOnATerminalAndPassToAPipe) {
  const Bytes listing = Hex("41 07 42 7f 43 00 44 1b 5d 30 3b 58 07 09 45 0d 0a 83 1b 5b 32 4a 0a");
  // A^GB^?C^@D^[]0;X^G, tab, E, CR LF, the lead byte as it came (the C locale
  // converts nothing), ^[[2J, LF
  const Bytes shown = Hex("41 5e 47 42 5e 3f 43 5e 40 44 5e 5b 5d 30 3b 58 5e 47 09 45 0d 0a 83 5e 5b 5b 32 4a 0a");
  // "RFF" S1:*.* NUL
  const Bytes request = Hex("01 01 FE 0A 00 52 46 46 53 31 3A 2A 2E 2A 00 1E 02");
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "on a terminal" : "through a pipe");
    TempDir dir;
    testsupport::ScriptedPeer peer;
    auto child = StartTool("MuList", peer, {"-fDIR.LST"}, dir.path(), terminal);
    ASSERT_TRUE(child);
    ASSERT_TRUE(ServeOpening(peer, kCffBlock)) << peer.Report();
    EXPECT_TRUE(peer.AcceptMessage({request})) << peer.Report();
    EXPECT_TRUE(peer.ServeReply({"DOK" + listing})) << peer.Report();
    RunResult r = child->Wait();
    EXPECT_EQ(r.exit_code, 0);
    if (terminal) {
      Bytes end = OnTerminal(shown);
      ASSERT_GE(r.terminal.size(), end.size());
      EXPECT_EQ(ToHex(r.terminal.substr(r.terminal.size() - end.size())), ToHex(end));
    } else {
      EXPECT_EQ(ToHex(r.out), ToHex(listing));
    }
    EXPECT_EQ(ToHex(ReadFile(dir.File("DIR.LST")).value_or("")), ToHex(listing)) << "the saved listing is as received";
  }
}

// Names from a list file, echoed in a per-name line and in a file error.
TEST(TerminalDisplay, NamesWithControlBytesAreShownOnATerminalAndPassToAPipe) {
  const Bytes name = Hex("41 1b 5b 32 4a 07");                 // A ESC [2J BEL
  const Bytes nameShown = Hex("41 5e 5b 5b 32 4a 5e 47");      // A^[[2J^G
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "on a terminal" : "through pipes");
    const Bytes& expected = terminal ? nameShown : name;
    // The tool run on a list file that names the file `name`.TXT.
    auto startOnTheList = [&](const std::string& tool, testsupport::ScriptedPeer& peer, const TempDir& dir) {
      return WriteFile(dir.File("NAMES.LST"), name + " TXT\n")
                 ? StartTool(tool, peer, {"-fNAMES.LST"}, dir.path(), terminal)
                 : nullptr;
    };
    {
      SCOPED_TRACE("MuErase's per-name line");
      TempDir dir;
      testsupport::ScriptedPeer peer;
      auto child = startOnTheList("MuErase", peer, dir);
      ASSERT_TRUE(child);
      ASSERT_TRUE(ServeOpening(peer, kCfcBlock)) << peer.Report();
      EXPECT_TRUE(peer.AcceptMessage({Block(1, "RFCS1:" + name + ".TXT" + '\0')})) << peer.Report();
      EXPECT_TRUE(peer.ServeReply({"DOK"})) << peer.Report();
      RunResult r = child->Wait();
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
      testsupport::ScriptedPeer peer;
      auto child = startOnTheList("MuPut", peer, dir);
      ASSERT_TRUE(child);
      RunResult r = child->Wait();
      EXPECT_EQ(r.exit_code, 1);
      const Bytes& got = terminal ? r.terminal : r.err;
      EXPECT_NE(got.find(" File \xa2" + expected + ".TXT\xa3"), std::string::npos) << ToHex(got);
      EXPECT_TRUE(peer.ExpectNothing(30));
    }
  }
}

}  // namespace
