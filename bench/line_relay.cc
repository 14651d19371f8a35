// line-relay: two pseudo-terminal pairs joined by a model serial line, so that two
// programs that each expect a serial port (sx and rx, sz and rz) can talk through
// it at a bit rate, each direction paced on its own as zaurus-sim paces its side.
// With --burst-ms, end A sits behind a model USB-serial adapter: what crosses
// towards it is handed over only when the adapter's latency timer fires.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "line_pace.h"

namespace {

constexpr size_t kReadAheadMax = 4096;  // past this a writer's bytes wait in its pty

int wakeWrite = -1;

void OnSignal(int) {
  ssize_t ignored = write(wakeWrite, "x", 1);
  (void)ignored;
}

long long NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

speed_t SpeedFor(long bps) {
  switch (bps) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B19200;
  }
}

// One end of the model line: a pty pair of which we keep the slave open too, so
// that the line stays up while programs open and close it.
struct End {
  int master = -1;
  int slave = -1;
  std::string path;
  std::string pending;  // bytes that have crossed but this pty has not taken yet
};

bool OpenEnd(End* end, long bps) {
  end->master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  char name[256];
  if (end->master < 0 || grantpt(end->master) != 0 || unlockpt(end->master) != 0 ||
      ptsname_r(end->master, name, sizeof name) != 0) {
    return false;
  }
  end->path = name;
  end->slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t;
  if (end->slave < 0 || tcgetattr(end->slave, &t) != 0) return false;
  // Raw, as a serial port a transfer program would set up itself; the speed only
  // tells such a program what the line is.
  cfmakeraw(&t);
  t.c_cflag |= CREAD | CLOCAL;
  cfsetispeed(&t, SpeedFor(bps));
  cfsetospeed(&t, SpeedFor(bps));
  return tcsetattr(end->slave, TCSANOW, &t) == 0;
}

// Reads what `from` has written onto the line towards the other end.
bool ReadInto(End* from, zsim::LinePace* line) {
  char buf[kReadAheadMax];
  size_t room = kReadAheadMax - std::min(kReadAheadMax, line->Queued());
  ssize_t got = read(from->master, buf, room);
  if (got > 0) line->Push(std::string(buf, static_cast<size_t>(got)), NowNs());
  return got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR || errno == EIO));
}

bool WriteOut(End* to) {
  if (to->pending.empty()) return true;
  ssize_t n = write(to->master, to->pending.data(), to->pending.size());
  if (n > 0) to->pending.erase(0, static_cast<size_t>(n));
  return n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
}

void Usage(FILE* out) {
  std::fprintf(out,
               "Usage: line-relay [options]\n"
               "Opens two pseudo-terminals, prints the slave path of end A and then of\n"
               "end B, one a line, and carries what a program writes on one end to the\n"
               "other, until SIGTERM, SIGINT or the time limit.\n"
               "  --bps N             pace each direction to N bits per second, ten bits a\n"
               "                      byte (default 0: as fast as the ptys go)\n"
               "  --burst-ms N        hand the bytes bound for end A over only every N ms,\n"
               "                      as a USB-serial adapter's latency timer does (default 0)\n"
               "  --time-limit SECS   give up after SECS seconds (default 3600)\n"
               "  --help              show this text\n");
}

}  // namespace

int main(int argc, char** argv) {
  long bps = 0;
  long timeLimit = 3600;
  long burstMs = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help") {
      Usage(stdout);
      return 0;
    }
    char* rest = nullptr;
    if ((arg == "--bps" || arg == "--time-limit" || arg == "--burst-ms") && i + 1 < argc) {
      long v = std::strtol(argv[++i], &rest, 10);
      if (*rest != '\0' || v < 0 || (arg == "--time-limit" && v == 0)) {
        std::fprintf(stderr, "line-relay: bad %s: %s\n", arg.c_str(), argv[i]);
        return 2;
      }
      (arg == "--bps" ? bps : arg == "--burst-ms" ? burstMs : timeLimit) = v;
      continue;
    }
    Usage(stderr);
    return 2;
  }

  int wake[2];
  End a, b;
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0 || !OpenEnd(&a, bps) || !OpenEnd(&b, bps)) {
    std::fprintf(stderr, "line-relay: cannot open the pseudo-terminals: %s\n", std::strerror(errno));
    return 1;
  }
  wakeWrite = wake[1];
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // The default slack of 50 us would blur a byte time of some hundred.
  prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
  std::printf("%s\n%s\n", a.path.c_str(), b.path.c_str());
  std::fflush(stdout);

  zsim::LinePace aToB(bps), bToA(bps);
  bToA.SetBurst(burstMs * 1000000LL);
  long long deadline = NowNs() + timeLimit * 1000000000LL;
  for (;;) {
    long long now = NowNs();
    if (now >= deadline) return 1;
    long long waitNs = deadline - now;
    if (!aToB.Empty()) waitNs = std::min(waitNs, aToB.NextDueNs() - now);
    if (!bToA.Empty()) waitNs = std::min(waitNs, bToA.NextDueNs() - now);
    waitNs = std::max(waitNs, 0LL);
    auto events = [](const zsim::LinePace& out, const End& in) {
      return static_cast<short>((out.Queued() < kReadAheadMax ? POLLIN : 0) |
                                (in.pending.empty() ? 0 : POLLOUT));
    };
    pollfd fds[3] = {{a.master, events(aToB, a), 0}, {b.master, events(bToA, b), 0}, {wake[0], POLLIN, 0}};
    timespec ts = {static_cast<time_t>(waitNs / 1000000000), static_cast<long>(waitNs % 1000000000)};
    if (ppoll(fds, 3, &ts, nullptr) < 0 && errno != EINTR) return 1;
    if (fds[2].revents != 0) return 0;
    if ((fds[0].revents & POLLIN) && !ReadInto(&a, &aToB)) return 1;
    if ((fds[1].revents & POLLIN) && !ReadInto(&b, &bToA)) return 1;
    now = NowNs();
    b.pending += aToB.TakeDue(now);
    a.pending += bToA.TakeDue(now);
    if (!WriteOut(&a) || !WriteOut(&b)) return 1;
  }
}
