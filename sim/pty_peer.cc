#include "pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "line_pace.h"

namespace zsim {
namespace {

constexpr int kQuietMs = 1000;           // a PC block stalled this long is given up
constexpr int kLingerMs = 5000;          // after CLE, how long the PC may keep the line
constexpr size_t kInputQueueMax = 4096;  // PC bytes read ahead of the line's pace

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int PollMs(long long ms) { return static_cast<int>(std::clamp(ms, 0LL, 1LL << 30)); }

long long NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

timespec Timespec(long long ns) {
  ns = std::clamp(ns, 0LL, (1LL << 30) * 1000000LL);
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

int Baud(speed_t s) {
  static const struct {
    speed_t code;
    int baud;
  } kRates[] = {{B50, 50},       {B75, 75},         {B110, 110},      {B134, 134},     {B150, 150},
                {B200, 200},     {B300, 300},       {B600, 600},      {B1200, 1200},   {B1800, 1800},
                {B2400, 2400},   {B4800, 4800},     {B9600, 9600},    {B19200, 19200}, {B38400, 38400},
                {B57600, 57600}, {B115200, 115200}, {B230400, 230400}};
  for (const auto& r : kRates) {
    if (r.code == s) return r.baud;
  }
  return 0;
}

void Decode(const termios& t, LineSettings* out) {
  out->tio = t;
  out->baud = Baud(cfgetospeed(&t));
  switch (t.c_cflag & CSIZE) {
    case CS5: out->data_bits = 5; break;
    case CS6: out->data_bits = 6; break;
    case CS7: out->data_bits = 7; break;
    default: out->data_bits = 8; break;
  }
  out->parity = (t.c_cflag & PARENB) ? ((t.c_cflag & PARODD) ? 'O' : 'E') : 'N';
  out->stop_bits = (t.c_cflag & CSTOPB) ? 2 : 1;
  out->raw = !(t.c_iflag & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON)) &&
             !(t.c_oflag & OPOST) && !(t.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN));
}

}  // namespace

const char* PeerEndName(PeerEnd end) {
  switch (end) {
    case PeerEnd::kRunning: return "running";
    case PeerEnd::kLinkEnded: return "link ended";
    case PeerEnd::kHungUp: return "hung up";
    case PeerEnd::kTimeLimit: return "time limit";
    case PeerEnd::kStopped: return "stopped";
    case PeerEnd::kFailed: return "failed";
  }
  return "?";
}

PtyPeer::~PtyPeer() {
  Stop();
  if (thread_.joinable()) thread_.join();
  CloseSlave();
  CloseFd(&master_);
  CloseFd(&wake_[0]);
  CloseFd(&wake_[1]);
  CloseFd(&opens_watch_);
  // The trace is the simulator's own record: a write to it that fails loses
  // lines of it, never a byte of the exchange.
  if (trace_file_ != nullptr) (void)fclose(trace_file_);
}

bool PtyPeer::Open() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  char name[256];
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      ptsname_r(master_, name, sizeof name) != 0) {
    error_ = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  // Child processes (the PC programs in tests) must not inherit our ends.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  slave_path_ = name;
  slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0 || pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    error_ = std::string("cannot open ") + name + ": " + std::strerror(errno);
    return false;
  }
  WatchOpens();
  termios t;
  if (tcgetattr(slave_, &t) != 0) {
    error_ = std::string("tcgetattr: ") + std::strerror(errno);
    return false;
  }
  // Raw from the start, so nothing is echoed back to us before a PC program
  // sets the line; the odd speed and stop bits show whether it set its own.
  cfmakeraw(&t);
  t.c_cflag |= CSTOPB | CREAD | CLOCAL;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, B110);
  cfsetospeed(&t, B110);
  return SetSlaveSettings(t);
}

bool PtyPeer::SetTraceFile(const std::string& path) {
  trace_file_ = fopen(path.c_str(), "w");
  if (trace_file_ == nullptr) error_ = "cannot write " + path + ": " + std::strerror(errno);
  return trace_file_ != nullptr;
}

