// MuQuit end to end, and through it the command line every tool shares.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "e2e.h"

namespace {

using namespace e2e;

// Serves one "CLE" exchange as the handheld: ACK, ACK, then a "DOK" reply.
void ServeLinkEnd(testsupport::ScriptedPeer& peer) {
  // A mismatch is recorded without ending the calling test, which still goes on to wait for the
  // child and check how it ended.
  EXPECT_TRUE(peer.AcceptMessage({kCleBlock})) << peer.Report();
  EXPECT_TRUE(peer.ServeReply({"DOK"})) << peer.Report();
}

// Without -y the tool stops at the prompt, so the test waits for the prompt text first and then
// listens for 100 ms. Listening any earlier would prove nothing, since the tool might not have
// reached the prompt yet.
TEST(MuQuit, BannerSpeedLinePromptThenOneLinkEndExchange) {
  ToolRun run;
  ASSERT_TRUE(run.Start("MuQuit", {}));
  ASSERT_TRUE(run.child->WaitForStderr(kPrompt, 5000)) << run.child->Err();
  EXPECT_TRUE(run.peer.ExpectNothing(100)) << "nothing goes out before the key";
  run.child->WriteStdin("k");
  // The whole exchange, written out byte for byte.
  EXPECT_TRUE(run.peer.Expect(kCleBlock)) << run.peer.Report();
  run.peer.Send(Hex("06"));
  EXPECT_TRUE(run.peer.Expect(Hex("04"))) << run.peer.Report();
  run.peer.Send(Hex("06"));
  EXPECT_TRUE(run.peer.Expect(Hex("05"))) << run.peer.Report();
  // The reply block by hand: SOH, number 1, its complement FE, length 3 with the low byte first,
  // "DOK", then the checksum, also low byte first. 44 + 4F + 4B is DE in hex, hence DE 00.
  run.peer.Send(Hex("01 01 FE 03 00 44 4F 4B DE 00"));
  EXPECT_TRUE(run.peer.Expect(Hex("06"))) << run.peer.Report();
  run.peer.Send(Hex("04"));
  EXPECT_TRUE(run.peer.Expect(Hex("06"))) << run.peer.Report();
  run.peer.Send(Hex("00"));
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 0);
  // The whole of standard error is compared, so a stray warning fails the test too. The line feed
  // after the prompt comes from the tool once the key is read.
  EXPECT_EQ(r.err, Banner(kMuQuit) + SpeedLine("19,200") + kPrompt + "\n");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(run.peer.ExpectNothing(50));
  // This is read after Wait, because the tool puts the settings back on its way out. While it
  // runs, the line is in raw mode.
  EXPECT_TRUE(run.peer.LineSettings().icanon) << "the port's old settings are back";
}

