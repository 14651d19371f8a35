// zaurus-sim: a ZAURUS in PC-link mode on a pseudo-terminal.
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "pty_peer.h"
#include "storage.h"
#include "zaurus.h"

namespace {

zsim::PtyPeer* g_peer = nullptr;

void OnSignal(int) {
  if (g_peer != nullptr) g_peer->Stop();
}

void Usage(FILE* out) {
  (void)std::fprintf(out,
                     "Usage: zaurus-sim [options]\n"
                     "Simulates a ZAURUS in PC-link mode on a pseudo-terminal. Prints the slave\n"
                     "path on one line, then serves PC programs one after another until one sends\n"
                     "CLE (exit 0), a hang-up fault drops the line (exit 0), or the time limit\n"
                     "passes or a signal comes (exit 1).\n"
                     "  --dir DIR           folder that holds drive S1:, made if missing (default: a\n"
                     "                      new empty temporary folder, named on standard error)\n"
                     "  --link PATH         make PATH a symlink to the slave while running\n"
                     "  --time-limit SECS   give up after SECS seconds (default: no limit)\n"
                     "  --trace FILE        write a hex trace of both directions to FILE\n"
                     "  --block-size N      payload bytes per reply block, 1..%d (default %d)\n"
                     "  --bps N             pace each direction of the line to N bits per second,\n"
                     "                      ten bits a byte (default 0: as fast as the pty goes)\n"
                     "  --burst-ms N        hand our bytes to the pty only every N ms, as a\n"
                     "                      USB-serial adapter's latency timer does (default 0)\n"
                     "  --fault FAULT       inject a fault; may be repeated\n"
                     "  --help              show this text\n"
                     "  --version           show the version\n"
                     "Refusal code: %s. The reply's closing byte is 0x%02X.\n\n%s",
                     zsim::kMaxBlockSize, zsim::kDefaultBlockSize, zsim::kRefusal, zsim::kClosingByte,
                     zsim::FaultHelp());
}

bool ToInt(const char* text, int low, int high, int* out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return false;
  *out = static_cast<int>(v);
  return true;
}

// The exit code of a run that only prints: 1 where the text did not all reach
// standard output (a full disk), as for the tools.
int OutputWritten() { return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1; }

void Say(const std::string& message) { (void)std::fprintf(stderr, "zaurus-sim: %s\n", message.c_str()); }

int Fail(const std::string& message) {
  Say(message);
  return 2;
}

bool NeedsValue(const std::string& arg) {
  return arg == "--dir" || arg == "--link" || arg == "--time-limit" || arg == "--trace" ||
         arg == "--block-size" || arg == "--fault" || arg == "--bps" || arg == "--burst-ms";
}

// The folder behind S1:: the one asked for, made if it is missing, or a new
// empty one among the temporary files. Empty on failure, with the reason said.
std::string PrepareFolder(const std::string& asked, bool* made_temp) {
  *made_temp = asked.empty();
  if (asked.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zaurus-sim.XXXXXX";
    if (mkdtemp(&path[0]) == nullptr) {
      Say("cannot make a temporary folder " + path + ": " + std::strerror(errno));
      return "";
    }
    Say("drive S1: is the new empty folder " + path + " (removed at exit if it is still empty)");
    return path;
  }
  std::error_code error;
  if (std::filesystem::create_directories(asked, error)) Say("made the folder " + asked + " for drive S1:");
  struct stat st;
  if (stat(asked.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Say("--dir " + asked + ": " + (error ? error.message() : "not a folder"));
    return "";
  }
  return asked;
}

// The target of the symlink at `path`; false when there is none.
bool ReadLink(const std::string& path, std::string* target) {
  char buf[PATH_MAX];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf);
  if (n < 0 || n >= static_cast<ssize_t>(sizeof buf)) return false;
  target->assign(buf, static_cast<size_t>(n));
  return true;
}

// A pty slave path whose pty is gone: nobody holds its master any more, so
// the system has taken the slave away.
bool IsGonePty(const std::string& target) {
  const std::string prefix = "/dev/pts/";
  if (target.compare(0, prefix.size(), prefix) != 0 || target.size() == prefix.size() ||
      target.find_first_not_of("0123456789", prefix.size()) != std::string::npos) {
    return false;
  }
  struct stat st;
  return lstat(target.c_str(), &st) != 0 && errno == ENOENT;
}

// PATH becomes a symlink to the slave. Only a link left by a simulator that
// is gone is replaced: anything else at PATH is someone's and stays. A link
// to our own slave is such a leftover too: the system hands out the lowest
// free pty number, so a killed simulator's number is often the one we were
// just given, and nobody but us can hold the pty we opened.
bool MakeLink(const std::string& link, const std::string& slave) {
  std::string target;
  if (ReadLink(link, &target)) {
    if (target != slave && !IsGonePty(target)) {
      Say("--link " + link + ": in use (it points to " + target + ")");
      return false;
    }
    unlink(link.c_str());
  }
  if (symlink(slave.c_str(), link.c_str()) != 0) {
    Say("--link " + link + ": " + (errno == EEXIST ? "in use" : std::strerror(errno)));
    return false;
  }
  return true;
}

// Removes the link only while it is still ours.
void RemoveLink(const std::string& link, const std::string& slave) {
  std::string target;
  if (ReadLink(link, &target) && target == slave) unlink(link.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, link, trace;
  int time_limit = 0;
  int bps = 0;
  int burst_ms = 0;
  zsim::Config config;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help") {
      Usage(stdout);
      return OutputWritten();
    }
    if (arg == "--version") {
      (void)std::printf("zaurus-sim (zaurus-link) %s\n", ZL_VERSION);
      (void)std::printf("Not published under a licence yet: all rights reserved.\n");
      return OutputWritten();
    }
    if (!NeedsValue(arg)) {
      return Fail((arg.compare(0, 1, "-") == 0 ? "unknown option '" : "unexpected argument '") + arg +
                  "'; try zaurus-sim --help");
    }
    if (i + 1 >= argc) return Fail(arg + " needs a value");
    const char* value = argv[++i];
    if (arg == "--dir") {
      dir = value;
      if (dir.empty()) return Fail("--dir needs a folder");
    } else if (arg == "--link") {
      link = value;
    } else if (arg == "--trace") {
      trace = value;
    } else if (arg == "--time-limit") {
      if (!ToInt(value, 1, 1000000, &time_limit)) return Fail("bad --time-limit: " + std::string(value));
    } else if (arg == "--block-size") {
      if (!ToInt(value, 1, zsim::kMaxBlockSize, &config.block_size)) {
        return Fail("bad --block-size: " + std::string(value));
      }
    } else if (arg == "--bps") {
      if (!ToInt(value, 0, 10000000, &bps)) return Fail("bad --bps: " + std::string(value));
    } else if (arg == "--burst-ms") {
      if (!ToInt(value, 0, 1000, &burst_ms)) return Fail("bad --burst-ms: " + std::string(value));
    } else {
      zsim::Fault fault;
      std::string error;
      if (!zsim::ParseFault(value, &fault, &error))
        return Fail("bad --fault " + std::string(value) + ": " + error);
      config.faults.push_back(fault);
    }
  }