bool PtyPeer::SetSlaveSettings(const termios& tio) {
  if (slave_ < 0 || tcsetattr(slave_, TCSANOW, &tio) != 0) {
    error_ = std::string("tcsetattr: ") + std::strerror(errno);
    return false;
  }
  return true;
}

void PtyPeer::Start(const Config& config, Storage& storage, int time_limit_ms) {
  if (thread_.joinable()) thread_.join();  // an earlier Start; one server at a time
  {
    std::lock_guard<std::mutex> lock(mu_);
    done_ = false;
    end_ = PeerEnd::kRunning;
  }
  thread_ = std::thread([this, config, &storage, time_limit_ms] { Serve(config, storage, time_limit_ms); });
}

bool PtyPeer::WaitDone(int timeout_ms) {
  std::unique_lock<std::mutex> lock(mu_);
  return done_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return done_; });
}

void PtyPeer::Stop() {
  if (wake_[1] >= 0) {
    ssize_t ignored = write(wake_[1], "x", 1);
    (void)ignored;
  }
}

PeerEnd PtyPeer::End() const {
  std::lock_guard<std::mutex> lock(mu_);
  return end_;
}

std::string PtyPeer::Trace() const {
  std::lock_guard<std::mutex> lock(mu_);
  return trace_direction_ != 0 ? trace_ + "\n" : trace_;
}

std::vector<std::string> PtyPeer::Notes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return notes_;
}

bool PtyPeer::WaitForNote(const std::string& text, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  return note_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this, &text] {
    for (const std::string& note : notes_) {
      if (note.find(text) != std::string::npos) return true;
    }
    return false;
  });
}

bool PtyPeer::GetLineSettings(LineSettings* out) const {
  std::lock_guard<std::mutex> lock(mu_);
  termios t;
  if (slave_ >= 0) {
    if (tcgetattr(slave_, &t) != 0) return false;
  } else if (have_snapshot_) {
    t = snapshot_;
  } else {
    return false;
  }
  Decode(t, out);
  return true;
}

void PtyPeer::TraceBytes(char direction, const std::string& bytes) {
  std::string text;
  std::lock_guard<std::mutex> lock(mu_);
  if (trace_direction_ != direction) {
    if (trace_direction_ != 0) text += "\n";
    text += direction == '>' ? "PC>" : "ZA<";
    trace_direction_ = direction;
  }
  for (char c : bytes) {
    char buf[4];
    (void)std::snprintf(buf, sizeof buf, " %02X", static_cast<unsigned char>(c));
    text += buf;
  }
  if (keep_trace_) trace_ += text;
  if (trace_file_ != nullptr) {
    (void)fputs(text.c_str(), trace_file_);
    (void)fflush(trace_file_);
  }
}

void PtyPeer::TraceNote(const std::string& note) {
  std::lock_guard<std::mutex> lock(mu_);
  std::string text = (trace_direction_ != 0 ? "\n-- " : "-- ") + note + "\n";
  trace_direction_ = 0;
  if (keep_trace_) {
    trace_ += text;
    notes_.push_back(note);
    note_cv_.notify_all();
  }
  if (trace_file_ != nullptr) {
    (void)fputs(text.c_str(), trace_file_);
    (void)fflush(trace_file_);
  }
  if (notes_to_stderr_) (void)std::fprintf(stderr, "zaurus-sim: %s\n", note.c_str());
}

