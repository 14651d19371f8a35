// Proves the child runner and the scripted peer before real tests lean on them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/cp932.h"
#include "support/process.h"
#include "support/scripted_peer.h"
#include "support/temp_dir.h"

namespace testsupport {
namespace {

// Runs small shell scripts as real child processes and checks what comes back through pipes, a
// terminal and the exit status, then sets a scripted serial peer against such children. Sh hands a
// script to /bin/sh as a single argument, so quoting inside it is the shell's business alone.
// Where timing matters, the script prints a word once it is set up, and the test waits for that
// word before it types, signals or hangs up. The byte helpers are held against values written out
// by hand, because the peer tests build their blocks with them.
std::vector<std::string> Sh(const std::string& script) { return {"/bin/sh", "-c", script}; }

TEST(ChildProcess, CapturesStdoutStderrAndExitCode) {
  RunResult r = RunProgram(Sh("printf out; printf err >&2; exit 3"));
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.signal, 0);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, "out");
  EXPECT_EQ(r.err, "err");
}

TEST(ChildProcess, AppliesEnvironmentAndWorkDir) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  setenv("ZL_SUPPORT_GONE", "still here", 1);
  // The variable is set in the parent first, so there is something to remove. ${NAME-unset} prints
  // its fallback only for a variable that does not exist, so one left behind empty would fail the
  // test.
  ChildProcess child(Sh("printf '%s|%s|' \"$ZL_SUPPORT_X\" \"${ZL_SUPPORT_GONE-unset}\"; pwd -P"));
  child.SetEnv("ZL_SUPPORT_X", "set");
  child.UnsetEnv("ZL_SUPPORT_GONE");
  child.SetWorkDir(dir.path());
  ASSERT_TRUE(child.Start()) << child.Error();
  RunResult r = child.Wait();
  char real[4096];
  // pwd -P prints the path with symbolic links resolved, so the expected path has to be resolved
  // too; a temp directory reached through a link would not match otherwise.
  ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
  EXPECT_EQ(r.out, std::string("set|unset|") + real + "\n");
  EXPECT_EQ(r.exit_code, 0);
}

TEST(ChildProcess, ReportsExecFailure) {
  ChildProcess child({"/nonexistent/program"});
  EXPECT_FALSE(child.Start());
  EXPECT_NE(child.Error().find("/nonexistent/program"), std::string::npos) << child.Error();
}

TEST(ChildProcess, HangingChildIsKilledAtTheDeadline) {
  // The grandchild holds the pipes too; the group kill must take it down.
  ChildProcess child(Sh("sleep 1000 & wait"));
  child.SetStdin(StdinMode::kNull);
  ASSERT_TRUE(child.Start()) << child.Error();
  RunResult r = child.Wait(200);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_EQ(r.signal, SIGKILL);
}

TEST(ChildProcess, StdinPipeTakesKeysAndEof) {
  // read takes the input up to the newline and leaves the rest to cat. The lone ESC has no newline
  // after it, so its arrival shows that bytes pass one by one, and cat ends only when stdin is
  // closed.
  ChildProcess child(Sh("read line; echo \"got $line\" >&2; cat"));
  ASSERT_TRUE(child.Start()) << child.Error();
  ASSERT_TRUE(child.WriteStdin("abc\n"));
  ASSERT_TRUE(child.WaitForStderr("got abc")) << child.Err();
  ASSERT_TRUE(child.WriteStdin("\x1b"));
  ASSERT_TRUE(child.CloseStdin());
  RunResult r = child.Wait();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "\x1b");
}

TEST(ChildProcess, SignalReachesChildWithDefaultDisposition) {
  // exec keeps the process id, so the signal sent to the child hits cat itself and not a shell
  // waiting for it. cat sits on an open stdin pipe; were SIGINT ignored, it would live on until
  // the deadline.
  ChildProcess child(Sh("echo ready >&2; exec cat"));
  ASSERT_TRUE(child.Start()) << child.Error();
  ASSERT_TRUE(child.WaitForStderr("ready")) << child.Err();
  ASSERT_TRUE(child.SendSignal(SIGINT));
  RunResult r = child.Wait();
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_EQ(r.signal, SIGINT);
  EXPECT_FALSE(child.SendSignal(SIGINT));  // reaped: nothing to signal
}

TEST(ChildProcess, WaitForFailsWhenTheStreamEndsWithoutTheText) {
  ChildProcess child(Sh("echo one >&2"));
  child.SetStdin(StdinMode::kNull);
  ASSERT_TRUE(child.Start()) << child.Error();
  EXPECT_FALSE(child.WaitForStderr("two"));
  EXPECT_TRUE(child.WaitForStderr("one"));
  // The stream holds "one" and a newline; from offset 1 only "ne" and the newline are left, so
  // there is no match.
  EXPECT_FALSE(child.WaitForStderr("one", 1000, 1));  // searched from offset 1
  EXPECT_EQ(child.Wait().exit_code, 0);
}