  zsim::PtyPeer peer;
  if (!peer.Open()) return Fail(peer.Error());
  // From here on a signal ends serving, and what was made is removed again: a
  // signal that comes before serving begins ends it at once.
  g_peer = &peer;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    if (sigaction(sig, &sa, nullptr) != 0) return Fail(std::string("sigaction: ") + std::strerror(errno));
  }
  if (!trace.empty() && !peer.SetTraceFile(trace)) return Fail(peer.Error());
  peer.SetNotesToStderr(true);
  peer.SetBitRate(bps);
  peer.SetAdapterBurst(burst_ms);
  bool temp_folder = false;
  dir = PrepareFolder(dir, &temp_folder);
  if (dir.empty()) return 2;
  if (!link.empty() && !MakeLink(link, peer.SlavePath())) {
    if (temp_folder) rmdir(dir.c_str());
    return 2;
  }

  (void)std::printf("%s\n", peer.SlavePath().c_str());
  (void)std::fflush(stdout);

  zsim::PeerEnd end;
  {
    zsim::FolderStorage storage(dir);
    end = peer.Serve(config, storage, time_limit > 0 ? time_limit * 1000 : zsim::kNoTimeLimit);
  }
  g_peer = nullptr;
  if (!link.empty()) RemoveLink(link, peer.SlavePath());
  if (temp_folder && rmdir(dir.c_str()) != 0) Say("the files of drive S1: stay in " + dir);
  if (end == zsim::PeerEnd::kFailed) Say(peer.Error());
  if (end != zsim::PeerEnd::kLinkEnded) Say(zsim::PeerEndName(end));
  return end == zsim::PeerEnd::kLinkEnded || end == zsim::PeerEnd::kHungUp ? 0 : 1;
}
