// What standard output gets, by what it is: a terminal has the count redrawn in
// place with the rate and the time left; a file, a pipe and /dev/null get no cursor
// code, each name's line once with its final count, a line feed at the end, and a
// run of more than one name ends with its closing line.
#include <gtest/gtest.h>

#include "e2e.h"

namespace {

using namespace e2e;
using testsupport::ChildProcess;
using testsupport::StdinMode;
using testsupport::ToHex;

enum class Output { kTerminal, kFile, kPipe, kNull };

// "\t送信中...", "\t受信中...", "\t削除中..."
const Bytes kSending = "\t" + Hex("91 97 90 4d 92 86") + "...";
const Bytes kReceiving = "\t" + Hex("8e f3 90 4d 92 86") + "...";
const Bytes kErasing = "\t" + Hex("8d ed 8f 9c 92 86") + "...";

// One draw of a counter on a terminal, as MaskRates writes it, drawn again and again
// at the clock's pace: written once.
Bytes OneDrawEach(const Bytes& masked) {
  static const std::regex again("( *[0-9]+(/[0-9]+ *)?(<rate>)?(<left>)?\\x1b\\[[0-9]+D)\\1+");
  return std::regex_replace(masked, again, "$1");
}

bool Serve(testsupport::ScriptedPeer& peer, const std::string& tool, const Bytes& slot, const Bytes& data) {
  if (tool == "MuGet") return ServeFetch(peer, slot, data);
  if (tool == "MuPut") {
    return ServeOpening(peer, kCfdBlock) &&
           peer.AcceptMessage({Block(1, "RFD" + slot + '\0'), Block(2, "RFD" + data), Block(3, "RFD")}) &&
           peer.ServeReply({"DOK"});
  }
  return ServeOpening(peer, kCfcBlock) && peer.AcceptMessage({Block(1, "RFC" + slot + '\0')}) &&
         peer.ServeReply({"DOK"});
}

TEST(OutputKinds, CursorCodesOnlyOnATerminalAndTheClosingLineOnEach) {
  struct Case {
    std::string tool;
    Bytes piped;     // standard output on a file or a pipe, the time as "T"
    Bytes terminal;  // on a terminal, LF for its CR LF, as MaskRates and OneDrawEach give it
  } cases[] = {
      {"MuPut",
       "\nS1:A.TXT" + kSending + "       5/5\nS1:B.TXT" + kSending + "       2/2\n" +
           Summary("MuPut", 2, 0, 0, "7"),
       "\nS1:A.TXT" + kSending + "       5/5       <rate><left>\x1b[44D\nS1:B.TXT" + kSending +
           "       2/2       <rate><left>\x1b[44D\n" + Summary("MuPut", 2, 0, 0, "7")},
      {"MuGet",
       "\nS1:A.TXT" + kReceiving + "       5\nS1:B.TXT" + kReceiving + "       2\n" +
           Summary("MuGet", 2, 0, 0, "7"),
       "\nS1:A.TXT" + kReceiving + "       5<rate>\x1b[21D\nS1:B.TXT" + kReceiving +
           "       2<rate>\x1b[21D\n" + Summary("MuGet", 2, 0, 0, "7")},
      {"MuErase", "\nS1:A.TXT" + kErasing + "\nS1:B.TXT" + kErasing + "\n" + Summary("MuErase", 2, 0, 0),
       "\nS1:A.TXT" + kErasing + "\nS1:B.TXT" + kErasing + "\n" + Summary("MuErase", 2, 0, 0)},
  };
  const struct {
    const char* what;
    Output output;
  } kinds[] = {
      {"a terminal", Output::kTerminal},
      {"a file", Output::kFile},
      {"a pipe", Output::kPipe},
      {"/dev/null", Output::kNull},
  };
  for (const Case& c : cases) {
    for (const auto& kind : kinds) {
      SCOPED_TRACE(c.tool + " to " + kind.what);
      TempDir dir, outDir;
      ASSERT_TRUE(WriteFile(dir.File("A.TXT"), "12345"));
      ASSERT_TRUE(WriteFile(dir.File("B.TXT"), "ab"));
      const std::string outFile = kind.output == Output::kNull ? "/dev/null" : outDir.File("out");
      ToolRun run;
      if (kind.output == Output::kFile || kind.output == Output::kNull) {
        run.prepare = [outFile](ChildProcess& child) { child.SetOutputToFile(outFile); };
      }
      ASSERT_TRUE(run.Start(c.tool, {"-y", "a.txt", "b.txt"}, {}, dir.path(),
                            kind.output == Output::kTerminal ? StdinMode::kTerminal : StdinMode::kNull));
      EXPECT_TRUE(Serve(run.peer, c.tool, "S1:A.TXT", "12345")) << run.peer.Report();
      EXPECT_TRUE(Serve(run.peer, c.tool, "S1:B.TXT", "ab")) << run.peer.Report();
      RunResult r = run.child->Wait();
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err, Banner(ToolNameSjis(c.tool)) + SpeedLine("19,200"));
      if (kind.output == Output::kTerminal) {
        EXPECT_EQ(OneDrawEach(MaskRates(TimeMasked(r.terminal))), OnTerminal(c.terminal))
            << ToHex(r.terminal);
        continue;
      }
      Bytes out = kind.output == Output::kPipe ? r.out : ReadFile(outFile).value_or("<unreadable>");
      if (kind.output == Output::kNull) continue;
      EXPECT_EQ(out.find_first_of("\x1b\b\r"), std::string::npos) << "no ESC, BS or CR: " << ToHex(out);
      EXPECT_EQ(TimeMasked(out), c.piped) << ToHex(out);
    }
  }
}

