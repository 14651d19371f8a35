// The platform layer on any POSIX system: termios for the port and the keyboard,
// poll for every wait, flock for exclusive use, and putting things back however a
// run ends. What only some systems have (the driver's low-latency request, their
// own ending signals) is in files of their own, one per system.
#include "platform.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "ending_signals.h"
#include "port_latency.h"

namespace {

constexpr int kKeyboard = 0;  // standard input
constexpr int kScreen = 1;    // standard output
constexpr unsigned char kEscape = 0x1B;
constexpr int64_t kCloseDrainUs = 2000000;

// What has to be put back, read by the signal handlers. Each saved setting is
// complete before the flag that says it is there is set (a signal fence between the
// two), so a signal in between never puts back half-written settings.
volatile sig_atomic_t portFd = -1;  // portSaved holds the port's own settings
struct termios portSaved;
LowLatency portLatency = kLatencyNotOffered;
// The keyboard is standard input, and only while standard input and standard output
// are one terminal in whose foreground process group this process is: a pipe, a
// file, a terminal that belongs to another job, or one whose output goes elsewhere
// (`| less`, whose keys they are) is never read during a wait and never changed.
volatile sig_atomic_t keyboardStarted = 0;
volatile sig_atomic_t keyboardOurs = 0;   // standard input and output are one terminal
volatile sig_atomic_t keyboardRaw = 0;    // our settings are in force; keyboardOld is theirs
volatile sig_atomic_t keyboardEnded = 0;  // standard input has ended
struct termios keyboardOld;
// From the exit's clean-up on, nothing takes the keyboard again (a continue).
volatile sig_atomic_t ending = 0;
char discardPath[4096];
std::atomic<const char*> signalMessage{nullptr};
static_assert(ATOMIC_POINTER_LOCK_FREE == 2, "the signal handler reads the message pointer");
volatile sig_atomic_t signalLineEnd = 0;
bool cleanupInstalled = false;

speed_t SpeedConstant(long bitsPerSecond) {
  switch (bitsPerSecond) {
    case 75: return B75;
    case 150: return B150;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    default: return B9600;
  }
}

tcflag_t FramingFlags(const LineSettings& settings) {
  tcflag_t flags = settings.dataBits == 7 ? CS7 : CS8;
  if (settings.parity == 'E') flags |= PARENB;
  if (settings.parity == 'O') flags |= PARENB | PARODD;
  if (settings.stopBits == 2) flags |= CSTOPB;
  return flags;
}

// Putting settings back: a signal that interrupts it must not leave them changed.
void SetTerminalSettings(int fd, const struct termios* settings) {
  while (tcsetattr(fd, TCSANOW, settings) != 0 && errno == EINTR) {
  }
}

// Standard input and standard output are the same terminal: the session's own, which
// is the only one whose session a process can ask for (a terminal opened as
// /dev/tty counts, whatever name it was opened by).
bool OneTerminal() {
  pid_t session = tcgetsid(kKeyboard);
  return session != -1 && isatty(kScreen) == 1 && tcgetsid(kScreen) == session;
}

bool InForeground() { return keyboardOurs && tcgetpgrp(kKeyboard) == getpgrp(); }

// From the foreground only: from the background the change would stop the process
// (SIGTTOU), and the terminal is another job's by then.
void PutKeyboardBack() {
  if (keyboardRaw && InForeground()) {
    std::atomic_signal_fence(std::memory_order_acquire);
    SetTerminalSettings(kKeyboard, &keyboardOld);
  }
  keyboardRaw = 0;
}

// Keys without echo and without Enter while the process is in the foreground; a
// process in the background leaves the terminal alone. Runs in the signal handlers
// too, and elsewhere only with them blocked.
void FollowForeground() {
  if (!keyboardOurs || ending) return;
  if (!InForeground()) {
    keyboardRaw = 0;  // not ours to put back any more
    return;
  }
  if (!keyboardRaw && tcgetattr(kKeyboard, &keyboardOld) != 0) return;
  struct termios t = keyboardOld;
  t.c_lflag &= ~(ICANON | ECHO);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  std::atomic_signal_fence(std::memory_order_release);
  keyboardRaw = 1;  // before the change, so a signal in between still puts it back
  if (tcsetattr(kKeyboard, TCSANOW, &t) != 0) keyboardRaw = 0;  // nothing changed: not watched
}

// Async-signal-safe: the handlers call it, and exit does. Once it has begun, a
// continue (SIGCONT) no longer takes the keyboard, so it cannot be undone.
void RestoreAll() {
  ending = 1;
  PutKeyboardBack();
  int fd = portFd;
  if (fd >= 0) {
    std::atomic_signal_fence(std::memory_order_acquire);
    SetTerminalSettings(fd, &portSaved);
    PutPortLatencyBack(fd);
  }
  if (discardPath[0] != '\0') unlink(discardPath);
}

void WriteError(const char* text, size_t length) {
  ssize_t ignored = write(2, text, length);
  (void)ignored;
}

// The process ends with the signal itself, as it would have without the handler:
// the default action (a core file where that is the default and allowed).
[[noreturn]] void EndWithSignal(int sig) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  // Where any step fails, the exit below still ends the process, with the shell's
  // number for the signal.
  if (sigaction(sig, &action, nullptr) == 0 && sigprocmask(SIG_UNBLOCK, &only, nullptr) == 0) {
    (void)raise(sig);
  }
  _exit(128 + sig);
}

