#include "invariant.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

namespace e2e {
namespace {

std::optional<termios> SlaveSettings(const std::string& path) {
  termios t{};
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  bool ok = tcgetattr(fd, &t) == 0;
  close(fd);
  if (!ok) return std::nullopt;
  return t;
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

size_t Differing(const std::optional<Bytes>& got, const Bytes& want) {
  if (got == want) return 0;
  return want.size() > 0 ? want.size() : 1;
}

}  // namespace

bool Workbench::Prepare(const Bytes& handheld, const Bytes& old, const Bytes& send) {
  handheldFile = handheld;
  pcOld = old;
  pcSend = send;
  pcEntries = {"BAD.DAT", "MEMO.TXT", "SEND.DAT"};
  return WriteFile(zaurus.File("MEMO.TXT"), handheld) && WriteFile(pc.File("MEMO.TXT"), old) &&
         WriteFile(pc.File("SEND.DAT"), send) &&
         symlink("/proc/self/mem", pc.File("BAD.DAT").c_str()) == 0;  // reads fail with EIO
}

Outcome RunAndJudge(Workbench& bench, const FaultRun& run) {
  Outcome o;
  auto check = [&o](bool ok, const std::string& what) {
    if (!ok) o.problems.push_back(what);
  };
  Simulator sim;
  std::vector<std::string> simArgs = run.simArgs;
  if (run.bitsPerSecond > 0) simArgs.insert(simArgs.end(), {"--bps", std::to_string(run.bitsPerSecond)});
  if (!sim.Start(bench.zaurus.path(), simArgs)) {
    o.problems.push_back("zaurus-sim did not start");
    return o;
  }
  std::optional<termios> before = SlaveSettings(sim.slavePath);
  std::vector<std::string> argv = {ToolPath(run.tool), "-p" + sim.slavePath, "-y"};
  argv.insert(argv.end(), run.args.begin(), run.args.end());
  testsupport::ChildProcess child(argv);
  child.SetWorkDir(bench.pc.path());
  child.SetEnv("LC_ALL", "C");
  child.SetEnv("MU_TIMEOUT_MS", run.timeoutMs);
  child.SetStdin(run.stdinMode);
  // A keyboard is watched only where the output goes to the same terminal.
  if (run.stdinMode == testsupport::StdinMode::kTerminal) {
    child.SetOutputToTerminal(true);
    child.SetErrorToPipe(true);
  }
  if (run.fileSizeLimit != 0) child.SetFileSizeLimit(run.fileSizeLimit);
  if (run.bitsPerSecond > 0) {
    const char* asan = getenv("ASAN_OPTIONS");
    child.SetEnv("LD_PRELOAD", PACED_UART);
    child.SetEnv("PACED_UART_BPS", std::to_string(run.bitsPerSecond));
    // The preloaded library comes before the sanitizer's runtime.
    child.SetEnv("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") +
                                     (asan != nullptr && *asan ? ":" : "") + "verify_asan_link_order=0");
  }
  if (!child.Start()) {
    o.problems.push_back("the tool did not start");
    return o;
  }
  if (run.during) run.during(child);
  o.result = child.Wait(run.boundMs);
  const RunResult& r = o.result;

  check(!r.timed_out, "did not end in bounded time");
  check(r.exit_code == 0 || r.exit_code == 1, "exit code " + std::to_string(r.exit_code));
  bool linkEnded = run.tool == "MuQuit";
  bool savesListing = false;  // MuList -fMEMO.TXT: the listing takes the PC's MEMO.TXT's place
  for (const std::string& a : run.args) {
    linkEnded = linkEnded || a == "-e";
    savesListing = savesListing || (run.tool == "MuList" && a == "-fMEMO.TXT");
  }
  check(!(run.nameRefused && r.exit_code == 0), "exit 0, but the handheld refused a name");
  if (r.exit_code == 0) {
    // The copy is exact.
    if (run.tool == "MuPut") {
      size_t wrong = Differing(ReadFile(bench.zaurus.File("SEND.DAT")), bench.pcSend);
      check(wrong == 0, "exit 0, but the file on the handheld differs");
      o.bytesLost += wrong;
    }
    if (run.tool == "MuGet") {
      size_t wrong = Differing(ReadFile(bench.pc.File("MEMO.TXT")), bench.handheldFile);
      check(wrong == 0, "exit 0, but the fetched file differs");
      o.bytesLost += wrong;
    }
    if (savesListing) {
      size_t wrong = Differing(ReadFile(bench.pc.File("MEMO.TXT")), r.out);
      check(wrong == 0, "exit 0, but the saved listing differs from the one printed");
      o.bytesLost += wrong;
    }
  } else {
    Bytes quiet = Banner(ToolNameSjis(run.tool)) + SpeedLine("19,200");
    check(r.err.size() > quiet.size() + 2 && r.err.compare(0, quiet.size(), quiet) == 0 &&
              r.err.back() == '\n',
          "exit 1 without a message on standard error: " + testsupport::ToHex(r.err));
  }
  // Nothing harmed on the PC. MuGet replaces MEMO.TXT only by a whole, exact copy:
  // after exit 0 it must have, and after exit 1 it may have, when the run failed
  // later (in the LinkEnd exchange of -e). MuList's saved listing replaces it after
  // exit 0 alone. Any other content is harm.
  std::optional<Bytes> memo = ReadFile(bench.pc.File("MEMO.TXT"));
  bool replaced = r.exit_code == 0 && (run.tool == "MuGet" || savesListing);
  bool exactCopy = run.tool == "MuGet" && memo == bench.handheldFile;
  if (!replaced && !exactCopy) o.bytesLost += Differing(memo, bench.pcOld);
  o.bytesLost += Differing(ReadFile(bench.pc.File("SEND.DAT")), bench.pcSend);
  check(replaced || exactCopy || memo == bench.pcOld, "the PC's MEMO.TXT changed");
  check(ReadFile(bench.pc.File("SEND.DAT")) == bench.pcSend, "the PC's SEND.DAT changed");
  std::vector<std::string> entries = DirectoryEntries(bench.pc.path());
  check(entries == bench.pcEntries, "files left behind: " + std::to_string(entries.size()));
  // Once the simulator has let its line go ("CLE", a hang-up) the pty's number may
  // already belong to another line: only a line still held can be checked.
  bool lineGone = linkEnded || !before.has_value();
  for (const std::string& a : run.simArgs) lineGone = lineGone || a.rfind("hangup", 0) == 0;
  if (!lineGone) {
    std::optional<termios> after = SlaveSettings(sim.slavePath);
    check(after && SameSettings(*before, *after), "port settings not put back");
  }
  return o;
}

}  // namespace e2e
