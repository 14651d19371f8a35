// zaurus-sim: a ZAURUS in PC-link mode on a pseudo-terminal.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pty_peer.h"
#include "storage.h"
#include "zaurus.h"

namespace {

zsim::PtyPeer* g_peer = nullptr;

void OnSignal(int) {
  if (g_peer != nullptr) g_peer->Stop();
}

void Usage(FILE* out) {
  std::fprintf(out,
               "Usage: zaurus-sim [options]\n"
               "Simulates a ZAURUS in PC-link mode on a pseudo-terminal. Prints the slave\n"
               "path on one line, then serves PC programs one after another until one sends\n"
               "CLE (exit 0), a hang-up fault drops the line (exit 0) or the time limit\n"
               "passes (exit 1).\n"
               "  --dir DIR           folder that holds drive S1: (default: current directory)\n"
               "  --link PATH         make PATH a symlink to the slave while running\n"
               "  --time-limit SECS   give up after SECS seconds (default 600)\n"
               "  --trace FILE        write a hex trace of both directions to FILE\n"
               "  --block-size N      payload bytes per reply block, 1..%d (default %d)\n"
               "  --bps N             pace each direction of the line to N bits per second,\n"
               "                      ten bits a byte (default 0: as fast as the pty goes)\n"
               "  --burst-ms N        hand our bytes to the pty only every N ms, as a\n"
               "                      USB-serial adapter's latency timer does (default 0)\n"
               "  --fault FAULT       inject a fault; may be repeated\n"
               "  --help              show this text\n"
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

int Fail(const std::string& message) {
  std::fprintf(stderr, "zaurus-sim: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = ".", link, trace;
  int time_limit = 600;
  int bps = 0;
  int burst_ms = 0;
  zsim::Config config;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help") {
      Usage(stdout);
      return 0;
    }
    if (i + 1 >= argc) {
      if (arg == "--dir" || arg == "--link" || arg == "--time-limit" || arg == "--trace" ||
          arg == "--block-size" || arg == "--fault" || arg == "--bps" ||
          arg == "--burst-ms") {
        return Fail(arg + " needs a value");
      }
      Usage(stderr);
      return 2;
    }
    const char* value = argv[++i];
    if (arg == "--dir") {
      dir = value;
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
    } else if (arg == "--fault") {
      zsim::Fault fault;
      std::string error;
      if (!zsim::ParseFault(value, &fault, &error)) return Fail("bad --fault " + std::string(value) + ": " + error);
      config.faults.push_back(fault);
    } else {
      Usage(stderr);
      return 2;
    }
  }
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Fail("no such folder: " + dir);

  zsim::FolderStorage storage(dir);
  zsim::PtyPeer peer;
  if (!peer.Open()) return Fail(peer.Error());
  if (!trace.empty() && !peer.SetTraceFile(trace)) return Fail(peer.Error());
  peer.SetNotesToStderr(true);
  peer.SetBitRate(bps);
  peer.SetAdapterBurst(burst_ms);
  if (!link.empty()) {
    struct stat lst;
    if (lstat(link.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) unlink(link.c_str());  // stale from a killed run
    if (symlink(peer.SlavePath().c_str(), link.c_str()) != 0) {
      return Fail("cannot make symlink " + link + ": " + std::strerror(errno));
    }
  }

  g_peer = &peer;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  std::printf("%s\n", peer.SlavePath().c_str());
  std::fflush(stdout);

  zsim::PeerEnd end = peer.Serve(config, storage, time_limit * 1000);
  g_peer = nullptr;
  if (!link.empty()) unlink(link.c_str());
  if (end == zsim::PeerEnd::kFailed) std::fprintf(stderr, "zaurus-sim: %s\n", peer.Error().c_str());
  if (end != zsim::PeerEnd::kLinkEnded) std::fprintf(stderr, "zaurus-sim: %s\n", zsim::PeerEndName(end));
  return end == zsim::PeerEnd::kLinkEnded || end == zsim::PeerEnd::kHungUp ? 0 : 1;
}
