// The keyboard and job control with termios and the process-group calls.
#include "platform_keyboard.h"

#include <errno.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace {

constexpr int kKeyboard = 0;  // standard input
constexpr int kScreen = 1;    // standard output
constexpr unsigned char kEscape = 0x1B;

// Read by the signal handlers.
volatile sig_atomic_t keyboardStarted = 0;
volatile sig_atomic_t keyboardOurs = 0;   // standard input and output are one terminal
volatile sig_atomic_t keyboardRaw = 0;    // our settings are in force; keyboardOld is theirs
volatile sig_atomic_t keyboardEnded = 0;  // standard input has ended
struct termios keyboardOld;
// From the exit's clean-up on, nothing takes the keyboard again (a continue).
volatile sig_atomic_t ending = 0;
// A question's answer is being typed: the terminal keeps its own settings.
volatile sig_atomic_t answering = 0;

// Standard input is the session's terminal (the only one whose session a process
// can ask for; a terminal opened as /dev/tty counts, whatever name it was opened by)
// and standard output is that terminal too, or a file or /dev/null, which no one
// else reads keys for. A pipe or a socket (`| less`) may lead to a pager that owns
// the terminal, and another terminal to another user.
bool KeyboardIsOurs() {
  pid_t session = tcgetsid(kKeyboard);
  if (session == -1) return false;
  if (isatty(kScreen) == 1) return tcgetsid(kScreen) == session;
  struct stat screen;
  return fstat(kScreen, &screen) == 0 && (S_ISREG(screen.st_mode) || S_ISCHR(screen.st_mode));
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
  if (!keyboardOurs || ending || answering) return;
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

}  // namespace

void SetTerminalSettings(int fd, const struct termios* settings) {
  while (tcsetattr(fd, TCSANOW, settings) != 0 && errno == EINTR) {
  }
}

void EndKeyboard() {
  ending = 1;
  PutKeyboardBack();
}

JobSignalsBlocked::JobSignalsBlocked() {
  sigset_t job;
  sigemptyset(&job);
  sigaddset(&job, SIGTSTP);
  sigaddset(&job, SIGCONT);
  blocked_ = sigprocmask(SIG_BLOCK, &job, &before_) == 0;
  // The mask as it is, for the waits' poll; none when even that is refused.
  if (!blocked_ && sigprocmask(SIG_SETMASK, nullptr, &before_) != 0) sigemptyset(&before_);
}

JobSignalsBlocked::~JobSignalsBlocked() {
  if (blocked_) (void)sigprocmask(SIG_SETMASK, &before_, nullptr);  // the mask it gave back
}

// Ctrl-Z: the terminal gets its own settings back before the process stops.
void OnJobStop(int) {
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
void OnJobContinue(int) {
  int savedErrno = errno;
  if (keyboardStarted) FollowForeground();
  errno = savedErrno;
}

void PlatformStartKeyboard() {
  if (keyboardStarted) return;
  JobSignalsBlocked blocked;
  keyboardOurs = KeyboardIsOurs() ? 1 : 0;
  keyboardStarted = 1;
  FollowForeground();
}

bool PlatformKeyNeedsEnter() { return !keyboardRaw && !keyboardEnded && isatty(kKeyboard) == 1; }

bool KeyboardWatched() { return keyboardRaw && !keyboardEnded; }

bool TakeKeys() {
  unsigned char keys[32];
  ssize_t n = read(kKeyboard, keys, sizeof keys);
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
    keyboardEnded = 1;
    return false;
  }
  return n == 1 && keys[0] == kEscape;
}

WaitResult PlatformReadKey() {
  PlatformStartKeyboard();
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

int PlatformTerminalColumns(FILE* stream) {
  struct winsize size;
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void PlatformStartAnswer() {
  JobSignalsBlocked blocked;
  answering = 1;
  PutKeyboardBack();
}

bool PlatformReadAnswer(char* answer, size_t size) {
  size_t kept = 0;
  bool answered = false;
  for (;;) {
    char c;
    ssize_t n = read(kKeyboard, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (c == '\n') {
      answered = true;
      break;
    }
    if (kept + 1 < size) answer[kept++] = c;
  }
  if (size > 0) answer[kept] = '\0';
  JobSignalsBlocked blocked;
  answering = 0;
  if (keyboardStarted) FollowForeground();
  return answered;
}
