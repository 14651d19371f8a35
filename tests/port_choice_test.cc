// Which port a run uses (-p values, MU_PORT) and how long it waits (MU_TIMEOUT_MS):
// a value that names a port is opened, a value that names none is a message before
// the port opens, and a silent line ends with a message naming the port.
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e.h"

namespace {

using namespace e2e;
using testsupport::ChildProcess;
using testsupport::ToHex;

// "｣ が見つかりません\n": the device does not exist.
const Bytes kMissingEnd = Cp932("｣ が見つかりません\n");

Bytes PortMissing(const std::string& path) { return Cp932(" Port ｢") + path + kMissingEnd; }

// MuQuit -y with the arguments and environment given, in the C locale, without any
// -p of its own.
struct QuitRun {
  std::unique_ptr<ChildProcess> child;

  bool Start(const std::vector<std::string>& args,
             const std::vector<std::pair<std::string, std::string>>& env = {},
             const std::string& workDir = "") {
    std::vector<std::string> argv = {ToolPath("MuQuit"), "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    child = std::make_unique<ChildProcess>(argv);
    child->SetEnv("LC_ALL", "C");
    child->SetEnv("MU_TIMEOUT_MS", "2000");
    child->UnsetEnv("MU_PORT");
    for (const auto& [name, value] : env) child->SetEnv(name, value);
    if (!workDir.empty()) child->SetWorkDir(workDir);
    child->SetStdin(testsupport::StdinMode::kNull);
    return child->Start();
  }
};

void ServeLinkEnd(testsupport::ScriptedPeer& peer) {
  EXPECT_TRUE(peer.AcceptMessage({kCleBlock})) << peer.Report();
  EXPECT_TRUE(peer.ServeReply({"DOK"})) << peer.Report();
}

// Values that name a device that is not there: the message shows which one was
// tried. (No such device exists in a test machine's /dev; COM1, /dev/ttyS0, is
// avoided, since it may be a real port.)
TEST(PortChoice, EachFormOfAPortValueNamesItsDevice) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string device;
  } cases[] = {
      {{"-pttyUSB7"}, {}, "/dev/ttyUSB7"},
      {{"-pCOM3"}, {}, "/dev/ttyS2"},
      {{"-pcom4"}, {}, "/dev/ttyS3"},
      {{"-pCoM9"}, {}, "/dev/ttyS8"},
      {{"-p./nowhere"}, {}, "./nowhere"},
      {{"-pnowhere/ZAURUS"}, {}, "nowhere/ZAURUS"},
      {{"-p/dev/nowhere"}, {}, "/dev/nowhere"},
      {{"-p4"}, {}, "/dev/ttyS3"},
      // MU_PORT names the port when no -p does, read the same way; -p wins.
      {{}, {{"MU_PORT", "ttyUSB5"}}, "/dev/ttyUSB5"},
      {{}, {{"MU_PORT", "COM4"}}, "/dev/ttyS3"},
      {{}, {{"MU_PORT", "4"}}, "/dev/ttyS3"},
      {{}, {{"MU_PORT", "/dev/serial/by-id/usb-nowhere"}}, "/dev/serial/by-id/usb-nowhere"},
      {{"-pttyUSB7"}, {{"MU_PORT", "ttyUSB5"}}, "/dev/ttyUSB7"},
      {{"-pCOM4"}, {{"MU_PORT", "not a port"}}, "/dev/ttyS3"},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const auto& a : c.args) what += a + " ";
    for (const auto& [name, value] : c.env) what += name + "=" + value;
    SCOPED_TRACE(what);
    QuitRun run;
    ASSERT_TRUE(run.Start(c.args, c.env));
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(ToHex(r.err), ToHex(Banner(kMuQuit) + PortMissing(c.device)));
  }
}