TEST(MuQuit, OptionsGiveTheirSpeedLineAndLineSpeed) {
  // The table holds the parsing rules: no -s means 19,200 but a bare -s means 9,600, and the last
  // -s wins. A leading space or plus sign and trailing text after the digits do no harm, so
  // "-s19200x" is 19200. Options start with - or /, in either case of letter, and "-yes" counts as
  // -y.
  struct Case {
    std::vector<std::string> args;
    std::string speedText;
    unsigned bps;
  } cases[] = {
      {{"-y"}, "19,200", 19200},
      {{"-y", "-s"}, "9,600", 9600},
      {{"-y", "-s300"}, "300", 300},
      {{"-y", "-s300", "-s"}, "9,600", 9600},
      {{"-y", "-s19200x"}, "19,200", 19200},
      {{"-y", "/S9600"}, "9,600", 9600},
      {{"-y", "-s 4800"}, "4,800", 4800},
      {{"-y", "-s+2400"}, "2,400", 2400},
      {{"-y", "-S1200"}, "1,200", 1200},
      {{"-y", "-s600"}, "600", 600},
      {{"/y"}, "19,200", 19200},
      {{"-Y"}, "19,200", 19200},
      {{"-yes"}, "19,200", 19200},
      {{"-y", "-eX"}, "19,200", 19200},                  // exactly one "CLE", as without -e
      {{"-y", "-fNO-SUCH.LST"}, "19,200", 19200},        // -f is not read
      {{"-y", "memo.txt", "a:x", ""}, "19,200", 19200},  // names are not used
      {{"-y", "-p"}, "19,200", 19200},
      {{"-y", "-w0"}, "19,200", 19200},
      {{"-y", "-w20"}, "19,200", 19200},
  };
  for (const Case& c : cases) {
    std::string joined;
    // The brackets keep an empty argument visible in a failure trace, as "[]".
    for (const auto& a : c.args) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    ToolRun run;
    ASSERT_TRUE(run.Start("MuQuit", c.args));
    EXPECT_TRUE(run.peer.Expect(kCleBlock)) << run.peer.Report() << run.child->Err();
    // The tool has sent its block and is waiting for the ACK, so the settings it chose are in
    // force now. Read after the run, they would be the restored ones.
    testsupport::SerialSettings line = run.peer.LineSettings();
    EXPECT_EQ(line.output_speed, c.bps);
    EXPECT_EQ(line.input_speed, c.bps);
    EXPECT_EQ(line.data_bits, 8);
    EXPECT_EQ(line.parity, testsupport::Parity::kNone);
    EXPECT_FALSE(line.two_stop_bits);
    EXPECT_FALSE(line.icanon || line.echo || line.isig || line.opost || line.ixon || line.icrnl);
    // Expect took the block without answering it, so the ACK goes out by hand and AcceptMessage
    // gets an empty list: what remains of the message is its end.
    run.peer.Send(Hex("06"));
    ASSERT_TRUE(run.peer.AcceptMessage({}));  // EOT, ENQ
    EXPECT_TRUE(run.peer.ServeReply({"DOK"})) << run.peer.Report();
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, Banner(kMuQuit) + SpeedLine(c.speedText));
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(run.peer.ExpectNothing(30));
  }
}

TEST(MuQuit, BadOptionsPrintTheUsageAndNeverOpenThePort) {
  // The argument that is no option is named first.
  struct Case {
    std::vector<std::string> args;
    Bytes named;
  } cases[] = {{{"-x"}, "-x"},
               {{"-y", "-x", "-s"}, "-x"},
               {{"-y", "memo.txt", "-"}, "-"},
               {{"-y", "/"}, "/"},
               {{"-y", "-Q9"}, "-Q9"},
               {{"-y", "-v"}, "-v"},
               {{"-y", "--port=/dev/ttyUSB0"}, "--port=/dev/ttyUSB0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    ToolRun run;
    ASSERT_TRUE(run.Start("MuQuit", c.args));
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 1);
    // Comparing the whole text also shows that neither the speed line nor the key prompt appeared,
    // even for the bare "-x" case, which has no -y to skip the prompt.
    EXPECT_EQ(r.err, Banner(kMuQuit) + NotAnOption(c.named, "MuQuit") + kQuitUsage);
    EXPECT_TRUE(run.peer.ExpectNothing(30));
    EXPECT_TRUE(run.peer.LineSettings().icanon) << "the port was never set up";
  }
}

