// The driver's low-latency flag, asked for at open and put back at close. A pty
// has no such request; a fake driver preloaded into the tool stands in for a
// USB-serial one and writes down every request it gets.
#include <signal.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "e2e.h"

namespace {

using namespace e2e;

struct FakeDriver {
  TempDir dir;
  std::string log = dir.path() + "/requests";

  std::vector<std::pair<std::string, std::string>> Env(const std::string& flags, bool refuse) const {
    std::string asan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
    std::vector<std::pair<std::string, std::string>> env = {
        {"LD_PRELOAD", FAKE_SERIAL_DRIVER},
        {"FAKE_SERIAL_LOG", log},
        {"FAKE_SERIAL_FLAGS", flags},
        // The preloaded library comes before the sanitizer's runtime.
        {"ASAN_OPTIONS", asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0"}};
    if (refuse) env.emplace_back("FAKE_SERIAL_REFUSE", "1");
    return env;
  }
  std::string Requests() const { return ReadFile(log).value_or("(no request)"); }
};

// MuQuit up to its prompt, on the fake driver.
void StartToPrompt(ToolRun& run, const FakeDriver& driver, const std::string& flags, bool refuse) {
  ASSERT_TRUE(run.Start("MuQuit", {}, driver.Env(flags, refuse)));
  ASSERT_TRUE(run.child->WaitForStderr(kPrompt, 5000)) << run.child->Err();
}

TEST(LowLatency, AskedAtOpenAndPutBackAtCloseWithNothingPrintedWhateverTheDriverSays) {
  // ASYNC_LOW_LATENCY is 0x2000; 0x0040 stands for the driver's other flags.
  struct Case {
    const char* what;
    const char* flags;
    bool refuse;
    const char* requests;
  } cases[] = {
      {"offered", "0040", false, "get 0040\nset 2040\nset 0040\n"},
      {"on already: left alone", "2040", false, "get 2040\n"},
      {"refused: nothing to put back", "0040", true, "get 0040\nset 2040 refused\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDriver driver;
    ToolRun run;
    StartToPrompt(run, driver, c.flags, c.refuse);
    run.child->WriteStdin("k");
    ServeOpening(run.peer, kCleBlock);
    RunResult r = run.child->Wait();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, Banner(kMuQuit) + SpeedLine("19,200") + kPrompt + "\n");
    EXPECT_EQ(driver.Requests(), c.requests);
  }
}

TEST(LowLatency, PutBackWhenASignalEndsTheRun) {
  FakeDriver driver;
  ToolRun run;
  StartToPrompt(run, driver, "0040", false);
  ASSERT_TRUE(run.child->SendSignal(SIGTERM));
  RunResult r = run.child->Wait();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(driver.Requests(), "get 0040\nset 2040\nset 0040\n");
}

}  // namespace
