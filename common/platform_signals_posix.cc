// Signals and the clean-up with sigaction, atexit and the other POSIX calls that a
// handler may make.
#include "platform_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "ending_signals.h"
#include "platform_keyboard.h"
#include "platform_port.h"

namespace {

char discardPath[4096];
std::atomic<const char*> signalMessage{nullptr};
static_assert(ATOMIC_POINTER_LOCK_FREE == 2, "the signal handler reads the message pointer");
volatile sig_atomic_t signalLineEnd = 0;
bool cleanupInstalled = false;

// Async-signal-safe: the handlers call it, and exit does. Once it has begun, a
// continue (SIGCONT) no longer takes the keyboard, so it cannot be undone.
void RestoreAll() {
  EndKeyboard();
  PutPortBack();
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

// Installs handler for every signal in set whose disposition is not an inherited
// SIG_IGN: a signal the caller chose to ignore stays ignored. False when the system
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
  action.sa_handler = OnJobStop;
  if (!TakeSignal(SIGTSTP, action)) return false;
  action.sa_handler = OnJobContinue;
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