// A relative path is taken from the current folder, and MU_PORT can name the line.
TEST(PortChoice, ARelativePathAndMuPortReachTheLine) {
  TempDir dir;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
  } cases[] = {
      {"-p./ZAURUS", {"-p./ZAURUS"}, {}},
      {"-pLINK/ZAURUS, relative without ./", {"-pLINK/ZAURUS"}, {}},
      {"MU_PORT=./ZAURUS", {}, {{"MU_PORT", "./ZAURUS"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ScriptedPeer peer;
    unlink(dir.File("ZAURUS").c_str());
    unlink(dir.File("LINK").c_str());
    ASSERT_EQ(symlink(peer.SlavePath().c_str(), dir.File("ZAURUS").c_str()), 0);
    ASSERT_EQ(symlink(".", dir.File("LINK").c_str()), 0);
    QuitRun run;
    ASSERT_TRUE(run.Start(c.args, c.env, dir.path()));
    ServeLinkEnd(peer);
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
}

// "(1～9、COM1～COM9、ttyUSB0 のような名前か /dev/... のデバイス名)\n": every form a port
// value takes, as both port messages name them.
const Bytes kPortForms = Cp932("(1～9、COM1～COM9、ttyUSB0 のような名前か /dev/... のデバイス名)\n");

// A bad MU_PORT or MU_TIMEOUT_MS is a message naming the value, before the port is
// set up: a typing error must not silently mean COM1 or ten seconds.
TEST(PortChoice, BadSettingsEndTheRunBeforeThePortOpens) {
  auto badPort = [](const std::string& value) {
    return Cp932(" MU_PORT ｢") + value + Cp932("｣ はポートを指していません ") + kPortForms;
  };
  auto badTimeout = [](const std::string& value) {
    return Cp932(" MU_TIMEOUT_MS ｢") + value + Cp932("｣ は使えません (1～2147483647 のミリ秒)\n");
  };
  struct Case {
    const char* name;
    std::string value;
    Bytes message;
  } cases[] = {
      {"MU_PORT", "abc", badPort("abc")},
      {"MU_PORT", "COM10", badPort("COM10")},
      {"MU_PORT", "12", badPort("12")},
      {"MU_PORT", "0", badPort("0")},
      {"MU_TIMEOUT_MS", "abc", badTimeout("abc")},
      {"MU_TIMEOUT_MS", "0", badTimeout("0")},
      {"MU_TIMEOUT_MS", "-5", badTimeout("-5")},
      {"MU_TIMEOUT_MS", "+5", badTimeout("+5")},
      {"MU_TIMEOUT_MS", "5s", badTimeout("5s")},
      {"MU_TIMEOUT_MS", " 5", badTimeout(" 5")},
      {"MU_TIMEOUT_MS", "1.5", badTimeout("1.5")},
      {"MU_TIMEOUT_MS", "2147483648", badTimeout("2147483648")},
      {"MU_TIMEOUT_MS", "99999999999999999999999", badTimeout("99999999999999999999999")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    testsupport::ScriptedPeer peer;
    std::vector<std::pair<std::string, std::string>> env = {{c.name, c.value}};
    std::vector<std::string> args;
    if (std::string(c.name) != "MU_PORT") args.push_back("-p" + peer.SlavePath());
    QuitRun run;
    ASSERT_TRUE(run.Start(args, env));
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(ToHex(r.err), ToHex(Banner(kMuQuit) + c.message));
    EXPECT_TRUE(peer.LineSettings().icanon) << "the port was never set up";
    EXPECT_TRUE(peer.ExpectNothing(30));
  }
  // A -p number outside 1 to 9, or a value that names no port (after one that does,
  // too), names the same forms: " Port ｢" value "｣ は指定できません "
  struct PortCase {
    std::vector<std::string> args;
    std::string value;
  } portCases[] = {{{"-p0"}, "0"},
                   {{"-p10"}, "10"},
                   {{"-p4", "-pCOM0"}, "COM0"},
                   {{"-p4", "-pCOM10"}, "COM10"},
                   {{"-pttyUSB7", "-pX"}, "X"},
                   {{"-y", "-pabc"}, "abc"}};
  for (const PortCase& c : portCases) {
    const std::string& value = c.value;
    SCOPED_TRACE(c.args.back());
    QuitRun run;
    ASSERT_TRUE(run.Start(c.args));
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(ToHex(r.err),
              ToHex(Banner(kMuQuit) + Cp932(" Port ｢") + value + Cp932("｣ は指定できません ") + kPortForms));
  }
  // The largest time-out there is still runs.
  testsupport::ScriptedPeer peer;
  QuitRun run;
  ASSERT_TRUE(run.Start({"-p" + peer.SlavePath()}, {{"MU_TIMEOUT_MS", "2147483647"}}));
  ServeLinkEnd(peer);
  EXPECT_EQ(run.child->Wait().exit_code, 0);
}

// The time-out names the port waited on and its speed, and says what to check.
TEST(PortChoice, TheTimeOutMessageNamesThePortAndWhatToCheck) {
  for (const char* speed : {"19200", "9600"}) {
    SCOPED_TRACE(speed);
    testsupport::ScriptedPeer peer;
    QuitRun run;
    ASSERT_TRUE(run.Start({"-p" + peer.SlavePath(), std::string("-s") + speed}, {{"MU_TIMEOUT_MS", "200"}}));
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 1);
    Bytes message = NoAnswer(peer.SlavePath(), speed);
    ASSERT_GE(r.err.size(), message.size()) << r.err;
    EXPECT_EQ(ToHex(r.err.substr(r.err.size() - message.size())), ToHex(message));
  }
}

}  // namespace