TEST(ChildProcess, LargeOutputDoesNotBlockTheChild) {
  // Both amounts are far beyond what a pipe holds by default, and the script writes stdout in full
  // before it touches stderr. "done" can therefore appear only if stdout is drained while the test
  // waits on stderr. Its five bytes, newline included, make 300005.
  ChildProcess child(Sh("head -c 1000000 /dev/zero; head -c 300000 /dev/zero >&2; echo done >&2"));
  child.SetStdin(StdinMode::kNull);
  ASSERT_TRUE(child.Start()) << child.Error();
  // Output keeps flowing while the test waits for something else entirely.
  ASSERT_TRUE(child.WaitForStderr("done"));
  RunResult r = child.Wait();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.size(), 1000000u);
  EXPECT_EQ(r.err.size(), 300005u);
}

TEST(ChildProcess, TerminalStdinWithPipedOutput) {
  ChildProcess child(Sh("test -t 0 && echo tty0; test -t 1 || echo pipe1"));
  child.SetStdin(StdinMode::kTerminal);
  ASSERT_TRUE(child.Start()) << child.Error();
  RunResult r = child.Wait();
  EXPECT_EQ(r.out, "tty0\npipe1\n");
}

TEST(ChildProcess, TerminalForAllThreeStreams) {
  // stty runs before "ready", so once that word is seen the settings are in force. In canonical
  // mode the single ESC would be held back until a newline and head would not get it. Exit code 9
  // means that stdout or stderr was not a terminal.
  ChildProcess child(
      Sh("test -t 1 && test -t 2 || exit 9; stty raw -echo; echo ready; head -c 1 | od -An -tx1"));
  child.SetStdin(StdinMode::kTerminal);
  child.SetOutputToTerminal(true);
  ASSERT_TRUE(child.Start()) << child.Error();
  ASSERT_TRUE(child.WaitForTerminal("ready")) << child.Terminal();
  std::optional<termios> t = child.TerminalSettings();
  ASSERT_TRUE(t.has_value());
  EXPECT_FALSE(t->c_lflag & ECHO);
  ASSERT_TRUE(child.WriteStdin("\x1b"));
  RunResult r = child.Wait();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.terminal.find("1b"), std::string::npos) << r.terminal;
  EXPECT_EQ(r.out, "");
}

TEST(ChildProcess, TerminalIsControllingSoCtrlCInterrupts) {
  ChildProcess child(Sh("echo ready; exec cat"));
  child.SetStdin(StdinMode::kTerminal);
  child.SetOutputToTerminal(true);
  ASSERT_TRUE(child.Start()) << child.Error();
  ASSERT_TRUE(child.WaitForTerminal("ready")) << child.Terminal();
  // The line is still in its default mode here, so byte 03 is the interrupt character: the
  // terminal turns it into SIGINT for the foreground process group, which works only if this is
  // the child's controlling terminal.
  ASSERT_TRUE(child.WriteStdin("\x03"));
  RunResult r = child.Wait();
  EXPECT_EQ(r.signal, SIGINT);
}

TEST(ChildProcess, FileSizeLimitMakesWritesFailInsteadOfKilling) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  // head fails once the file reaches 4096 bytes, and the shell then prints a status other than 0.
  // The shell's own exit code is still 0 because echo runs last, and its output is a pipe, which
  // the file size limit does not touch.
  ChildProcess child(Sh("head -c 10000 /dev/zero > big; echo \"status $?\""));
  child.SetWorkDir(dir.path());
  child.SetFileSizeLimit(4096);
  ASSERT_TRUE(child.Start()) << child.Error();
  RunResult r = child.Wait();
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out, "status 0\n");
  struct stat st {};
  ASSERT_EQ(stat(dir.File("big").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4096);
}

TEST(Bytes, HexBlockAndChecksum) {
  // The length is given because the expected bytes end in a zero, which would cut a plain literal
  // short.
  EXPECT_EQ(Hex("01 01 fe\n0300"), std::string("\x01\x01\xFE\x03\x00", 5));
  EXPECT_EQ(ToHex(std::string("\x00\x7F\xFF", 3)), "00 7F FF");
  // 43 + 4C + 45 is D4 in hex, sent low byte first as D4 00; FE is 255 - 1, and 03 00 is the
  // length.
  EXPECT_EQ(Block(1, "CLE"), Hex("01 01 FE 03 00 43 4C 45 D4 00"));
  EXPECT_EQ(Block(1, "DOK"), Hex("01 01 FE 03 00 44 4F 4B DE 00"));
  EXPECT_EQ(Block(255, ""), Hex("01 FF 00 00 00 00 00"));
  EXPECT_EQ(Block(0, "").substr(0, 3), Hex("01 00 FF"));
  // The sum is 777, past what one byte holds, so this catches a checksum cut to 8 bits. The
  // trailing NUL counts as data but adds nothing.
  EXPECT_EQ(Checksum(std::string("RFDS1:A.TXT\0", 12)), 0x0309);
  EXPECT_EQ(Block(7, std::string(250, '\xFF')).substr(3, 2), Hex("FA 00"));
}

