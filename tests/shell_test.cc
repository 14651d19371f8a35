// The tools as a Unix shell runs them: with pipes that close early, file-size limits,
// input that belongs to a loop, closed standard descriptors, as background jobs and
// under Ctrl-Z, fg and bg. Job control is real: /bin/sh with job control on, in a
// session whose controlling terminal is a pty the test holds.
#include <signal.h>
#include <termios.h>

#include <gtest/gtest.h>

#include "e2e.h"

namespace {

using namespace e2e;
using testsupport::ChildProcess;
using testsupport::StdinMode;

// "RFU" S1:MEMO.TXT NUL
const Bytes kMemoFetch = Hex("01 01 FE 0F 00 52 46 55 53 31 3A 4D 45 4D 4F 2E 54 58 54 00 07 04");
// "RFF" S1:*.* NUL
const Bytes kListAll = Hex("01 01 FE 0A 00 52 46 46 53 31 3A 2A 2E 2A 00 1E 02");
const Bytes kEscMessage = Cp932("\n ESC キーで中断しました\n");
// " File ｢MEMO.TXT｣ が書き込めません\n" and the same for OUT.LST
const Bytes kCannotWrite = Cp932("が書き込めません\n");

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Everything the PC sends for one MuList run with the given request, in order:
// the command, its EOT and ENQ, ACKs for the reply's block and EOT, then the same
// for the request.
Bytes ListingWire(const Bytes& request) {
  return kCffBlock + Hex("04 05 06 06") + request + Hex("04 05 06 06");
}

void ServeListing(testsupport::ScriptedPeer& peer, const Bytes& listing) {
  EXPECT_TRUE(ServeOpening(peer, kCffBlock)) << peer.Report();
  EXPECT_TRUE(peer.AcceptMessage({kListAll})) << peer.Report();
  EXPECT_TRUE(peer.ServeReply({"DOK" + listing})) << peer.Report();
}

// ---- Pipes and limits ------------------------------------------------------------

// Standard output that loses text (a full disk, a pipe whose reader has gone, as in
// `| head`): the exchange in progress is served to its end, then the run ends with
// exit 1 and nothing placed, without a word for the pipe and with the reason for any
// other failure. Standard error alone without a reader changes nothing.
TEST(StandardOutput, ALostWriteEndsTheRunOnceTheExchangeHasEnded) {
  const Bytes diskFull = Cp932("\n 標準出力に書き込めません (No space left on device)\n");
  // "RFC" S1:MEMO.TXT NUL
  const Bytes memoErase = Hex("01 01 FE 0F 00 52 46 43 53 31 3A 4D 45 4D 4F 2E 54 58 54 00 F5 03");
  // "RFD" S1:MEMO.TXT NUL as block 1, "RFD" "m" as block 2, "RFD" alone as block 3
  const Bytes putRequest = Hex("01 01 FE 0F 00 52 46 44 53 31 3A 4D 45 4D 4F 2E 54 58 54 00 F6 03");
  const Bytes putData = Hex("01 02 FD 04 00 52 46 44 6D 49 01");
  const Bytes putEnd = Hex("01 03 FC 03 00 52 46 44 DC 00");
  const Bytes file = Pattern(600, 7);
  const Bytes listing = " Directory of S1:\\\r\nMEMO     TXT       12\r\n" + Pattern(5000);
  enum Output { kFull, kNoReader, kErrorNoReader, kBothNoReader };
  struct Case {
    const char* what;
    std::string tool;
    std::vector<std::string> args;
    Output output;
    std::function<void(testsupport::ScriptedPeer&)> play;
    int exitCode;
    std::vector<std::string> files;  // what the folder holds after
    Bytes memo;                      // MEMO.TXT's content after
  } cases[] = {
      {"MuList > /dev/full",
       "MuList",
       {"-y"},
       kFull,
       [&](testsupport::ScriptedPeer& peer) { ServeListing(peer, listing); },
       1,
       {"MEMO.TXT"},
       "m"},
      {"MuList | (gone)",
       "MuList",
       {"-y"},
       kNoReader,
       [&](testsupport::ScriptedPeer& peer) { ServeListing(peer, listing); },
       1,
       {"MEMO.TXT"},
       "m"},
      {"MuList -fOUT.LST > /dev/full",
       "MuList",
       {"-y", "-fOUT.LST"},
       kFull,
       [&](testsupport::ScriptedPeer& peer) { ServeListing(peer, listing); },
       1,
       {"MEMO.TXT"},
       "m"},
      {"MuList -fOUT.LST | (gone)",
       "MuList",
       {"-y", "-fOUT.LST"},
       kNoReader,
       [&](testsupport::ScriptedPeer& peer) { ServeListing(peer, listing); },
       1,
       {"MEMO.TXT"},
       "m"},
      {"MuGet > /dev/full",
       "MuGet",
       {"-y", "memo.txt"},
       kFull,
       [&](testsupport::ScriptedPeer& peer) {
         EXPECT_TRUE(ServeFetch(peer, "S1:MEMO.TXT", file)) << peer.Report();
       },
       1,
       {"MEMO.TXT"},
       "m"},
      {"MuGet | (gone), two reply blocks",
       "MuGet",
       {"-y", "memo.txt"},
       kNoReader,
       [&](testsupport::ScriptedPeer& peer) {
         EXPECT_TRUE(ServeOpening(peer, kCfuBlock)) << peer.Report();
         EXPECT_TRUE(peer.AcceptMessage({kMemoFetch})) << peer.Report();
         EXPECT_TRUE(peer.ServeReply({"DOK" + file.substr(0, 300), "DOK" + file.substr(300)}))
             << peer.Report();
       },
       1,
       {"MEMO.TXT"},
       "m"},
      {"MuGet 2>(gone)",
       "MuGet",
       {"-y", "memo.txt"},
       kErrorNoReader,
       [&](testsupport::ScriptedPeer& peer) {
         EXPECT_TRUE(ServeFetch(peer, "S1:MEMO.TXT", file)) << peer.Report();
       },
       0,
       {"MEMO.TXT"},
       file},
      {"MuGet |& (gone)",
       "MuGet",
       {"-y", "memo.txt"},
       kBothNoReader,
       [&](testsupport::ScriptedPeer& peer) {
         EXPECT_TRUE(ServeFetch(peer, "S1:MEMO.TXT", file)) << peer.Report();
       },
       1,
       {"MEMO.TXT"},
       "m"},
      {"MuErase of two names > /dev/full: the second is not begun",
       "MuErase",
       {"-y", "memo.txt", "note.txt"},
       kFull,
       [&](testsupport::ScriptedPeer& peer) {
         EXPECT_TRUE(ServeOpening(peer, kCfcBlock)) << peer.Report();
         EXPECT_TRUE(peer.AcceptMessage({memoErase})) << peer.Report();
         EXPECT_TRUE(peer.ServeReply({"DOK"})) << peer.Report();
       },
       1,
       {"MEMO.TXT"},
       "m"},
      {"MuPut > /dev/full",
       "MuPut",
       {"-y", "memo.txt"},
       kFull,
       [&](testsupport::ScriptedPeer& peer) {
         EXPECT_TRUE(ServeOpening(peer, kCfdBlock)) << peer.Report();
         EXPECT_TRUE(peer.AcceptMessage({putRequest, putData, putEnd})) << peer.Report();
         EXPECT_TRUE(peer.ServeReply({"DOK"})) << peer.Report();
       },
       1,
       {"MEMO.TXT"},
       "m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("MEMO.TXT"), "m"));
    ToolRun run;
    if (c.output == kFull) run.wrapper = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full"};
    run.prepare = [&](ChildProcess& child) {
      if (c.output == kNoReader || c.output == kBothNoReader) child.BreakPipe(1);
      if (c.output == kErrorNoReader || c.output == kBothNoReader) child.BreakPipe(2);
    };
    ASSERT_TRUE(run.Start(c.tool, c.args, {}, dir.path()));
    c.play(run.peer);
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, c.exitCode);
    Bytes quiet = Banner(ToolNameSjis(c.tool)) + SpeedLine("19,200");
    if (c.tool == "MuList") quiet += kShiftJisNamesNote;  // its listing holds every byte value
    if (c.output == kFull) {
      EXPECT_EQ(r.err, quiet + diskFull);
    } else if (c.output == kNoReader) {
      EXPECT_EQ(r.err, quiet) << "a pipe without a reader ends the run silently";
    }
    EXPECT_EQ(DirectoryEntries(dir.path()), c.files);
    EXPECT_EQ(ReadFile(dir.File("MEMO.TXT")), c.memo);
    EXPECT_TRUE(run.peer.ExpectNothing(30)) << "nothing after the exchange";
    EXPECT_TRUE(run.peer.LineSettings().icanon) << "the port's old settings are back";
  }
}

// Under `ulimit -f`, where SIGXFSZ ends a program that does not ignore it.
TEST(Pipes, AFileSizeLimitIsAFileThatCannotBeWritten) {
  {
    SCOPED_TRACE("MuGet");
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("MEMO.TXT"), "old"));
    ToolRun run;
    run.prepare = [](ChildProcess& c) { c.SetFileSizeLimit(1000, ChildProcess::SizeSignal::kDefault); };
    ASSERT_TRUE(run.Start("MuGet", {"-y", "memo.txt"}, {}, dir.path()));
    EXPECT_TRUE(ServeOpening(run.peer, kCfuBlock)) << run.peer.Report();
    EXPECT_TRUE(run.peer.AcceptMessage({kMemoFetch})) << run.peer.Report();
    // The limit is met inside the block: the run ends there, the block unacknowledged.
    run.peer.Send(Block(1, "DOK" + Pattern(3000)));
    RunResult r = run.child->Wait();
    EXPECT_TRUE(run.peer.ExpectNothing(30)) << run.peer.Report();
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(EndsWith(r.err, Cp932(" File ｢MEMO.TXT｣ ") + kCannotWrite)) << r.err;
    EXPECT_EQ(ReadFile(dir.File("MEMO.TXT")), "old");
    EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"MEMO.TXT"});
    EXPECT_TRUE(run.peer.LineSettings().icanon) << "the port's old settings are back";
  }
  {
    SCOPED_TRACE("MuList -f");
    TempDir dir;
    ToolRun run;
    run.prepare = [](ChildProcess& c) { c.SetFileSizeLimit(1000, ChildProcess::SizeSignal::kDefault); };
    ASSERT_TRUE(run.Start("MuList", {"-y", "-fOUT.LST"}, {}, dir.path()));
    ServeListing(run.peer, Pattern(3000));
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(EndsWith(r.err, Cp932(" File ｢OUT.LST｣ ") + kCannotWrite)) << r.err;
    EXPECT_TRUE(run.peer.LineSettings().icanon) << "the port's old settings are back";
  }
}

