// MU_TRACE end to end: the trace of a run against zaurus-sim, line by line against
// lines written out here, and a trace file that cannot be opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "e2e.h"

namespace {

using namespace e2e;

// The trace's lines without their time stamps (the first field).
std::vector<std::string> TraceLines(const std::string& path) {
  std::vector<std::string> lines;
  // A trace file that cannot be read counts as empty text, so the caller's comparison fails on
  // missing lines instead of the helper stopping.
  std::istringstream in(ReadFile(path).value_or(""));
  for (std::string line; std::getline(in, line);) {
    // Blanks in front of the stamp are skipped first, or the cut would fall inside the padding: "
    // 0.012 PC     EOT" gives "PC     EOT", its inner blanks kept. A line with no blank after its
    // first field becomes an empty string, so it still counts as a line.
    size_t start = line.find_first_not_of(' ');
    size_t text = line.find(' ', start == std::string::npos ? 0 : start);
    lines.push_back(text == std::string::npos ? "" : line.substr(text + 1));
  }
  return lines;
}

// The checksum is the sum of the three data bytes, 43 + 4C + 45 = D4, and stands low byte first at
// the end, as the length 03 00 does. FE is the complement of block number 01.
const char kCleLine[] =
    "PC     block 1, length 3, command CLE, checksum 00D4 right | 01 01 FE 03 00 43 4C 45 D4 00";
const char kDokLine[] =
    "ZAURUS block 1, length 3, reply DOK, checksum 00DE right | 01 01 FE 03 00 44 4F 4B DE 00";

// MuQuit's whole exchange with the simulator (the reply's closing byte is 00).
std::vector<std::string> QuitTrace(const std::string& port, const std::vector<std::string>& opening,
                                   const std::vector<std::string>& reply = {kDokLine}) {
  // Only two stretches vary between tests: opening, from the command block to the ACK that accepts
  // it, and reply, between ENQ and the PC's ACK. The lines around them stay fixed even when a
  // block is damaged or repeated.
  std::vector<std::string> lines = {
      "MuQuit: trace begins",
      "tool   port " + port + " at 19200 bps, low latency not offered by the driver",
  };
  lines.insert(lines.end(), opening.begin(), opening.end());
  for (const char* line : {"PC     EOT | 04", "ZAURUS ACK | 06", "PC     ENQ | 05"}) lines.push_back(line);
  lines.insert(lines.end(), reply.begin(), reply.end());
  for (const char* line : {"PC     ACK | 06", "ZAURUS EOT | 04", "PC     ACK | 06", "ZAURUS other | 00",
                           "tool   exit 0", "tool   run ends"}) {
    lines.push_back(line);
  }
  return lines;
}

// The order of the members matters: trace is built from dir, and sim, declared last, is destroyed
// before the folder it was started with.
struct TracedRun {
  TempDir dir;
  std::string trace = dir.path() + "/trace.txt";
  Simulator sim;