TEST(Bytes, Cp932OfAUtf8Literal) {
  EXPECT_EQ(Cp932("受信中..."), Hex("8E F3 90 4D 92 86 2E 2E 2E"));
  // Half-width brackets and kana take one byte each, while the full-width letters and marks in the
  // next check take two.
  EXPECT_EQ(Cp932(" ｢A｣ ﾌｧｲﾙ"), Hex("20 A2 41 A3 20 CC A7 B2 D9"));
  EXPECT_EQ(Cp932("ＭｕＰｕｔ、。ー"), Hex("82 6C 82 95 82 6F 82 95 82 94 81 41 81 42 81 5B"));
  EXPECT_EQ(Cp932(""), "");
  EXPECT_EQ(Cp932("\xff"), "<not CP932: \xff>");
}

TEST(ScriptedPeer, SeesWhatAChildWritesToTheSlave) {
  ScriptedPeer peer;
  ASSERT_TRUE(peer.ok()) << peer.Report();
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("cle"), Hex("01 01 FE 03 00 43 4C 45 D4 00")));
  // raw switches off output processing, which could otherwise change bytes on their way to the
  // master, such as a line feed into CR LF.
  RunResult r = RunProgram(Sh("stty -F '" + peer.SlavePath() + "' raw -echo && cat '" + dir.File("cle") +
                              "' > '" + peer.SlavePath() + "'"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(peer.Expect(Hex("01 01 FE 03 00 43 4C 45 D4 00"))) << peer.Report();
  EXPECT_TRUE(peer.ExpectNothing(20)) << peer.Report();
  EXPECT_EQ(peer.Received(), Hex("01 01 FE 03 00 43 4C 45 D4 00"));
}

TEST(ScriptedPeer, MismatchAndTimeoutAreRecordedInHex) {
  ScriptedPeer peer;
  ASSERT_TRUE(peer.ok());
  ASSERT_EQ(RunProgram(Sh("printf AB > '" + peer.SlavePath() + "'")).exit_code, 0);
  // This reads two bytes and finds 41 42 where 41 43 was wanted. Those bytes are used up by the
  // failed comparison, so the next Expect finds an empty line and reports 0 bytes.
  EXPECT_FALSE(peer.Expect("AC"));
  EXPECT_FALSE(peer.Expect("X", 50));
  ASSERT_EQ(peer.Failures().size(), 2u);
  EXPECT_NE(peer.Failures()[0].find("[41 43], got 2 [41 42]"), std::string::npos) << peer.Failures()[0];
  EXPECT_NE(peer.Failures()[1].find("got 0"), std::string::npos) << peer.Failures()[1];
  EXPECT_NE(peer.Report().find("PC> 41 42"), std::string::npos) << peer.Report();
}

TEST(ScriptedPeer, ChildReadsWhatThePeerSends) {
  ScriptedPeer peer;
  ASSERT_TRUE(peer.ok());
  const std::string slave = "'" + peer.SlavePath() + "'";
  ChildProcess child(
      Sh("stty -F " + slave + " raw -echo && echo ready >&2 && head -c 3 < " + slave + " | od -An -tx1"));
  ASSERT_TRUE(child.Start()) << child.Error();
  // Only a configured line passes bytes unchanged and without echo.
  ASSERT_TRUE(child.WaitForStderr("ready")) << child.Err();
  // 04 is the end-of-file character of a line in canonical mode, where it would end the read
  // instead of being delivered as data.
  peer.Send(Hex("01 04 18"));
  RunResult r = child.Wait();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("01 04 18"), std::string::npos) << r.out;
  EXPECT_TRUE(peer.Failures().empty()) << peer.Report();
}