// ---- Standard input that is not a keyboard ------------------------------------------

TEST(PipedInput, ALoopOverNamesSendsEveryName) {
  TempDir zaurus, pc;
  ASSERT_TRUE(WriteFile(pc.File("A.TXT"), "first file\n"));
  ASSERT_TRUE(WriteFile(pc.File("B.TXT"), "second file\n"));
  Simulator sim;
  ASSERT_TRUE(sim.Start(zaurus.path()));
  ChildProcess loop(
      {"/bin/sh", "-c",
       "printf 'A.TXT\\nB.TXT\\n' | while read f; do \"$TOOL\" -p\"$PORT\" -y \"$f\" || exit; done"});
  loop.SetEnv("TOOL", ToolPath("MuPut"));
  loop.SetEnv("PORT", sim.slavePath);
  loop.SetEnv("MU_TIMEOUT_MS", "2000");
  loop.SetEnv("LC_ALL", "C");
  loop.SetWorkDir(pc.path());
  loop.SetStdin(StdinMode::kNull);
  ASSERT_TRUE(loop.Start());
  RunResult r = loop.Wait(20000);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(zaurus.File("A.TXT")), "first file\n");
  EXPECT_EQ(ReadFile(zaurus.File("B.TXT")), "second file\n");
}

// What a tool leaves of a pipe on its standard input for the command after it: all of
// it with -y, all but one byte after the key prompt. An ESC there counts only as the
// prompt's key.
TEST(PipedInput, TheToolTakesNothingButThePromptsOneByte) {
  struct Case {
    std::vector<std::string> args;
    Bytes input;
    int exitCode;
    Bytes leftOver;
  } cases[] = {
      {{"-y"}, "ABC\x1b\n", 0, "ABC\x1b\n"},
      {{}, "kABC\x1b\n", 0, "ABC\x1b\n"},
      {{},
       "\x1b"
       "ABC\n",
       1,
       "ABC\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testsupport::ToHex(c.input));
    testsupport::ScriptedPeer peer;
    std::string args;
    for (const auto& a : c.args) args += " " + a;
    ChildProcess child({"/bin/sh", "-c", "\"$TOOL\" -p\"$PORT\"" + args + "; echo \"=== $?\"; cat"});
    child.SetEnv("TOOL", ToolPath("MuQuit"));
    child.SetEnv("PORT", peer.SlavePath());
    child.SetEnv("MU_TIMEOUT_MS", "2000");
    child.SetEnv("LC_ALL", "C");
    ASSERT_TRUE(child.Start());
    ASSERT_TRUE(child.WriteStdin(c.input));
    ASSERT_TRUE(child.CloseStdin());
    if (c.exitCode == 0) {
      EXPECT_TRUE(peer.AcceptMessage({kCleBlock})) << peer.Report();
      EXPECT_TRUE(peer.ServeReply({"DOK"})) << peer.Report();
    }
    RunResult r = child.Wait();
    EXPECT_EQ(r.out, "=== " + std::to_string(c.exitCode) + "\n" + c.leftOver);
    if (c.exitCode == 1) {
      EXPECT_EQ(r.err, Banner(kMuQuit) + SpeedLine("19,200") + kPrompt + kEscMessage);
      EXPECT_TRUE(peer.ExpectNothing(30)) << "nothing is sent";
    }
  }
}

// ---- The key prompt on a terminal --------------------------------------------------------

// Standard output on the terminal, in a file or /dev/null: the prompt takes one key.
// Through a pipe (`MuQuit | less`) the terminal is left cooked, keys come as a line,
// and the prompt says so.
TEST(KeyPrompt, EscEndsTheRunBeforeAnythingIsSentAndEveryOtherKeyGoesOn) {
  enum Output { kOnTerminal, kToPipe, kToFile, kToNull };
  struct Case {
    const char* what;
    Bytes key;
    bool goesOn;
    Output output = kOnTerminal;
  } cases[] = {
      {"ESC", "\x1b", false},
      {"a letter", "k", true},
      {"Enter", "\r", true},
      {"a function key", "\x1b[A", true},
      {"ESC and Enter, output to a pipe", "\x1b\r", false, kToPipe},
      {"a letter and Enter, output to a pipe", "k\r", true, kToPipe},
      {"a function key and Enter, output to a pipe", "\x1b[A\r", true, kToPipe},
      {"a letter, output to a file", "k", true, kToFile},
      {"ESC, output to a file", "\x1b", false, kToFile},
      {"a letter, output to /dev/null", "k", true, kToNull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ToolRun run;
    std::string file = c.output == kToNull ? "/dev/null" : dir.File("out.txt");
    if (c.output != kOnTerminal) {
      run.prepare = [&c, file](ChildProcess& child) {
        child.SetOutputToTerminal(false);
        if (c.output != kToPipe) child.SetOutputToFile(file);
      };
    }
    const Bytes& prompt = c.output == kToPipe ? kPromptEnter : kPrompt;
    ASSERT_TRUE(run.Start("MuQuit", {}, {}, "", StdinMode::kTerminal));
    ASSERT_TRUE(run.child->WaitForStderr(prompt)) << run.child->Err();
    std::optional<termios> atPrompt = run.child->TerminalSettings();
    ASSERT_TRUE(atPrompt.has_value());
    EXPECT_EQ((atPrompt->c_lflag & ICANON) != 0, c.output == kToPipe) << "one key, or a line";
    run.child->WriteStdin(c.key);
    if (c.goesOn) {
      EXPECT_TRUE(run.peer.AcceptMessage({kCleBlock})) << run.peer.Report();
      EXPECT_TRUE(run.peer.ServeReply({"DOK"})) << run.peer.Report();
    }
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, c.goesOn ? 0 : 1);
    EXPECT_EQ(r.err, Banner(kMuQuit) + SpeedLine("19,200") + prompt + (c.goesOn ? "\n" : kEscMessage));
    if (!c.goesOn) {
      EXPECT_TRUE(run.peer.ExpectNothing(30)) << "nothing is sent";
    }
    EXPECT_TRUE(run.peer.LineSettings().icanon) << "the port's old settings are back";
  }
}

// ---- The last line on a terminal ------------------------------------------------------

// With standard output and error on the terminal; the pty shows each "\n" as "\r\n".
TEST(LastLine, ARunThatLeavesTheCursorInsideALineEndsWithALineFeed) {
  {
    SCOPED_TRACE("MuGet: the count");
    TempDir dir;
    ToolRun run;
    run.prepare = [](ChildProcess& c) { c.SetErrorToPipe(false); };
    ASSERT_TRUE(run.Start("MuGet", {"-y", "memo.txt"}, {}, dir.path(), StdinMode::kTerminal));
    EXPECT_TRUE(ServeOpening(run.peer, kCfuBlock)) << run.peer.Report();
    EXPECT_TRUE(run.peer.AcceptMessage({kMemoFetch})) << run.peer.Report();
    EXPECT_TRUE(run.peer.ServeReply({"DOKabc"})) << run.peer.Report();
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(EndsWith(MaskRates(r.terminal), "...       3<rate>\x1b[21D\r\n"))
        << testsupport::ToHex(r.terminal);
  }
  {
    SCOPED_TRACE("MuList: a listing without a last line feed");
    ToolRun run;
    run.prepare = [](ChildProcess& c) { c.SetErrorToPipe(false); };
    ASSERT_TRUE(run.Start("MuList", {"-y"}, {}, "", StdinMode::kTerminal));
    ServeListing(run.peer, "MEMO     TXT       12");
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(EndsWith(r.terminal, "\r\nMEMO     TXT       12\r\n")) << testsupport::ToHex(r.terminal);
  }
  {
    SCOPED_TRACE("MuQuit: already at a line's start");
    ToolRun run;
    run.prepare = [](ChildProcess& c) { c.SetErrorToPipe(false); };
    ASSERT_TRUE(run.Start("MuQuit", {"-y"}, {}, "", StdinMode::kTerminal));
    EXPECT_TRUE(ServeOpening(run.peer, kCleBlock)) << run.peer.Report();
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 0);
    Bytes speed = SpeedLine("19,200");
    speed.insert(speed.size() - 1, "\r").insert(0, "\r");
    EXPECT_TRUE(EndsWith(r.terminal, "reserved.\r\n" + speed)) << testsupport::ToHex(r.terminal);
  }
}