// A line as slow as a real one (9,600 bps, the port's queue paced): the count on a
// terminal gets the rate and the time left once a quarter of a second has passed,
// each in its own columns, and the cursor goes back over all of them.
TEST(OutputKinds, ATerminalShowsTheRateAndTheTimeLeftWhileTheSizeIsKnown) {
  TempDir dir;
  const Bytes file = Pattern(741, 5);  // three blocks of 247 bytes, 0.8 s on the line
  ASSERT_TRUE(WriteFile(dir.File("A.TXT"), file));
  ToolRun run;
  run.prepare = [](ChildProcess& child) {
    child.SetEnv("LD_PRELOAD", PACED_UART);
    child.SetEnv("PACED_UART_BPS", "9600");
    child.SetEnv("ASAN_OPTIONS", "verify_asan_link_order=0");  // a sanitized tool and a preload
  };
  ASSERT_TRUE(run.Start("MuPut", {"-y", "-s9600", "a.txt"}, {}, dir.path(), StdinMode::kTerminal));
  EXPECT_TRUE(ServeOpening(run.peer, kCfdBlock)) << run.peer.Report();
  std::vector<Bytes> message = {Block(1, Bytes("RFDS1:A.TXT") + '\0')};
  for (size_t at = 0; at < file.size(); at += 247) {
    message.push_back(Block(static_cast<uint8_t>(2 + at / 247), "RFD" + file.substr(at, 247)));
  }
  message.push_back(Block(5, "RFD"));
  EXPECT_TRUE(run.peer.AcceptMessage(message)) << run.peer.Report();
  EXPECT_TRUE(run.peer.ServeReply({"DOK"})) << run.peer.Report();
  RunResult r = run.child->Wait(30000);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.terminal.find(" B/s  ETA 0:0"), std::string::npos) << r.terminal;
  // Every draw in the counter's columns: nothing of a rate is left once they are masked.
  Bytes masked = MaskRates(r.terminal);
  EXPECT_EQ(masked.find("B/s"), std::string::npos) << masked;
  EXPECT_EQ(masked.find("ETA"), std::string::npos) << masked;
  EXPECT_EQ(masked.find("<bad width>"), std::string::npos) << masked;
  EXPECT_TRUE(masked.size() > 2 && masked.compare(masked.size() - 2, 2, "\r\n") == 0);
  // The last draw: the whole file, at the rate it went, no time left.
  const Bytes last = "     741/741     <rate><left>\x1b[44D\r\n";
  ASSERT_GE(masked.size(), last.size());
  EXPECT_EQ(masked.substr(masked.size() - last.size()), last);
  EXPECT_NE(r.terminal.find("     741/741     " + std::string(4, ' ')), std::string::npos);
}

}  // namespace

namespace {

// A terminal of 80 columns: the rate and the time left come only as far as the line
// has room for them beside the name, the count always.
TEST(OutputKinds, TheCounterKeepsWithinTheTerminalsWidth) {
  struct Case {
    const char* what;
    Bytes name;
    Bytes draw;  // as MaskRates gives it
  } cases[] = {
      {"room for all", "A.TXT", "       2/2       <rate><left>\x1b[44D"},
      // "S1:" and 30 bytes, the tab to column 40, "送信中..." to 49: 30 columns left
      {"room for the rate", "ABCDEFGHIJKLMNOPQRSTUVWXYZ.TXT", "       2/2       <rate>\x1b[30D"},
      {"room for the count alone", Bytes(46, 'N') + ".TXT", "       2/2       \x1b[17D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File(c.name), "ab"));
    ToolRun run;
    ASSERT_TRUE(run.Start("MuPut", {"-y", c.name}, {}, dir.path(), StdinMode::kTerminal));
    EXPECT_TRUE(Serve(run.peer, "MuPut", "S1:" + c.name, "ab")) << run.peer.Report();
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(OneDrawEach(MaskRates(r.terminal)), OnTerminal("\nS1:" + c.name + kSending + c.draw + "\n"))
        << ToHex(r.terminal);
  }
}

}  // namespace