TEST(AllTools, ASpeedTheToolsCannotSetEndsTheRunBeforeThePortOpens) {
  auto message = [](const Bytes& value) {
    // The value is shown just as it followed -s, leading space included: "-s 96OO", with two
    // letters O, is reported as " 96OO".
    return Cp932(" 通信速度 ｢") + value +
           Cp932("｣ は指定できません (300, 600, 1200, 2400, 4800, 9600, 19200bps。-s のみ=9,600bps)\n");
  };
  // A bad speed is final: in the "-s0 -s9600" case the good value that follows does not rescue the
  // run, and the message names 0. The option may also come after the file names, as in the MuGet
  // case.
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    Bytes value;
  } cases[] = {
      {"MuQuit", {"-y", "-s115200"}, "115200"},
      {"MuQuit", {"-y", "-s38400"}, "38400"},
      {"MuQuit", {"-y", "-sfast"}, "fast"},
      {"MuQuit", {"-y", "-s-1"}, "-1"},
      {"MuQuit", {"-y", "-s8"}, "8"},
      {"MuQuit", {"-y", "-s0", "-s9600"}, "0"},
      {"MuPut", {"-y", "-s57600", "memo.txt"}, "57600"},
      {"MuGet", {"-y", "memo.txt", "/S110"}, "110"},
      {"MuErase", {"-y", "-s 96OO", "memo.txt"}, " 96OO"},
      {"MuList", {"-s19201"}, "19201"},  // before the key prompt, too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.value);
    ToolRun run;
    ASSERT_TRUE(run.Start(c.tool, c.args));
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, Banner(ToolNameSjis(c.tool)) + message(c.value));
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(run.peer.ExpectNothing(30));
    EXPECT_TRUE(run.peer.LineSettings().icanon) << "the port was never set up";
  }
}

// On a terminal the key is read without echo and without Enter, and the terminal
// is put back afterwards, whether the run ends well or on ESC.
TEST(MuQuit, TheKeyboardIsTakenRawAndPutBack) {
  for (bool pressEscape : {false, true}) {
    SCOPED_TRACE(pressEscape ? "ESC while waiting" : "normal end");
    testsupport::ScriptedPeer peer;
    // The shell prints the terminal settings before and after the tool on the same terminal. The
    // second marker line carries the tool's exit code, since the exit code of the child itself
    // would be that of the last stty.
    std::string script = "stty -g; echo ===; '" + ToolPath("MuQuit") + "' -p" + peer.SlavePath() +
                         "; echo \"=== $?\"; stty -g";
    testsupport::ChildProcess child({"/bin/sh", "-c", script});
    child.SetStdin(testsupport::StdinMode::kTerminal);
    child.SetOutputToTerminal(true);
    child.SetEnv("MU_TIMEOUT_MS", "5000");
    child.SetEnv("LC_ALL", "C");  // a terminal in a UTF-8 locale would be shown the prompt converted
    ASSERT_TRUE(child.Start());
    ASSERT_TRUE(child.WaitForTerminal(kPrompt)) << child.Terminal();
    // The settings are sampled once the prompt is on the screen, when the tool is already waiting
    // for its key. Sampled earlier, they could still be the shell's.
    std::optional<termios> during = child.TerminalSettings();
    ASSERT_TRUE(during.has_value());
    EXPECT_EQ(during->c_lflag & (ICANON | ECHO), 0u) << "no echo, no waiting for Enter";
    child.WriteStdin("k");
    EXPECT_TRUE(peer.Expect(kCleBlock)) << peer.Report();
    // In the ESC case the block is never acknowledged, so the key arrives while the tool is
    // waiting for the handheld.
    if (pressEscape) {
      child.WriteStdin("\x1b");
    } else {
      peer.Send(Hex("06"));
      EXPECT_TRUE(peer.AcceptMessage({}));
      EXPECT_TRUE(peer.ServeReply({"DOK"}));
    }
    RunResult r = child.Wait();
    std::string out = r.terminal;
    size_t first = out.find("===");
    // The search includes the space after the marker and starts past the first one, so it finds
    // the "=== 0" or "=== 1" line.
    size_t second = out.find("=== ", first + 3);
    ASSERT_NE(second, std::string::npos) << out;
    std::string settingsBefore = out.substr(0, out.find_first_of("\r\n"));
    // From the marker line, go to its end, skip the line break characters, and the next line is
    // the second stty output. Skipping both \r and \n matters because a terminal turns a line feed
    // into the pair.
    size_t lastLine = out.find_first_not_of("\r\n", out.find_first_of("\r\n", second));
    std::string settingsAfter = out.substr(lastLine, out.find_first_of("\r\n", lastLine) - lastLine);
    EXPECT_EQ(out.substr(second, 5), pressEscape ? "=== 1" : "=== 0");
    EXPECT_EQ(settingsAfter, settingsBefore);
  }
}