TEST(ScriptedPeer, LineSettingsReflectWhatTheProgramSet) {
  ScriptedPeer peer;
  ASSERT_TRUE(peer.ok());
  // A fresh line is cooked and echoing, so the flags found cleared further down must have been
  // cleared by stty.
  SerialSettings fresh = peer.LineSettings();
  EXPECT_TRUE(fresh.icanon);
  EXPECT_TRUE(fresh.echo);

  const std::string slave = "'" + peer.SlavePath() + "'";
  ASSERT_EQ(RunProgram(Sh("stty -F " + slave + " 9600 raw -echo cs8 -parenb -cstopb")).exit_code, 0);
  SerialSettings s = peer.LineSettings();
  EXPECT_EQ(s.input_speed, 9600u) << s.ToString();
  EXPECT_EQ(s.output_speed, 9600u);
  EXPECT_EQ(s.data_bits, 8);
  EXPECT_EQ(s.parity, Parity::kNone);
  EXPECT_FALSE(s.two_stop_bits);
  EXPECT_FALSE(s.icanon || s.echo || s.isig || s.opost || s.ixon || s.icrnl || s.inlcr) << s.ToString();

  // A pty keeps CS8 and no parity whatever is asked, so only these can change.
  ASSERT_EQ(RunProgram(Sh("stty -F " + slave + " 19200 cstopb")).exit_code, 0);
  s = peer.LineSettings();
  EXPECT_EQ(s.input_speed, 19200u) << s.ToString();
  EXPECT_EQ(s.output_speed, 19200u);
  EXPECT_TRUE(s.two_stop_bits);

  peer.Hangup();
  EXPECT_EQ(peer.LineSettings().output_speed, 19200u);  // kept from before the hangup
}

TEST(ScriptedPeer, HangupEndsTheChildsRead) {
  ScriptedPeer peer;
  ASSERT_TRUE(peer.ok());
  const std::string slave = "'" + peer.SlavePath() + "'";
  // The semicolon before the last echo matters: "ended" is printed however cat finishes, whether
  // its read ends or it fails on a line already gone.
  ChildProcess child(
      Sh("stty -F " + slave + " raw -echo && echo ready >&2 && cat < " + slave + "; echo ended >&2"));
  ASSERT_TRUE(child.Start()) << child.Error();
  ASSERT_TRUE(child.WaitForStderr("ready")) << child.Err();
  peer.Hangup();
  ASSERT_TRUE(child.WaitForStderr("ended")) << child.Err();
  EXPECT_FALSE(child.Wait().timed_out);
}

// The PC's side played by a thread on the slave, to check the helpers'
// turn-taking against hand-written bytes.
Bytes ReadExactly(int fd, size_t n) {
  Bytes got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Reads a byte at a time so that nothing beyond n is taken from the next turn. One deadline
  // covers the whole call, and on a timeout the bytes so far are returned, which the caller's
  // comparison then shows as too few.
  while (got.size() < n) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                      std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    // The time left is tested first because poll takes a negative timeout as no limit at all.
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char c;
    if (read(fd, &c, 1) == 1) got += c;
  }
  return got;
}

TEST(ScriptedPeer, AcceptMessageAndServeReplyTakeTurns) {
  ScriptedPeer peer;
  ASSERT_TRUE(peer.ok());
  Bytes pc_got;
  std::thread pc([&] {
    // O_NOCTTY keeps the slave from becoming the test process's controlling terminal.
    int fd = open(peer.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    auto put = [fd](const Bytes& b) { return write(fd, b.data(), b.size()) > 0; };
    // The peer answers only after this block, so its first byte cannot arrive before the line is
    // raw.
    put(Hex("01 01 FE 03 00 43 4C 45 D4 00"));
    pc_got += ReadExactly(fd, 1);
    put(Hex("04"));
    pc_got += ReadExactly(fd, 1);
    put(Hex("05"));
    // Framing takes 7 bytes, so "DOK" makes a block of 10 and "XYZ!" one of 11.
    pc_got += ReadExactly(fd, 10);  // first reply block
    put(Hex("06"));
    pc_got += ReadExactly(fd, 11);  // second reply block
    put(Hex("06"));
    pc_got += ReadExactly(fd, 1);  // EOT
    put(Hex("06"));
    pc_got += ReadExactly(fd, 1);  // closing byte
    close(fd);
  });
  // EXPECT and not ASSERT: returning early would destroy a thread not yet joined, which ends the
  // whole test program.
  EXPECT_TRUE(peer.AcceptMessage({Hex("01 01 FE 03 00 43 4C 45 D4 00")})) << peer.Report();
  EXPECT_TRUE(peer.ServeReply({"DOK", "XYZ!"}, Hex("30"))) << peer.Report();
  // The thread fills pc_got without a lock, so it may be read only after the join.
  pc.join();
  // Two ACKs for the message and its EOT, the two reply blocks, EOT, then the closing byte 30
  // passed in place of the default ACK. "XYZ!" sums to 300, hex 012C, hence 2C 01.
  EXPECT_EQ(ToHex(pc_got), "06 06 01 01 FE 03 00 44 4F 4B DE 00 01 02 FD 04 00 58 59 5A 21 2C 01 04 30");
}

}  // namespace
}  // namespace testsupport
