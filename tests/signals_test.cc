// Signals, the terminal and the waits: however a signal ends a run, the port and the
// terminal are put back and no copy is left behind; a signal the run was started with
// ignored stays ignored; the keyboard is taken only where the tool's output goes to
// the same terminal, so a pager or another program in a pipeline keeps it; and every
// wait, however long its time-out, still ends by ESC.
#include <signal.h>
#include <termios.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "e2e.h"

namespace {

using namespace e2e;
using testsupport::ChildProcess;
using testsupport::StdinMode;

const Bytes kInterrupted = Cp932("\n 中断しました\n");
// "RFF" S1:*.* NUL
const Bytes kListAll = Hex("01 01 FE 0A 00 52 46 46 53 31 3A 2A 2E 2A 00 1E 02");

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool Cooked(const termios& t) { return (t.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO); }

// The tool takes its keyboard at its first wait, which no output of its own marks:
// looks until the terminal is raw, or the bound has passed.
bool TerminalTakenWithin(const ChildProcess& child, int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    std::optional<termios> t = child.TerminalSettings();
    if (t.has_value() && !Cooked(*t)) return true;
    std::this_thread::yield();
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// The sanitizers' options of this run with more of them (an unsanitized tool does not
// look at them).
std::pair<std::string, std::string> SanitizerOptions(const std::string& more) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string options = asan != nullptr ? asan : "";
  return {"ASAN_OPTIONS", options + (options.empty() ? "" : ":") + more};
}

// A preloaded library, with what the sanitizers need to let it come first.
std::vector<std::pair<std::string, std::string>> Preloaded(const std::string& library,
                                                           std::pair<std::string, std::string> setting) {
  return {{"LD_PRELOAD", library}, setting, SanitizerOptions("verify_asan_link_order=0")};
}

// How a signal ends the run.
enum class Ends {
  kExitOne,     // the user broke it off: the message, exit code 1
  kWithSignal,  // the message, then the signal itself
  kFault,       // the signal itself, no message: the program failed
};

struct SignalRow {
  int sig;
  const char* name;
  Ends ends;
};

// Every catchable signal whose default action ends the process, but SIGPIPE and
// SIGXFSZ, which a run ignores so that the write fails instead.
std::vector<SignalRow> EndingSignals() {
  return {
      {SIGINT, "SIGINT", Ends::kExitOne},
      {SIGTERM, "SIGTERM", Ends::kExitOne},
      {SIGHUP, "SIGHUP", Ends::kExitOne},
      {SIGQUIT, "SIGQUIT", Ends::kExitOne},
      {SIGUSR1, "SIGUSR1", Ends::kWithSignal},
      {SIGUSR2, "SIGUSR2", Ends::kWithSignal},
      {SIGALRM, "SIGALRM", Ends::kWithSignal},
      {SIGVTALRM, "SIGVTALRM", Ends::kWithSignal},
      {SIGPROF, "SIGPROF", Ends::kWithSignal},
      {SIGIO, "SIGIO (SIGPOLL)", Ends::kWithSignal},
      {SIGPWR, "SIGPWR", Ends::kWithSignal},
      {SIGXCPU, "SIGXCPU", Ends::kWithSignal},
      {SIGSTKFLT, "SIGSTKFLT", Ends::kWithSignal},
      {SIGRTMIN, "SIGRTMIN", Ends::kWithSignal},
      {SIGRTMAX, "SIGRTMAX", Ends::kWithSignal},
      {SIGSEGV, "SIGSEGV", Ends::kFault},
      {SIGBUS, "SIGBUS", Ends::kFault},
      {SIGABRT, "SIGABRT", Ends::kFault},
      {SIGFPE, "SIGFPE", Ends::kFault},
      {SIGILL, "SIGILL", Ends::kFault},
      {SIGTRAP, "SIGTRAP", Ends::kFault},
      {SIGSYS, "SIGSYS", Ends::kFault},
  };
}

// MuGet in the middle of a fetch, on a terminal that is its keyboard: the signal
// comes while it waits for the reply, with the copy started and the old file there.
TEST(EndingSignals, EachPutsThePortAndTheTerminalBackLeavesNoCopyAndEndsTheRun) {
  for (const SignalRow& row : EndingSignals()) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("MEMO.TXT"), "old"));
    ToolRun run;
    run.wrapper = {"/bin/sh", "-c", "ulimit -c 0; exec \"$0\" \"$@\""};  // no core file in the folder
    ASSERT_TRUE(run.Start("MuGet", {"-y", "memo.txt"}, {{"MU_TIMEOUT_MS", "8000"}}, dir.path(),
                          StdinMode::kTerminal));
    EXPECT_TRUE(ServeOpening(run.peer, kCfuBlock)) << run.peer.Report();
    EXPECT_TRUE(run.peer.AcceptMessage({kRfuMemoBlock})) << run.peer.Report();
    EXPECT_TRUE(TerminalTakenWithin(*run.child, 5000)) << "the keyboard was taken";
    run.child->SendSignal(row.sig);
    RunResult r = run.child->Wait();
    if (row.ends == Ends::kExitOne) {
      EXPECT_EQ(r.signal, 0);
      EXPECT_EQ(r.exit_code, 1);
    } else {
      EXPECT_EQ(r.signal, row.sig) << "exit code " << r.exit_code;
    }
    EXPECT_EQ(EndsWith(r.err, kInterrupted), row.ends != Ends::kFault) << testsupport::ToHex(r.err);
    std::optional<termios> after = run.child->TerminalSettings();
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(Cooked(*after)) << "the terminal's settings are back";
    EXPECT_TRUE(run.peer.LineSettings().icanon) << "the port's old settings are back";
    EXPECT_EQ(ReadFile(dir.File("MEMO.TXT")), "old");
    EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"MEMO.TXT"});
  }
}