TEST(MuQuit, ResultOfTheReplyDoesNotMatter) {
  ToolRun run;
  ASSERT_TRUE(run.Start("MuQuit", {"-y"}));
  EXPECT_TRUE(run.peer.AcceptMessage({kCleBlock})) << run.peer.Report();
  // One refusal and one block with an unknown code: the tool must take both and still end with 0.
  EXPECT_TRUE(run.peer.ServeReply({"DNG", "XYZpayload"})) << run.peer.Report();
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
}

TEST(MuQuit, ADamagedReplyToLinkEndIsNoError) {
  // Nothing of the reply to "CLE" is used, in MuQuit or after -e: a wrong checksum
  // there harms nothing. The block is still acknowledged.
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    std::vector<std::string> entries;
  } cases[] = {{"MuQuit", {"-y"}, {}}, {"MuGet", {"-y", "-e", "memo.txt"}, {"MEMO.TXT"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    TempDir dir;
    ToolRun run;
    ASSERT_TRUE(run.Start(c.tool, c.args, {}, dir.path()));
    if (std::string(c.tool) == "MuGet") {
      // MuGet sends "CLE" after its last file, so the fetch has to be served before the damaged
      // reply can be played.
      ASSERT_TRUE(ServeFetch(run.peer, "S1:MEMO.TXT", "m")) << run.peer.Report();
    }
    EXPECT_TRUE(run.peer.AcceptMessage({kCleBlock})) << run.peer.Report();
    run.peer.Send(Hex("01 01 FE 05 00 44 4F 4B 78 79 DE 00"));  // "DOKxy", checksum 0x00DE for 0x01CF
    // An ACK is expected although the checksum is wrong. A NAK here would ask for the block again.
    EXPECT_TRUE(run.peer.Expect(Hex("06"))) << run.peer.Report();
    run.peer.Send(Hex("04"));
    EXPECT_TRUE(run.peer.Expect(Hex("06"))) << run.peer.Report();
    run.peer.Send(Hex("00"));
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The fetched file must still be there after the bad reply, and MuQuit must have left the
    // folder empty.
    EXPECT_EQ(DirectoryEntries(dir.path()), c.entries);
  }
}

// Runs that must end early: each with its message (the tail of standard error),
// exit code 1, well within the test's deadline.
TEST(MuQuit, FaultsEndTheRunWithAMessage) {
  // Each act plays the handheld, the keyboard or the sender of a signal after the tool has
  // started. It is a plain function pointer, so its lambda can capture nothing and works through
  // the ToolRun it is given.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    void (*act)(ToolRun&);
    std::string errEndsWith;
    testsupport::StdinMode stdinMode = testsupport::StdinMode::kPipe;
  } cases[] = {
      {"silence", {"-y"}, [](ToolRun&) {}, Cp932("(タイムアウト)\n")},
      {"ESC",
       {"-y"},
       [](ToolRun& run) {
         EXPECT_TRUE(run.peer.Expect(kCleBlock));
         run.child->WriteStdin("\x1b");
       },
       Cp932("ESC キーで中断しました\n"),
       testsupport::StdinMode::kTerminal},  // the keyboard is a terminal's
      {"hang-up",
       {"-y"},
       [](ToolRun& run) {
         EXPECT_TRUE(run.peer.Expect(kCleBlock));
         run.peer.Hangup();
       },
       Cp932("接続が切れました\n")},
      // The bytes 01 form a block (SOH, number 1, a wrong complement, length 257,
      // ...) that never moves the reply on: the time-out still comes.
      {"SOH bytes, one every 50 ms, instead of the reply",
       {"-y"},
       [](ToolRun& run) {
         EXPECT_TRUE(run.peer.AcceptMessage({kCleBlock})) << run.peer.Report();
         bool timedOut = false;
         // Up to 80 bytes at 50 ms make about 4 seconds, against a time-out of 300 ms. Each byte
         // comes well inside the 300 ms, so a wait that started afresh with every byte would never
         // end. WaitForStderr doubles as the pause between bytes.
         for (int i = 0; i < 80 && !timedOut; ++i) {
           run.peer.Send(Hex("01"));
           timedOut = run.child->WaitForStderr(Cp932("タイムアウト"), 50);
         }
         EXPECT_TRUE(timedOut) << "the time-out came while the bytes still came";
       },
       Cp932("(タイムアウト)\n")},
      {"sixteen NAKs",
       {"-y"},
       [](ToolRun& run) {
         // The same block must come sixteen times, and the sixteenth NAK ends the run.
         for (int i = 0; i < 16; ++i) {
           EXPECT_TRUE(run.peer.Expect(kCleBlock));
           run.peer.Send(Hex("15"));
         }
       },
       Cp932("(16回)\n")},
      {"SIGTERM",
       {"-y"},
       [](ToolRun& run) {
         // Seeing the block first ensures that the port is open and set up when the signal lands,
         // so the check of the restored settings means something.
         EXPECT_TRUE(run.peer.Expect(kCleBlock));
         run.child->SendSignal(SIGTERM);
       },
       Cp932("中断しました\n")},
      {"SIGINT at the prompt",
       {},
       [](ToolRun& run) {
         EXPECT_TRUE(run.child->WaitForStderr(kPrompt));
         run.child->SendSignal(SIGINT);
       },
       Cp932("中断しました\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToolRun run;
    ASSERT_TRUE(run.Start("MuQuit", c.args, {{"MU_TIMEOUT_MS", "300"}}, "", c.stdinMode));
    c.act(run);
    RunResult r = run.child->Wait(5000);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    ASSERT_GE(r.err.size(), c.errEndsWith.size());
    EXPECT_EQ(r.err.substr(r.err.size() - c.errEndsWith.size()), c.errEndsWith) << r.err;
    // After a hang-up there is no line left whose settings could be read.
    if (std::string(c.what) != "hang-up") {
      EXPECT_TRUE(run.peer.LineSettings().icanon) << "the port's old settings are back";
    }
  }
}

// MuQuit run to its end with standard input on /dev/null, in the C locale.
RunResult RunQuit(const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& env = {}) {
  // Unlike ToolRun, this sets up no scripted peer: the port is whatever the arguments name.
  std::vector<std::string> argv = {ToolPath("MuQuit")};
  argv.insert(argv.end(), args.begin(), args.end());
  testsupport::ChildProcess child(argv);
  child.SetEnv("LC_ALL", "C");
  for (const auto& [name, value] : env) child.SetEnv(name, value);
  child.SetStdin(testsupport::StdinMode::kNull);
  // If the child cannot start, the result is an empty one, and the callers' checks on the error
  // text fail.
  return child.Start() ? child.Wait() : RunResult{};
}

TEST(MuQuit, PortsThatCannotBeUsedEndTheRunBeforeTheSpeedLine) {
  ToolRun holder;  // only for its pty
  // O_NOCTTY keeps the pty from becoming the test's own controlling terminal.
  int fd = open(holder.peer.SlavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  // The lock lasts as long as this descriptor stays open, so fd must not be closed until the last
  // run that expects the port to be in use.
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  struct Case {
    std::string port;
    std::string message;
  } cases[] = {
      {"-p/nonexistent/ttyUSB9", Cp932(" Port ｢/nonexistent/ttyUSB9｣ ")},
      {"-p/dev/null", Cp932(" Port ｢/dev/null｣ ")},
      {"-p" + holder.peer.SlavePath(), Cp932(" Port ｢") + holder.peer.SlavePath() + Cp932("｣ ")},
      {"-p0", Cp932(" Port ｢0｣ ")},
      {"-p10", Cp932(" Port ｢10｣ ")},
      {"-p-1", Cp932(" Port ｢-1｣ ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    RunResult r = RunQuit({"-y", c.port});
    EXPECT_EQ(r.exit_code, 1);
    // Only the start is compared, as the reason that follows differs from port to port. With the
    // message directly after the banner, no speed line can have come between.
    EXPECT_EQ(r.err.substr(0, Banner(kMuQuit).size() + c.message.size()), Banner(kMuQuit) + c.message)
        << r.err;
  }
  RunResult inUse = RunQuit({"-y", "-p" + holder.peer.SlavePath()});
  EXPECT_NE(inUse.err.find("(port in use)"), std::string::npos) << inUse.err;
  // A close after the refused lock that leaves errno changed, as POSIX allows a
  // successful call to: the lock's own answer still names the reason.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Options already set are kept and joined with a colon. The added one is needed because
  // AddressSanitizer otherwise refuses to start when a preloaded library comes before its runtime.
  std::string options = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "";
  RunResult closeChangesErrno = RunQuit({"-y", "-p" + holder.peer.SlavePath()},
                                        {{"LD_PRELOAD", FAKE_SERIAL_DRIVER},
                                         {"FAKE_SERIAL_CLOSE_ERRNO", "1"},
                                         {"ASAN_OPTIONS", options + "verify_asan_link_order=0"}});
  EXPECT_NE(closeChangesErrno.err.find("(port in use)"), std::string::npos) << closeChangesErrno.err;
  close(fd);
}

TEST(MuQuit, PathsThatDoNotFitAreRefusedBeforeThePortOpens) {
  // Both paths are 256 characters long, one more than fits: the slash counts in the -p case. The
  // run further down shows that 255 are accepted for -f.
  std::vector<std::vector<std::string>> cases = {
      {"-y", "-f" + std::string(256, 'f')},
      {"-y", "-p/" + std::string(255, 'p')},
  };
  for (const auto& args : cases) {
    ToolRun run;
    ASSERT_TRUE(run.Start("MuQuit", args));
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.find(SpeedLine("19,200")), std::string::npos);
    // Something must follow the banner, whatever its wording: the refusal may not be silent.
    EXPECT_GT(r.err.size(), Banner(kMuQuit).size());
    EXPECT_TRUE(run.peer.ExpectNothing(30));
  }
  // The accepted side of the limits: a 124-character name, which is 127 with "S1:", a
  // 255-character list file path, and 255 names in all.
  std::vector<std::string> fits = {"-y", std::string(124, 'n'), "-f" + std::string(255, 'f')};
  for (int i = 0; i < 254; ++i) fits.push_back("N");
  ToolRun run;
  ASSERT_TRUE(run.Start("MuQuit", fits));
  ServeLinkEnd(run.peer);
  EXPECT_EQ(run.child->Wait().exit_code, 0);
}

TEST(MuQuit, NamesAreNeitherConvertedNorCheckedSinceNoneIsUsed) {
  // 257 names, N0 to N256.
  std::vector<std::string> tooMany = {"-y"};
  for (int i = 0; i < 257; ++i) tooMany.push_back("N" + std::to_string(i));
  struct Case {
    std::vector<std::string> args;
    const char* locale;
  } cases[] = {
      {tooMany, "C"},
      {{"-y", std::string(125, 'n')}, "C"},  // 128 bytes with "S1:"
      {{"-y", "\xc3\xa9"}, "C.UTF-8"},       // é: no CP932 form
      {{"-y", "\xff\xfe"}, "C.UTF-8"},       // not UTF-8 at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    ToolRun run;
    // The locale matters for the last two cases: in UTF-8 a tool that used its names would have to
    // convert them, and these have no valid conversion.
    ASSERT_TRUE(run.Start("MuQuit", c.args, {{"LC_ALL", c.locale}}));
    ServeLinkEnd(run.peer);
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