// Ctrl-C, kill and the others that end a run from outside: the run is broken off.
void OnEndingSignal(int sig) {
  RestoreAll();
  const char* message = signalMessage.load(std::memory_order_relaxed);
  if (message != nullptr) WriteError(message, strlen(message));
  if (signalLineEnd) {
    ssize_t ignored = write(1, "\n", 1);
    (void)ignored;
  }
  if (IsBreakSignal(sig)) _exit(1);
  EndWithSignal(sig);
}

// A fault in the program itself: the port and the terminal are put back, and the
// process ends as the fault would have ended it.
void OnFaultSignal(int sig) {
  RestoreAll();
  EndWithSignal(sig);
}

// Blocks the job-control signals, whose handlers change the keyboard's state, for as
// long as one object lives.
class JobSignalsBlocked {
 public:
  JobSignalsBlocked() {
    sigset_t job;
    sigemptyset(&job);
    sigaddset(&job, SIGTSTP);
    sigaddset(&job, SIGCONT);
    blocked_ = sigprocmask(SIG_BLOCK, &job, &before_) == 0;
    // The mask as it is, for the waits' ppoll; none when even that is refused.
    if (!blocked_ && sigprocmask(SIG_SETMASK, nullptr, &before_) != 0) sigemptyset(&before_);
  }
  ~JobSignalsBlocked() {
    if (blocked_) (void)sigprocmask(SIG_SETMASK, &before_, nullptr);  // the mask it gave back
  }
  const sigset_t* Before() const { return &before_; }

 private:
  sigset_t before_;
  bool blocked_;
};

// Ctrl-Z: the terminal gets its own settings back before the process stops.
void OnStop(int) {
  int savedErrno = errno;
  PutKeyboardBack();
  struct sigaction action, own;
  memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  if (sigaction(SIGTSTP, &action, &own) == 0) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    // Valid arguments, and the mask and handler are the ones in force: these
    // calls cannot fail.
    (void)raise(SIGTSTP);
    (void)sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the process stops here
    (void)sigprocmask(SIG_BLOCK, &stop, nullptr);
    (void)sigaction(SIGTSTP, &own, nullptr);
  }
  FollowForeground();  // for a stop the system discarded (an orphaned process group)
  errno = savedErrno;
}

// fg, bg, or any other continue: the keyboard is set up again if the process is now
// in the foreground.
void OnContinue(int) {
  int savedErrno = errno;
  if (keyboardStarted) FollowForeground();
  errno = savedErrno;
}

void StartKeyboard() {
  if (keyboardStarted) return;
  JobSignalsBlocked blocked;
  keyboardOurs = OneTerminal() ? 1 : 0;
  keyboardStarted = 1;
  FollowForeground();
}

bool KeyboardWatched() { return keyboardRaw && !keyboardEnded; }

// Takes what was typed. True when it was ESC. A terminal sends a function key as a
// sequence that begins with ESC, so only a lone ESC counts.
bool TakeKeys() {
  unsigned char keys[32];
  ssize_t n = read(kKeyboard, keys, sizeof keys);
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
    keyboardEnded = 1;
    return false;
  }
  return n == 1 && keys[0] == kEscape;
}

struct timespec Timespec(int64_t us) {
  if (us < 0) us = 0;
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(us / 1000000);
  ts.tv_nsec = static_cast<long>((us % 1000000) * 1000);
  return ts;
}