// A run that fails with the count's line still open, standard output on the terminal
// and standard error in a file (as under 2>/dev/null): the terminal still gets the
// line feed; a pipe on standard output gets the final counts of the names done, and
// its last line ended too.
TEST(LastLine, AFailedRunEndsTheOpenLineOnATerminalWhileStandardErrorIsElsewhere) {
  // "RFD" S1:MEMO.TXT NUL as block 1
  const Bytes putRequest = Hex("01 01 FE 0F 00 52 46 44 53 31 3A 4D 45 4D 4F 2E 54 58 54 00 F6 03");
  // "RFD" "m" as block 2; "RFD" alone as block 3
  const Bytes putData = Hex("01 02 FD 04 00 52 46 44 6D 49 01");
  const Bytes putEnd = Hex("01 03 FC 03 00 52 46 44 DC 00");
  // "RFU" S1:NONE.TXT NUL
  const Bytes noneFetch = Hex("01 01 FE 0F 00 52 46 55 53 31 3A 4E 4F 4E 45 2E 54 58 54 00 09 04");
  const Bytes interrupted = Cp932("\n 中断しました\n");
  struct Case {
    const char* what;
    std::string tool;
    std::vector<std::string> args;
    // Plays the handheld, and whatever else ends the run.
    std::function<void(testsupport::ScriptedPeer&, ChildProcess&, bool terminal)> play;
    Bytes countTail;  // the last bytes of standard output on a terminal, the count
    Bytes pipeTail;   // the last bytes of standard output through a pipe
    Bytes errTail;
  } cases[] = {
      {"MuGet: the line drops in the second name's reply",
       "MuGet",
       {"-y", "MEMO.TXT", "NONE.TXT"},
       [&](testsupport::ScriptedPeer& peer, ChildProcess&, bool) {
         EXPECT_TRUE(ServeFetch(peer, "S1:MEMO.TXT", "abc")) << peer.Report();
         EXPECT_TRUE(ServeOpening(peer, kCfuBlock)) << peer.Report();
         EXPECT_TRUE(peer.AcceptMessage({noneFetch})) << peer.Report();
         peer.Send(testsupport::Block(1, "DOK" + Bytes(256, 'n')));
         EXPECT_TRUE(peer.Expect(testsupport::kAck)) << peer.Report();
         peer.Hangup();
       },
       "...     256<rate>\x1b[21D",
       Cp932("...       3\nS1:NONE.TXT\t受信中...\n"),
       Cp932("\n 通信ポートとの接続が切れました\n")},
      {"MuPut: the second PC file is missing",
       "MuPut",
       {"-y", "MEMO.TXT", "NONE.TXT"},
       [&](testsupport::ScriptedPeer& peer, ChildProcess&, bool) {
         EXPECT_TRUE(ServeOpening(peer, kCfdBlock)) << peer.Report();
         EXPECT_TRUE(peer.AcceptMessage({putRequest, putData, putEnd})) << peer.Report();
         EXPECT_TRUE(peer.ServeReply({"DOK"})) << peer.Report();
       },
       "       1/1       <rate><left>\x1b[44D",
       "...       1/1\n",
       CannotRead("NONE.TXT")},
      {"MuPut: Ctrl-C (SIGINT) while a data block waits for its ACK",
       "MuPut",
       {"-y", "MEMO.TXT"},
       [&](testsupport::ScriptedPeer& peer, ChildProcess& child, bool terminal) {
         EXPECT_TRUE(ServeOpening(peer, kCfdBlock)) << peer.Report();
         EXPECT_TRUE(peer.Expect(putRequest)) << peer.Report();
         peer.Send(testsupport::kAck);
         // A pipe gets the count only once the data have gone.
         if (terminal) {
           EXPECT_TRUE(child.WaitForTerminal("       1/1       "));
         }
         EXPECT_TRUE(peer.Expect(putData)) << peer.Report();
         child.SendSignal(SIGINT);
       },
       "       1/1       <rate><left>\x1b[44D",
       ".TXT\t" + Hex("91 97 90 4d 92 86") + "...\n",
       interrupted},
  };
  for (const Case& c : cases) {
    for (bool terminal : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (terminal ? ", on a terminal" : ", through a pipe"));
      TempDir dir;
      ASSERT_TRUE(WriteFile(dir.File("MEMO.TXT"), "m"));
      ToolRun run;
      run.prepare = [terminal](ChildProcess& child) {
        child.SetOutputToTerminal(terminal);
        child.SetErrorToPipe(true);
      };
      ASSERT_TRUE(
          run.Start(c.tool, c.args, {}, dir.path(), terminal ? StdinMode::kTerminal : StdinMode::kNull));
      c.play(run.peer, *run.child, terminal);
      RunResult r = run.child->Wait();
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_TRUE(EndsWith(r.err, c.errTail)) << testsupport::ToHex(r.err);
      if (terminal) {
        EXPECT_TRUE(EndsWith(MaskRates(r.terminal), c.countTail + "\r\n")) << testsupport::ToHex(r.terminal);
      } else {
        EXPECT_TRUE(EndsWith(r.out, c.pipeTail)) << testsupport::ToHex(r.out);
      }
    }
  }
}