  RunResult Quit(const std::vector<std::string>& simOptions, const std::string& timeoutMs = "2000") {
    // Without a simulator no tool runs and no trace is written, so the callers' checks of the
    // lines fail.
    if (!sim.Start(dir.path(), simOptions)) return {};
    return sim.Run("MuQuit", {}, dir.path(), 30000, {{"MU_TRACE", trace}, {"MU_TIMEOUT_MS", timeoutMs}});
  }
};

TEST(WireTrace, ACommandItsAckAndTheReplyBlockEachOnALineOfTheirOwn) {
  TracedRun run;
  RunResult r = run.Quit({});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(TraceLines(run.trace), QuitTrace(run.sim.slavePath, {kCleLine, "ZAURUS ACK | 06"}));
  // Nothing of the trace on the console.
  EXPECT_EQ(r.err, Banner(kMuQuit) + SpeedLine("19,200"));
  EXPECT_EQ(r.out, "");
}

TEST(WireTrace, ANakAndTheBlockSentAgain) {
  TracedRun run;
  RunResult r = run.Quit({"--fault", "nak@cmd:1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The repeat is the same block to the byte, still number 1: a NAK does not move the numbering
  // on.
  EXPECT_EQ(TraceLines(run.trace),
            QuitTrace(run.sim.slavePath,
                      {kCleLine, "ZAURUS NAK | 15", "tool   block 1 sent again (the answer was 15)", kCleLine,
                       "ZAURUS ACK | 06"}));
}

TEST(WireTrace, AWrongChecksumOrComplementIsShownWithWhatItShouldHaveBeen) {
  // Damage in the reply to CLE ends nothing: the run goes on to its end.
  struct Case {
    const char* fault;
    // The data 44 + 4F + 4B sum to DE, so a sent DF is wrong by one; in the other case the sum
    // holds and only the complement, 01 in place of FE, is off.
    const char* block;
  } cases[] = {
      {"badsum@reply:1",
       "ZAURUS block 1, length 3, reply DOK, checksum 00DF wrong (the data sum to 00DE) | "
       "01 01 FE 03 00 44 4F 4B DF 00"},
      {"badcomp@reply:1",
       "ZAURUS block 1 (complement 01 wrong), length 3, reply DOK, checksum 00DE right | "
       "01 01 01 03 00 44 4F 4B DE 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // A new folder and simulator for each case keep one case's lines out of the next one's trace.
    TracedRun run;
    RunResult r = run.Quit({"--fault", c.fault});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(TraceLines(run.trace),
              QuitTrace(run.sim.slavePath, {kCleLine, "ZAURUS ACK | 06"},
                        {c.block, "tool   reply block damaged: acknowledged, its payload kept back"}));
  }
}

TEST(WireTrace, ABlockTooShortForItsCodeIsShownAsFarAsTheReaderTookIt) {
  // The reader gives up on it once its length is in; what follows is no block.
  TracedRun run;
  RunResult r = run.Quit({"--fault", "shortlen@reply:1"});
  EXPECT_EQ(r.exit_code, 1);
  std::vector<std::string> lines = TraceLines(run.trace);
  auto shortBlock = std::find(lines.begin(), lines.end(),
                              "ZAURUS block 1, length 2, too short for a code | 01 01 FE 02 00");
  ASSERT_NE(shortBlock, lines.end()) << ReadFile(run.trace).value_or("");
  // The search starts at the block's own line, so the tool's message must come after it; the
  // assertion above makes that iterator valid to start from.
  EXPECT_NE(std::find(shortBlock, lines.end(), "tool   reply block of length 2: too short for its code"),
            lines.end());
}

TEST(WireTrace, ABlockCutShortByTheTimeOutIsShownAsFarAsItCame) {
  TracedRun run;
  // The run has to sit out the time-out here, so it gets 300 ms instead of the usual 2000.
  RunResult r = run.Quit({"--fault", "cut@reply:1"}, "300");
  EXPECT_EQ(r.exit_code, 1);
  std::vector<std::string> lines = TraceLines(run.trace);
  std::vector<std::string> end = {"PC     ENQ | 05", "ZAURUS block cut short after 4 bytes | 01 01 FE 03",
                                  "tool   time-out: no answer from the ZAURUS",
                                  "tool   the run fails: exit 1", "tool   run ends"};
  // Stepping back end.size() lines from the end is undefined on a shorter trace, so this must stop
  // the test first.
  ASSERT_GE(lines.size(), end.size());
  EXPECT_EQ(std::vector<std::string>(lines.end() - end.size(), lines.end()), end);
}

TEST(WireTrace, AFileThatCannotBeOpenedEndsTheRunBeforeThePortIsOpened) {
  TempDir dir;
  std::string trace = dir.path() + "/no-such-folder/trace.txt";
  ToolRun run;
  ASSERT_TRUE(run.Start("MuQuit", {"-y"}, {{"MU_TRACE", trace}}, "", testsupport::StdinMode::kNull));
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 1);
  // The terminal is still in canonical mode, which a port set up for raw bytes would have left.
  EXPECT_TRUE(run.peer.LineSettings().icanon) << "the port was never set up";
  EXPECT_EQ(r.err, Banner(kMuQuit) + Cp932(" MU_TRACE のファイル ｢") + trace +
                       Cp932("｣ に書き込めません (No such file or directory)\n"));
  EXPECT_EQ(r.out, "");
}

}  // namespace