// Started with a signal ignored (`trap ''` in a script, nohup for SIGHUP, a shell's
// background job for SIGINT and SIGQUIT): the run takes no notice of it.
TEST(EndingSignals, OneTheRunWasStartedWithIgnoredStaysIgnored) {
  struct Case {
    SignalRow row;
    std::vector<std::string> wrapper;
  };
  std::vector<Case> cases;
  for (const SignalRow& row : EndingSignals()) {
    cases.push_back({row, {"/bin/sh", "-c", "trap '' " + std::to_string(row.sig) + "; exec \"$0\" \"$@\""}});
  }
  cases.push_back({{SIGHUP, "SIGHUP under nohup", Ends::kExitOne}, {"/usr/bin/nohup"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row.name);
    ToolRun run;
    run.wrapper = c.wrapper;
    // A sanitized build would otherwise take the fault signals over at its start,
    // before the tool sees how it was started.
    ASSERT_TRUE(
        run.Start("MuQuit", {"-y"}, {SanitizerOptions("handle_segv=0:handle_sigbus=0:handle_sigfpe=0")}));
    EXPECT_TRUE(run.peer.Expect(kCleBlock)) << run.peer.Report();
    run.child->SendSignal(c.row.sig);
    run.peer.Send(testsupport::kAck);
    EXPECT_TRUE(run.peer.AcceptMessage({})) << run.peer.Report();
    EXPECT_TRUE(run.peer.ServeReply({"DOK"})) << run.peer.Report();
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, Banner(kMuQuit) + SpeedLine("19,200"));
  }
}

// `MuList | less`: standard input is the terminal, standard output is not. The keys
// typed are the pager's: the terminal keeps its settings while the tool runs and
// after it, and ESC does not end the run. The key prompt reads a line as typed, and
// asks for Enter.
TEST(Keyboard, WithStandardOutputElsewhereTheTerminalIsLeftAsItIs) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"-y", {"-y"}},
      {"the key prompt", {}},
  };
  const Bytes listing = "MEMO     TXT       12\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToolRun run;
    run.prepare = [](ChildProcess& child) { child.SetOutputToTerminal(false); };
    ASSERT_TRUE(run.Start("MuList", c.args, {{"MU_TIMEOUT_MS", "8000"}}, "", StdinMode::kTerminal));
    if (c.args.empty()) {
      ASSERT_TRUE(run.child->WaitForStderr(kPromptEnter)) << run.child->Err();
      std::optional<termios> atPrompt = run.child->TerminalSettings();
      ASSERT_TRUE(atPrompt.has_value());
      EXPECT_TRUE(Cooked(*atPrompt)) << "the prompt does not take the terminal";
      run.child->WriteStdin("k\r");
    }
    EXPECT_TRUE(ServeOpening(run.peer, kCffBlock)) << run.peer.Report();
    EXPECT_TRUE(run.peer.AcceptMessage({kListAll})) << run.peer.Report();
    std::optional<termios> during = run.child->TerminalSettings();
    ASSERT_TRUE(during.has_value());
    EXPECT_TRUE(Cooked(*during)) << "the terminal is the pager's";
    run.child->WriteStdin("\x1b");  // a key for the pager
    EXPECT_TRUE(run.peer.ServeReply({"DOK" + listing})) << run.peer.Report();
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 0) << testsupport::ToHex(r.err);
    EXPECT_EQ(r.out, listing);
    std::optional<termios> after = run.child->TerminalSettings();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->c_lflag, during->c_lflag);
    EXPECT_EQ(after->c_iflag, during->c_iflag);
    EXPECT_EQ(after->c_cc[VMIN], during->c_cc[VMIN]);
  }
}