// ---- Job control ------------------------------------------------------------------------

// /bin/sh with job control, the session leader on a fresh pty: it runs the script and
// gives the terminal to each foreground job, as an interactive shell does.
struct JobShell {
  testsupport::ScriptedPeer peer;
  ChildProcess shell;

  explicit JobShell(const std::string& script) : shell({"/bin/sh", "-c", "set -m; " + script}) {}

  bool Start(const std::string& tool, const std::string& workDir = "") {
    shell.SetEnv("TOOL", ToolPath(tool));
    shell.SetEnv("PORT", peer.SlavePath());
    shell.SetEnv("MU_TIMEOUT_MS", "8000");  // long: a wait must end by ESC, not by the time-out
    shell.SetEnv("LC_ALL", "C");
    if (!workDir.empty()) shell.SetWorkDir(workDir);
    shell.SetStdin(StdinMode::kTerminal);
    return shell.Start();
  }
};

// The lines of the shell's output, which holds the terminal settings (stty -g) that
// the script prints and its "=== <status>" lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

TEST(JobControl, AJobStartedInTheBackgroundRunsToItsEndWithoutTouchingTheTerminal) {
  TempDir dir;
  JobShell job("stty -g; \"$TOOL\" -p\"$PORT\" -y > OUT & wait $!; echo \"=== $?\"; stty -g");
  ASSERT_TRUE(job.Start("MuList", dir.path()));
  ASSERT_TRUE(job.shell.WaitForStdout("\n")) << job.shell.Err();
  job.shell.WriteStdin("\x1b");  // typed for the shell: a tool that reads it stops (SIGTTIN)
  ServeListing(job.peer, "MEMO     TXT       12\r\n");
  RunResult r = job.shell.Wait();
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out << r.err;
  EXPECT_EQ(lines[1], "=== 0") << "not stopped for changing the terminal (SIGTTOU)";
  EXPECT_EQ(lines[2], lines[0]) << "the terminal's settings are untouched";
  EXPECT_EQ(ReadFile(dir.File("OUT")), "MEMO     TXT       12\r\n");
  EXPECT_EQ(job.peer.Received(), ListingWire(kListAll));
}