// One wait on the port (events 0: keyboard only) and the keyboard.
WaitResult Wait(int handle, short events, int64_t timeoutUs) {
  StartKeyboard();
  // Ctrl-Z, fg and bg are taken only inside the poll, so whether the keyboard is
  // watched cannot change between the poll and the read that follows it.
  JobSignalsBlocked blocked;
  int64_t deadline = PlatformNowUs() + timeoutUs;
  for (;;) {
    struct pollfd fds[2];
    int n = 0;
    int portIndex = -1, keyIndex = -1;
    if (events != 0) {
      fds[n] = {handle, events, 0};
      portIndex = n++;
    }
    if (KeyboardWatched()) {
      fds[n] = {kKeyboard, POLLIN, 0};
      keyIndex = n++;
    }
    int64_t left = deadline - PlatformNowUs();
    if (left <= 0) return kWaitTimeout;
    struct timespec ts = Timespec(left);
    int r = ppoll(fds, static_cast<nfds_t>(n), &ts, blocked.Before());
    if (r < 0 && errno != EINTR) return kWaitHangup;
    if (r <= 0) continue;
    if (keyIndex >= 0 && fds[keyIndex].revents != 0 && KeyboardWatched() && TakeKeys()) {
      return kWaitEscape;
    }
    if (portIndex >= 0) {
      short got = fds[portIndex].revents;
      if (got & (POLLHUP | POLLERR | POLLNVAL)) {
        // A hung-up line can still hold bytes that arrived before it went.
        return (events == POLLIN && PlatformInputCount(handle) > 0) ? kWaitReady : kWaitHangup;
      }
      if (got & events) return kWaitReady;
    }
  }
}

// Installs handler for every signal in set whose disposition is not an inherited
// SIG_IGN: a signal the caller chose to ignore (nohup, `trap ''`, a shell's
// background job) stays ignored, as in every other program. False when the system
// refuses one.
bool TakeSignals(const sigset_t& set, const struct sigaction& handler) {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&set, sig) != 1) continue;
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0) return false;
    if ((old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_IGN) continue;
    if (sigaction(sig, &handler, nullptr) != 0) return false;
  }
  return true;
}

bool TakeSignal(int sig, const struct sigaction& handler) {
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  return TakeSignals(one, handler);
}

}  // namespace

PortError PlatformOpenPort(const char* path, const LineSettings& settings, int* handle, int* osError) {
  *handle = -1;
  *osError = 0;
  int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    *osError = error;
    if (error == ENOENT || error == ENXIO || error == ENODEV) return kPortMissing;
    if (error == EACCES || error == EPERM) return kPortNoAccess;
    return kPortOtherError;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    *osError = error;
    close(fd);
    return error == EWOULDBLOCK ? kPortInUse : kPortOtherError;
  }
  struct termios old;
  if (tcgetattr(fd, &old) != 0) {
    *osError = errno;
    close(fd);
    return kPortNotSerial;
  }
  portSaved = old;
  std::atomic_signal_fence(std::memory_order_release);
  portFd = fd;  // from here on the old settings are put back at exit

  struct termios t = old;
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
  t.c_cflag |= CLOCAL | CREAD | FramingFlags(settings);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  speed_t speed = SpeedConstant(settings.bitsPerSecond);
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  // tcsetattr succeeds when any part of the change took, so read the result back.
  // Only a failed call has an errno to tell; settings that did not take have none.
  struct termios now;
  bool set = tcsetattr(fd, TCSANOW, &t) == 0 && tcgetattr(fd, &now) == 0;
  if (!set) *osError = errno;
  if (!set || cfgetospeed(&now) != speed || cfgetispeed(&now) != speed ||
      (now.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB)) != FramingFlags(settings) ||
      (now.c_lflag & (ICANON | ECHO | ISIG)) != 0 || (now.c_oflag & OPOST) != 0 ||
      (now.c_iflag & (IXON | IXOFF | ICRNL)) != 0) {
    PlatformClosePort(fd);
    return kPortRefused;
  }
  portLatency = AskPortLowLatency(fd);
  (void)tcflush(fd, TCIFLUSH);  // stale input left in place is dropped before each send anyway
  // The port stays non-blocking: a byte goes out with one write, and only a full
  // queue costs a wait, which the caller bounds with its own time-out.
  *handle = fd;
  return kPortOk;
}

void PlatformClosePort(int handle) {
  int64_t deadline = PlatformNowUs() + kCloseDrainUs;
  while (PlatformOutputCount(handle) > 0 && PlatformNowUs() < deadline) {
    struct timespec ts = Timespec(1000);
    nanosleep(&ts, nullptr);
  }
  if (handle == portFd) {
    SetTerminalSettings(handle, &portSaved);
    PutPortLatencyBack(handle);
    portFd = -1;
  }
  close(handle);
}

LowLatency PlatformPortLatency() { return portLatency; }

int PlatformInputCount(int handle) {
  int n = 0;
  return ioctl(handle, FIONREAD, &n) == 0 ? n : -1;
}

int PlatformOutputCount(int handle) {
  int n = 0;
  return ioctl(handle, TIOCOUTQ, &n) == 0 ? n : -1;
}