// A continue (SIGCONT) that arrives while the run's end puts the keyboard back must
// not take it again: the shell would get a terminal without echo.
TEST(Keyboard, AContinueDuringTheEndsCleanUpLeavesTheTerminalAsItWas) {
  ToolRun run;
  ASSERT_TRUE(run.Start("MuQuit", {"-y"},
                        Preloaded(SIGNAL_AT_RESTORE, {"RESTORE_SIGNAL", std::to_string(SIGCONT)}), "",
                        StdinMode::kTerminal));
  EXPECT_TRUE(ServeOpening(run.peer, kCleBlock)) << run.peer.Report();
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 0);
  std::optional<termios> after = run.child->TerminalSettings();
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(Cooked(*after)) << "echo and lines are back";
}

// However long the time-out (MU_TIMEOUT_MS up to 2147483647 ms, 24 days), a wait
// ends when the answer comes or ESC is pressed: neither at once nor never. The same
// holds for a read that finds nothing where the driver counted a byte, and for the
// wait for a block's bytes to leave a transmit queue that never drains.
TEST(Waits, EveryWaitEndsByTheAnswerTheTimeOutOrEsc) {
  const Bytes escMessage = Cp932("\n ESC キーで中断しました\n");
  const Bytes sendStuck = Cp932("\n 通信ポートが送信できません (タイムアウト)\n");
  // The block up to its last byte, which waits for the queue to drain.
  const Bytes heldBack = kCleBlock.substr(0, kCleBlock.size() - 1);
  enum Then { kAnswer, kEsc, kSilence, kQueueHeld };
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    Then then;
    Bytes sent = kCleBlock;
  } cases[] = {
      {"the longest time-out, then the answer", {{"MU_TIMEOUT_MS", "2147483647"}}, kAnswer},
      {"the longest time-out, then ESC", {{"MU_TIMEOUT_MS", "2147483647"}}, kEsc},
      {"a count ahead of the data, then the answer",
       Preloaded(FAKE_SERIAL_DRIVER, {"FAKE_SERIAL_COUNT_AHEAD", "1"}), kAnswer},
      {"a count ahead of the data, then ESC", Preloaded(FAKE_SERIAL_DRIVER, {"FAKE_SERIAL_COUNT_AHEAD", "1"}),
       kEsc},
      {"a count ahead of the data, then silence",
       Preloaded(FAKE_SERIAL_DRIVER, {"FAKE_SERIAL_COUNT_AHEAD", "1"}), kSilence},
      {"a transmit queue that never drains, then ESC",
       Preloaded(FAKE_SERIAL_DRIVER, {"FAKE_SERIAL_QUEUE_HELD", "1"}), kEsc, heldBack},
      {"a transmit queue that never drains, then the time-out",
       Preloaded(FAKE_SERIAL_DRIVER, {"FAKE_SERIAL_QUEUE_HELD", "1"}), kQueueHeld, heldBack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToolRun run;
    ASSERT_TRUE(run.Start("MuQuit", {"-y"}, c.env, "", StdinMode::kTerminal));
    EXPECT_TRUE(run.peer.Expect(c.sent)) << run.peer.Report();
    EXPECT_TRUE(TerminalTakenWithin(*run.child, 5000)) << "the keyboard is watched";
    if (c.then == kAnswer) {
      run.peer.Send(testsupport::kAck);
      EXPECT_TRUE(run.peer.AcceptMessage({})) << run.peer.Report();
      EXPECT_TRUE(run.peer.ServeReply({"DOK"})) << run.peer.Report();
    }
    if (c.then == kEsc) run.child->WriteStdin("\x1b");
    RunResult r = run.child->Wait(6000);
    EXPECT_FALSE(r.timed_out);
    Bytes quiet = Banner(kMuQuit) + SpeedLine("19,200");
    switch (c.then) {
      case kAnswer:
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, quiet);
        break;
      case kEsc:
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, quiet + escMessage);
        break;
      case kSilence:  // MU_TIMEOUT_MS=2000, as every run of ToolRun has it
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, quiet + NoAnswer(run.peer.SlavePath()));
        break;
      case kQueueHeld:
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, quiet + sendStuck);
        EXPECT_TRUE(run.peer.ExpectNothing(100)) << "the last byte never went out";
        break;
    }
  }
}

}  // namespace