// Ctrl-Z while the tool waits for the handheld, then fg: the shell sees its own
// terminal settings while the job is stopped, and ESC works again afterwards. The
// tool's output goes to the terminal, as a user's does.
TEST(JobControl, CtrlZPutsTheTerminalBackAndFgTakesTheKeyboardAgain) {
  JobShell job(
      "stty -g; \"$TOOL\" -p\"$PORT\" >/dev/tty; echo \"=== $?\"; stty -g; fg >/dev/null; "
      "echo \"=== $?\"; stty -g");
  ASSERT_TRUE(job.Start("MuQuit"));
  ASSERT_TRUE(job.shell.WaitForStderr(kPrompt)) << job.shell.Err();
  job.shell.WriteStdin("k");
  ASSERT_TRUE(job.peer.Expect(kCleBlock)) << job.peer.Report();  // the key was taken: raw by now
  std::optional<termios> during = job.shell.TerminalSettings();
  ASSERT_TRUE(during.has_value());
  EXPECT_EQ(during->c_lflag & (ICANON | ECHO), 0u);
  job.shell.WriteStdin("\x1a");  // Ctrl-Z
  ASSERT_TRUE(job.shell.WaitForStdout("=== 148\n")) << job.shell.Out();
  job.shell.WriteStdin("\x1b");
  RunResult r = job.shell.Wait();
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out << r.err;
  EXPECT_EQ(lines[1], "=== 148");
  EXPECT_EQ(lines[2], lines[0]) << "the settings were put back before the stop";
  EXPECT_EQ(lines[3], "=== 1");
  EXPECT_TRUE(EndsWith(r.err, kEscMessage)) << "ESC ended the wait: " << r.err;
  EXPECT_EQ(lines[4], lines[0]);
}