WaitResult PlatformRead(int handle, uint8_t* buffer, int max, int64_t timeoutUs, int* got) {
  *got = 0;
  int64_t deadline = PlatformNowUs() + timeoutUs;
  for (;;) {
    ssize_t n = read(handle, buffer, static_cast<size_t>(max));
    if (n > 0) {
      *got = static_cast<int>(n);
      return kWaitReady;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno != EAGAIN) return kWaitHangup;  // end of file or EIO: the device is gone
    // Nothing there after all (another reader took it, or the driver's count was
    // ahead of its data): wait for it as for any other byte.
    WaitResult waited = Wait(handle, POLLIN, deadline - PlatformNowUs());
    if (waited != kWaitReady) return waited;
  }
}

WriteResult PlatformWriteSome(int handle, const uint8_t* bytes, uint32_t count, uint32_t* written) {
  *written = 0;
  for (;;) {
    ssize_t n = write(handle, bytes, count);
    if (n > 0) {
      *written = static_cast<uint32_t>(n);
      return kWriteDone;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN ? kWriteFull : kWriteGone;
  }
}

WaitResult PlatformWaitInput(int handle, int64_t timeoutUs) { return Wait(handle, POLLIN, timeoutUs); }

WaitResult PlatformWaitWritable(int handle, int64_t timeoutUs) { return Wait(handle, POLLOUT, timeoutUs); }

WaitResult PlatformPause(int64_t timeoutUs) { return Wait(-1, 0, timeoutUs); }

int64_t PlatformNowUs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void PlatformStartKeyboard() { StartKeyboard(); }

WaitResult PlatformReadKey() {
  StartKeyboard();
  if (keyboardEnded) return kWaitReady;
  unsigned char keys[32];
  // A terminal hands over a whole function-key sequence at once (or, when it is not
  // ours to change, the line typed); elsewhere a key is one byte, and the rest of the
  // input is left to whoever reads it next. A terminal of which this process is in
  // the background stops it here (SIGTTIN) until fg.
  size_t want = isatty(kKeyboard) == 1 ? sizeof keys : 1;
  for (;;) {
    ssize_t n = read(kKeyboard, keys, want);
    // A terminal left cooked hands over the line: ESC alone on it is ESC.
    bool escapeLine = n == 2 && keys[0] == kEscape && keys[1] == '\n';
    if (n > 0) return (n == 1 && keys[0] == kEscape) || escapeLine ? kWaitEscape : kWaitReady;
    if (n < 0 && errno == EINTR) continue;
    keyboardEnded = 1;
    return kWaitReady;
  }
}

bool PlatformIsTerminal(FILE* stream) { return isatty(fileno(stream)) == 1; }

bool PlatformInstallCleanup() {
  if (cleanupInstalled) return true;
  cleanupInstalled = true;
  if (atexit(RestoreAll) != 0) return false;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  sigfillset(&action.sa_mask);
  sigset_t endings, faults;
  EndingSignalSet(&endings);
  FaultSignalSet(&faults);
  action.sa_handler = OnEndingSignal;
  if (!TakeSignals(endings, action)) return false;
  action.sa_handler = OnFaultSignal;
  if (!TakeSignals(faults, action)) return false;
  // Restarted calls: a console write that Ctrl-Z interrupts is not lost.
  action.sa_flags = SA_RESTART;
  action.sa_handler = OnStop;
  if (!TakeSignal(SIGTSTP, action)) return false;
  action.sa_handler = OnContinue;
  return TakeSignal(SIGCONT, action);
}

RunStart PlatformStartRun() {
  struct sigaction ignore;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  if (sigaction(SIGPIPE, &ignore, nullptr) != 0 || sigaction(SIGXFSZ, &ignore, nullptr) != 0) {
    return kRunNoSignals;
  }
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower descriptors are open by now, so the lowest free one is fd itself.
    int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null != fd) {
      if (null >= 0) close(null);
      return kRunNoDevNull;
    }
  }
  return kRunStarted;
}

void PlatformDiscardOnExit(const char* path) {
  // The handler must never see half a path: it would remove some other file. Where
  // the signals cannot be held, no path is kept rather than one they could tear.
  sigset_t all, old;
  sigfillset(&all);
  bool held = sigprocmask(SIG_BLOCK, &all, &old) == 0;
  discardPath[0] = '\0';
  if (held && path != nullptr) {
    strncpy(discardPath, path, sizeof discardPath - 1);
    discardPath[sizeof discardPath - 1] = '\0';
  }
  if (held) (void)sigprocmask(SIG_SETMASK, &old, nullptr);  // the mask it gave back
}

void PlatformSetSignalMessage(const char* message) { signalMessage.store(message); }

void PlatformSetSignalLineEnd(bool owed) { signalLineEnd = owed ? 1 : 0; }