bool PtyPeer::WriteSome(std::string* pending) {
  ssize_t n = write(master_, pending->data(), pending->size());
  if (n > 0) {
    TraceBytes('<', pending->substr(0, static_cast<size_t>(n)));
    pending->erase(0, static_cast<size_t>(n));
    return true;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  error_ = std::string("pty write failed: ") + std::strerror(errno);
  return false;
}

// Every open and close of the slave by others, from here on: ours came
// before the watch, so the count is of PC programs alone. Where the system
// cannot watch, only the engine's own rules notice a PC program that broke off.
void PtyPeer::WatchOpens() {
  opens_watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (opens_watch_ >= 0 &&
      inotify_add_watch(opens_watch_, slave_path_.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    CloseFd(&opens_watch_);
  }
}

// True when, since it was last asked, the line was let go: the last PC
// program that had it open closed it. A program that opens the line while
// another holds it (one refused because the port is in use) and closes it
// again leaves the holder's exchange running. The count never goes below none:
// a close whose open came before the watch lets the line go. The kernel merges
// an event into an identical one still unread, so two programs opening the line
// within one turn of the loop count once, and the later close of one of them
// lets the line go early.
bool PtyPeer::TakeLetGo() {
  bool let_go = false;
  alignas(inotify_event) char buf[4096];
  for (;;) {
    ssize_t n = read(opens_watch_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return let_go;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buf + at);
      if (event->mask & IN_OPEN) ++pc_opens_;
      if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
        pc_opens_ = std::max(0, pc_opens_ - 1);
        if (pc_opens_ == 0) let_go = true;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

void PtyPeer::CloseSlave() {
  std::lock_guard<std::mutex> lock(mu_);
  if (slave_ < 0) return;
  if (tcgetattr(slave_, &snapshot_) == 0) have_snapshot_ = true;
  CloseFd(&slave_);
}

void PtyPeer::Linger(long long deadline_ms) {
  long long until = std::min(deadline_ms, NowMs() + kLingerMs);
  pollfd wake = {wake_[0], POLLIN, 0};
  // Our closing byte waits in the slave's input queue until the PC reads it.
  for (;;) {
    int queued = 0;
    if (ioctl(slave_, FIONREAD, &queued) != 0 || queued == 0) break;
    long long left = until - NowMs();
    if (left <= 0 || poll(&wake, 1, PollMs(std::min(left, 10LL))) > 0) break;
  }
  // With our own slave descriptor gone, the master reports POLLHUP as soon
  // as the PC program has closed the line too.
  CloseSlave();
  for (;;) {
    long long left = until - NowMs();
    if (left <= 0) return;
    pollfd fds[2] = {{master_, 0, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, PollMs(left)) < 0 && errno != EINTR) return;
    if ((fds[0].revents & (POLLHUP | POLLERR)) || fds[1].revents) return;
  }
}

PeerEnd PtyPeer::Serve(const Config& config, Storage& storage, int time_limit_ms) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    done_ = false;
    end_ = PeerEnd::kRunning;
  }
  PeerEnd end = PeerEnd::kRunning;
  if (master_ < 0 || slave_ < 0) {
    error_ = "the pseudo-terminal is not open";
    end = PeerEnd::kFailed;
  }
  Zaurus engine(config, storage);
  // Each direction of the line on its own: the PC's bytes reach the engine, and
  // ours reach the pty, only as fast as the bit rate lets them cross.
  LinePace from_pc(bits_per_second_), to_pc(bits_per_second_);
  to_pc.SetBurst(adapter_burst_ms_ * 1000000LL);
  // The default slack of 50 us would blur a byte time of some hundred.
  if (from_pc.Paced() || adapter_burst_ms_ > 0) prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
  // Without a time limit, a deadline far enough off never to come.
  long long deadline = NowMs() + (time_limit_ms > 0 ? time_limit_ms : (1LL << 40));
  // A new engine has nothing to drop: only the count matters of what came before.
  int watch = end == PeerEnd::kRunning ? opens_watch_ : -1;
  if (watch >= 0) TakeLetGo();
  long long last_input = NowMs();
  long long last_tick = NowMs();  // of a trickle fault
  std::string pending;            // our bytes that have crossed but the pty has not taken yet
  auto take_notes = [&] {
    for (const std::string& note : engine.TakeNotes()) TraceNote(note);
  };
  // After the engine dropped an exchange, whatever of ours the PC program of
  // that exchange left unread is stale.
  auto drop_stale_output = [&] {
    if (!engine.TakeResync()) return;
    pending.clear();
    to_pc.Clear();
    // It fails only on a descriptor that is not open, and ours is while serving.
    (void)tcflush(slave_, TCIFLUSH);
  };
  while (end == PeerEnd::kRunning) {
    bool sent_all = pending.empty() && to_pc.Empty();
    if (sent_all && engine.LinkEnded()) {
      Linger(deadline);
      end = PeerEnd::kLinkEnded;
      break;
    }
    if (sent_all && engine.HangupRequested()) {
      CloseSlave();
      CloseFd(&master_);
      end = PeerEnd::kHungUp;
      break;
    }
    long long now = NowMs();
    if (now >= deadline) {
      end = PeerEnd::kTimeLimit;
      break;
    }
    long long wait_ns = (deadline - now) * 1000000;
    if (engine.MidBlock()) wait_ns = std::min(wait_ns, (last_input + kQuietMs - now) * 1000000);
    if (engine.Trickling()) wait_ns = std::min(wait_ns, (last_tick + kTrickleMs - now) * 1000000);
    long long now_ns = NowNs();
    if (!from_pc.Empty()) wait_ns = std::min(wait_ns, from_pc.NextDueNs() - now_ns);
    if (!to_pc.Empty()) wait_ns = std::min(wait_ns, to_pc.NextDueNs() - now_ns);
    // Past this the PC's bytes stay in the pty, as they would in its own port.
    size_t room = kInputQueueMax - std::min(kInputQueueMax, from_pc.Queued());
    short events = static_cast<short>((room > 0 ? POLLIN : 0) | (pending.empty() ? 0 : POLLOUT));
    pollfd fds[3] = {{master_, events, 0}, {wake_[0], POLLIN, 0}, {watch, POLLIN, 0}};
    timespec ts = Timespec(wait_ns);
    if (ppoll(fds, watch >= 0 ? 3 : 2, &ts, nullptr) < 0) {
      if (errno == EINTR) continue;
      error_ = std::string("poll: ") + std::strerror(errno);
      end = PeerEnd::kFailed;
      break;
    }
    if (fds[1].revents != 0) {
      end = PeerEnd::kStopped;
      break;
    }
    // A letting go is taken before the bytes that came with it: those may
    // be the next program's already, while a program that closes in the
    // middle of its message has no exchange left to finish. They may as well
    // be the old program's last ones; the engine passes over those.
    if (watch >= 0 && (fds[2].revents & POLLIN) && TakeLetGo()) {
      engine.LineDropped();
      drop_stale_output();
      take_notes();
    }
    if (fds[0].revents & POLLIN) {
      char buf[kInputQueueMax];
      ssize_t got = read(master_, buf, room);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (got <= 0) {
        error_ = std::string("pty read failed: ") + (got < 0 ? std::strerror(errno) : "end of file");
        end = PeerEnd::kFailed;
        break;
      }
      from_pc.Push(std::string(buf, static_cast<size_t>(got)), NowNs());
    } else if (fds[0].revents & (POLLHUP | POLLERR)) {
      error_ = "the pseudo-terminal hung up";
      end = PeerEnd::kFailed;
      break;
    }
    bool fed = false;
    for (long long until = NowNs(); !from_pc.Empty() && from_pc.NextDueNs() <= until;) {
      // The handheld answers the moment a byte has crossed: the simulator's own
      // lateness in waking up does not count against the line.
      long long crossed_at = from_pc.NextDueNs();
      std::string crossed = from_pc.TakeDue(crossed_at);
      TraceBytes('>', crossed);
      for (char c : crossed) {
        engine.Feed(static_cast<uint8_t>(c));
        drop_stale_output();
        to_pc.Push(engine.TakeOutput(), crossed_at);
      }
      fed = true;
    }
    if (fed) {
      last_input = NowMs();
      take_notes();
    }
    pending += to_pc.TakeDue(NowNs());
    if (!pending.empty() && !WriteSome(&pending)) {
      end = PeerEnd::kFailed;
      break;
    }
    if (engine.Trickling() && NowMs() - last_tick >= kTrickleMs) {
      last_tick = NowMs();
      engine.Tick();
      to_pc.Push(engine.TakeOutput(), NowNs());
    }
    if (engine.MidBlock() && NowMs() - last_input >= kQuietMs) {
      engine.LineQuiet();
      take_notes();
    }
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    end_ = end;
    done_ = true;
  }
  done_cv_.notify_all();
  return end;
}

}  // namespace zsim