// Ctrl-Z, then bg: the job finishes its exchange in the background, reads nothing that
// is typed and leaves the terminal's settings as the shell has them.
TEST(JobControl, AJobSentOnWithBgRunsToItsEndWithoutTouchingTheTerminal) {
  JobShell job(
      "stty -g; \"$TOOL\" -p\"$PORT\" >/dev/tty; echo \"=== $?\"; bg >/dev/null; wait %1; "
      "echo \"=== $?\"; stty -g");
  ASSERT_TRUE(job.Start("MuQuit"));
  ASSERT_TRUE(job.shell.WaitForStderr(kPrompt)) << job.shell.Err();
  job.shell.WriteStdin("k");
  ASSERT_TRUE(job.peer.Expect(kCleBlock)) << job.peer.Report();
  job.shell.WriteStdin("\x1a");  // Ctrl-Z
  ASSERT_TRUE(job.shell.WaitForStdout("=== 148\n")) << job.shell.Out();
  job.shell.WriteStdin("\x1b");  // typed for the shell
  job.peer.Send(Hex("06"));
  EXPECT_TRUE(job.peer.AcceptMessage({})) << job.peer.Report();
  EXPECT_TRUE(job.peer.ServeReply({"DOK"})) << job.peer.Report();
  RunResult r = job.shell.Wait();
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out << r.err;
  EXPECT_EQ(lines[2], "=== 0") << "neither stopped again nor ended by the ESC";
  EXPECT_EQ(lines[3], lines[0]);
}

