// The platform layer on any POSIX system: termios for the port and the keyboard,
// poll for every wait, flock for exclusive use, and putting things back however a
// run ends. What only some systems have (the driver's low-latency request) is in
// port_latency_*.cc, one file per system.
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

#include <cstdlib>

#include "ending_signals.h"
#include "port_latency.h"

namespace {

constexpr int kKeyboard = 0;  // standard input
constexpr unsigned char kEscape = 0x1B;
constexpr long long kCloseDrainUs = 2000000;

// What has to be put back. Plain statics: the signal handlers read them.
int portFd = -1;
struct termios portSaved;
LowLatency portLatency = kLatencyNotOffered;
// The keyboard is standard input, and only while it is a terminal in whose foreground
// process group this process is: a pipe, a file or a terminal that belongs to another
// job is never read during a wait (the key prompt alone takes a byte from a pipe).
bool keyboardStarted = false;
bool keyboardIsTerminal = false;
volatile sig_atomic_t keyboardRaw = 0;    // our settings are in force; keyboardOld is theirs
volatile sig_atomic_t keyboardEnded = 0;  // standard input has ended
struct termios keyboardOld;
char discardPath[4096];
const char* signalMessage = nullptr;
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

bool InForeground() { return keyboardIsTerminal && tcgetpgrp(kKeyboard) == getpgrp(); }

// From the foreground only: from the background the change would stop the process
// (SIGTTOU), and the terminal is another job's by then.
void PutKeyboardBack() {
  if (keyboardRaw && InForeground()) tcsetattr(kKeyboard, TCSANOW, &keyboardOld);
  keyboardRaw = 0;
}

// Keys without echo and without Enter while the process is in the foreground; a
// process in the background leaves the terminal alone. Runs in the signal handlers
// too, and elsewhere only with them blocked.
void FollowForeground() {
  if (!keyboardIsTerminal) return;
  if (!InForeground()) {
    keyboardRaw = 0;  // not ours to put back any more
    return;
  }
  if (!keyboardRaw && tcgetattr(kKeyboard, &keyboardOld) != 0) return;
  struct termios t = keyboardOld;
  t.c_lflag &= ~(ICANON | ECHO);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  keyboardRaw = 1;  // before the change, so a signal in between still puts it back
  tcsetattr(kKeyboard, TCSANOW, &t);
}

void RestoreAll() {
  PutKeyboardBack();
  if (portFd >= 0) {
    tcsetattr(portFd, TCSANOW, &portSaved);
    PutPortLatencyBack(portFd);
  }
  if (discardPath[0] != '\0') unlink(discardPath);
}

void OnSignal(int) {
  RestoreAll();
  if (signalMessage != nullptr) {
    ssize_t ignored = write(2, signalMessage, strlen(signalMessage));
    (void)ignored;
  }
  if (signalLineEnd) {
    ssize_t ignored = write(1, "\n", 1);
    (void)ignored;
  }
  _exit(1);
}

// Ctrl-Z: the terminal gets its own settings back before the process stops.
void OnStop(int) {
  int savedErrno = errno;
  PutKeyboardBack();
  struct sigaction action, own;
  memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigaction(SIGTSTP, &action, &own);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  raise(SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the process stops here
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  sigaction(SIGTSTP, &own, nullptr);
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

// Blocks the job-control signals, whose handlers change the keyboard's state, for as
// long as one object lives.
class JobSignalsBlocked {
 public:
  JobSignalsBlocked() {
    sigset_t job;
    sigemptyset(&job);
    sigaddset(&job, SIGTSTP);
    sigaddset(&job, SIGCONT);
    sigprocmask(SIG_BLOCK, &job, &before_);
  }
  ~JobSignalsBlocked() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  const sigset_t* Before() const { return &before_; }

 private:
  sigset_t before_;
};

void StartKeyboard() {
  if (keyboardStarted) return;
  JobSignalsBlocked blocked;
  keyboardStarted = true;
  keyboardIsTerminal = isatty(kKeyboard) == 1;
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

struct timespec Timespec(long long us) {
  if (us < 0) us = 0;
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(us / 1000000);
  ts.tv_nsec = static_cast<long>((us % 1000000) * 1000);
  return ts;
}

// One wait on the port (events 0: keyboard only) and the keyboard.
WaitResult Wait(int handle, short events, long timeoutUs) {
  StartKeyboard();
  // Ctrl-Z, fg and bg are taken only inside the poll, so whether the keyboard is
  // watched cannot change between the poll and the read that follows it.
  JobSignalsBlocked blocked;
  long long deadline = PlatformNowUs() + timeoutUs;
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
    long long left = deadline - PlatformNowUs();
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

}  // namespace

PortError PlatformOpenPort(const char* path, const LineSettings& settings, int* handle,
                           int* osError) {
  *handle = -1;
  *osError = 0;
  int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *osError = errno;
    if (errno == ENOENT || errno == ENXIO || errno == ENODEV) return kPortMissing;
    if (errno == EACCES || errno == EPERM) return kPortNoAccess;
    return kPortOtherError;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *osError = errno;
    close(fd);
    return errno == EWOULDBLOCK ? kPortInUse : kPortOtherError;
  }
  struct termios old;
  if (tcgetattr(fd, &old) != 0) {
    *osError = errno;
    close(fd);
    return kPortNotSerial;
  }
  portSaved = old;
  portFd = fd;  // from here on the old settings are put back at exit

  struct termios t = old;
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                 IXANY | INPCK);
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
  struct termios now;
  if (tcsetattr(fd, TCSANOW, &t) != 0 || tcgetattr(fd, &now) != 0 ||
      cfgetospeed(&now) != speed || cfgetispeed(&now) != speed ||
      (now.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB)) != FramingFlags(settings) ||
      (now.c_lflag & (ICANON | ECHO | ISIG)) != 0 || (now.c_oflag & OPOST) != 0 ||
      (now.c_iflag & (IXON | IXOFF | ICRNL)) != 0) {
    *osError = errno;
    PlatformClosePort(fd);
    return kPortRefused;
  }
  portLatency = AskPortLowLatency(fd);
  tcflush(fd, TCIFLUSH);
  // The port stays non-blocking: a byte goes out with one write, and only a full
  // queue costs a wait, which the caller bounds with its own time-out.
  *handle = fd;
  return kPortOk;
}

void PlatformClosePort(int handle) {
  long long deadline = PlatformNowUs() + kCloseDrainUs;
  while (PlatformOutputCount(handle) > 0 && PlatformNowUs() < deadline) {
    struct timespec ts = Timespec(1000);
    nanosleep(&ts, nullptr);
  }
  if (handle == portFd) {
    tcsetattr(handle, TCSANOW, &portSaved);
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

int PlatformRead(int handle, uint8_t* buffer, int max) {
  for (;;) {
    ssize_t n = read(handle, buffer, static_cast<size_t>(max));
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      struct pollfd p = {handle, POLLIN, 0};  // nothing there yet: block as a plain read would
      if (poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return 0;  // end of file or EIO: the device is gone
  }
}

WriteResult PlatformWrite(int handle, uint8_t byte) {
  for (;;) {
    ssize_t n = write(handle, &byte, 1);
    if (n == 1) return kWriteDone;
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN ? kWriteFull : kWriteGone;
  }
}

WaitResult PlatformWaitInput(int handle, long timeoutUs) { return Wait(handle, POLLIN, timeoutUs); }

WaitResult PlatformWaitWritable(int handle, long timeoutUs) {
  return Wait(handle, POLLOUT, timeoutUs);
}

WaitResult PlatformPause(long timeoutUs) { return Wait(-1, 0, timeoutUs); }

long long PlatformNowUs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void PlatformStartKeyboard() { StartKeyboard(); }

WaitResult PlatformReadKey() {
  StartKeyboard();
  if (keyboardEnded) return kWaitReady;
  unsigned char keys[32];
  // A terminal hands over a whole function-key sequence at once; elsewhere a key is
  // one byte, and the rest of the input is left to whoever reads it next. A terminal
  // of which this process is in the background stops it here (SIGTTIN) until fg.
  size_t want = keyboardIsTerminal ? sizeof keys : 1;
  for (;;) {
    ssize_t n = read(kKeyboard, keys, want);
    if (n > 0) return n == 1 && keys[0] == kEscape ? kWaitEscape : kWaitReady;
    if (n < 0 && errno == EINTR) continue;
    keyboardEnded = 1;
    return kWaitReady;
  }
}

bool PlatformIsTerminal(FILE* stream) { return isatty(fileno(stream)) == 1; }

void PlatformInstallCleanup() {
  if (cleanupInstalled) return;
  cleanupInstalled = true;
  atexit(RestoreAll);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  sigfillset(&action.sa_mask);
  sigset_t endings;
  EndingSignalSet(&endings);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&endings, sig) == 1) sigaction(sig, &action, nullptr);
  }
  // Restarted calls: a console write that Ctrl-Z interrupts is not lost.
  action.sa_flags = SA_RESTART;
  action.sa_handler = OnStop;
  sigaction(SIGTSTP, &action, nullptr);
  action.sa_handler = OnContinue;
  sigaction(SIGCONT, &action, nullptr);
}

bool PlatformStartRun() {
  struct sigaction ignore;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower descriptors are open by now, so the lowest free one is fd itself.
    int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null != fd) {
      if (null >= 0) close(null);
      return false;
    }
  }
  return true;
}

void PlatformDiscardOnExit(const char* path) {
  // The handler must never see half a path: it would remove some other file.
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  discardPath[0] = '\0';
  if (path != nullptr) {
    strncpy(discardPath, path, sizeof discardPath - 1);
    discardPath[sizeof discardPath - 1] = '\0';
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void PlatformSetSignalMessage(const char* message) { signalMessage = message; }

void PlatformSetSignalLineEnd(bool owed) { signalLineEnd = owed ? 1 : 0; }