// ---- Closed standard descriptors ------------------------------------------------------

// Run as from cron or a service with 0, 1 or 2 closed: the port never takes one of
// them, so the line carries nothing but the protocol.
TEST(ClosedDescriptors, OnlyProtocolBytesGoOutAndTheRunCompletes) {
  const Bytes listing = " Directory of S1:\\\r\nMEMO     TXT       12\r\n";
  struct Case {
    std::vector<int> closed;
    std::vector<std::string> args;
  } cases[] = {
      {{0}, {"-y"}}, {{0}, {}}, {{1}, {"-y"}}, {{2}, {"-y"}}, {{0, 1, 2}, {"-y"}},
  };
  for (const Case& c : cases) {
    std::string what;
    for (int fd : c.closed) what += std::to_string(fd) + "&- ";
    SCOPED_TRACE(what + (c.args.empty() ? "with the prompt" : "-y"));
    ToolRun run;
    run.prepare = [&](ChildProcess& child) {
      for (int fd : c.closed) child.CloseInChild(fd);
    };
    ASSERT_TRUE(run.Start("MuList", c.args));
    ServeListing(run.peer, listing);
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(run.peer.ExpectNothing(30));
    EXPECT_EQ(run.peer.Received(), ListingWire(kListAll)) << testsupport::ToHex(run.peer.Received());
    bool outOpen = std::find(c.closed.begin(), c.closed.end(), 1) == c.closed.end();
    bool errOpen = std::find(c.closed.begin(), c.closed.end(), 2) == c.closed.end();
    EXPECT_EQ(r.out, outOpen ? listing : "");
    Bytes err = Banner(kMuList) + SpeedLine("19,200") + (c.args.empty() ? kPrompt + "\n" : "");
    EXPECT_EQ(r.err, errOpen ? err : "");
  }
  {
    SCOPED_TRACE("MuPut 1&-: its name line and counts");
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("A.TXT"), "abc"));
    ToolRun run;
    run.prepare = [](ChildProcess& child) { child.CloseInChild(1); };
    ASSERT_TRUE(run.Start("MuPut", {"-y", "a.txt"}, {}, dir.path()));
    EXPECT_TRUE(ServeOpening(run.peer, kCfdBlock)) << run.peer.Report();
    EXPECT_TRUE(run.peer.AcceptMessage({Hex("01 01 FE 0C 00 52 46 44 53 31 3A 41 2E 54 58 54 00 09 03"),
                                        Hex("01 02 FD 06 00 52 46 44 61 62 63 02 02"),
                                        Hex("01 03 FC 03 00 52 46 44 DC 00")}))
        << run.peer.Report();
    EXPECT_TRUE(run.peer.ServeReply({"DOK"})) << run.peer.Report();
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(run.peer.ExpectNothing(30));
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
