// The fork-per-input runner behind every target. Built without coverage: its poll
// loop is the harness, not the code under test, and would only add noise.
#include "fuzz_child.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <sanitizer/common_interface_defs.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

// The coverage counters of all instrumented code, as the linker lays them out.
extern "C" {
extern uint8_t __start___sancov_cntrs[] __attribute__((weak, visibility("hidden")));
extern uint8_t __stop___sancov_cntrs[] __attribute__((weak, visibility("hidden")));
}

// Every fork copies the parent's page tables, so the parent stays small: ASan's
// quarantine of freed memory would grow it to 256 MB, far more than a child needs
// to catch a use after free. ASAN_OPTIONS still overrides this.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

namespace {

constexpr int kFindingExit = 86;  // the child's code for "a report is above"

bool verbose = false;
int hangMs = 0;  // far beyond the one time-out a run can meet, as every byte is sent at once
// Shared with every child: byte 0 says the child filled it, the rest are its counters.
uint8_t* counterCopy = nullptr;
size_t counterCount = 0;

int readyFd = -1;  // child: write end of the pipe the parent watches
int reportFd = 2;  // child: the real standard error, for reports

[[noreturn]] void HarnessBroken(const char* what) {
  // Not a finding: the harness itself cannot run, so no crash input is written.
  fprintf(stderr, "fuzz: %s: %s\n", what, strerror(errno));
  _exit(2);
}

long long NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

[[noreturn]] void FinishChild(int status) {
  if (counterCopy != nullptr) {
    memcpy(counterCopy + 1, __start___sancov_cntrs, counterCount);
    counterCopy[0] = 1;
  }
  _exit(status);
}

// exit() in the child would run libFuzzer's own exit hook, which calls any exit
// from inside a target a finding. This one was registered last, so it runs first.
void OnExit(int status, void*) {
  fflush(nullptr);
  FinishChild(status);
}

void OnSanitizerDeath() { FinishChild(kFindingExit); }

void StartChild(int ready) {
  readyFd = ready;
  setpgid(0, 0);  // a Ctrl-C at the terminal is the parent's to handle, not a crash here
  struct rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  // libFuzzer's handlers would write crash files from the child; the parent does that.
  for (int sig : {SIGABRT, SIGILL, SIGINT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGXFSZ}) {
    signal(sig, SIG_DFL);
  }
  int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) HarnessBroken("/dev/null");
  dup2(devNull, 0);  // no key ever arrives, and ESC cannot end a run by chance
  reportFd = fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (reportFd < 0) reportFd = 2;
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(reportFd)));
  if (!verbose) {
    // The library's messages for every rejected input would drown the fuzzer's log.
    dup2(devNull, 1);
    dup2(devNull, 2);
  }
  close(devNull);
  __sanitizer_set_death_callback(OnSanitizerDeath);
  on_exit(OnExit, nullptr);
}

struct Served {
  bool hung = false;
  int badEcho = -1;  // the first byte read back that was not allowed
};

void TakeEcho(const ChildRun& run, Served* served, bool* masterOpen) {
  uint8_t buffer[4096];
  ssize_t n = read(run.master, buffer, sizeof buffer);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    *masterOpen = false;  // EIO: the slave is closed
    return;
  }
  for (ssize_t i = 0; i < n && served->badEcho < 0; ++i) {
    if (run.echo == kEchoNone || (run.echo >= 0 && buffer[i] != run.echo)) {
      served->badEcho = buffer[i];
    }
  }
}

// Feeds and drains the master until the child's end of the pipe closes.
Served Serve(const ChildRun& run, int pipeFd) {
  Served served;
  bool ready = false;
  bool masterOpen = run.master >= 0;
  size_t fed = 0;
  long long deadline = NowMs() + hangMs;
  for (;;) {
    struct pollfd fds[2] = {{pipeFd, POLLIN, 0}, {run.master, 0, 0}};
    // Before the child opens the slave, the master reports a hang-up: leave it out.
    nfds_t count = ready && masterOpen ? 2 : 1;
    fds[1].events = static_cast<short>(POLLIN | (fed < run.feedSize ? POLLOUT : 0));
    long long left = deadline - NowMs();
    if (left <= 0) {
      served.hung = true;
      return served;
    }
    int r = poll(fds, count, static_cast<int>(left));
    if (r < 0 && errno != EINTR) HarnessBroken("poll");
    if (r <= 0) continue;
    if (fds[0].revents != 0) {
      char byte;
      ssize_t n = read(pipeFd, &byte, 1);
      if (n == 1) {
        ready = true;
      } else if (n == 0 || errno != EINTR) {
        break;  // the child has ended
      }
    }
    if (count == 2) {
      short got = fds[1].revents;
      if (got & POLLIN) {
        TakeEcho(run, &served, &masterOpen);
      } else if (got & (POLLHUP | POLLERR | POLLNVAL)) {
        masterOpen = false;
      }
      if ((got & POLLOUT) && masterOpen) {
        ssize_t n = write(run.master, run.feed + fed, run.feedSize - fed);
        if (n > 0) fed += static_cast<size_t>(n);
      }
    }
  }
  // What the child wrote just before it ended: the master hangs up once it is read.
  while (ready && masterOpen) {
    struct pollfd fd = {run.master, POLLIN, 0};
    long long left = deadline - NowMs();
    if (left <= 0) break;
    int r = poll(&fd, 1, static_cast<int>(left));
    if (r < 0 && errno != EINTR) HarnessBroken("poll");
    if (r <= 0) continue;
    if (fd.revents & POLLIN) {
      TakeEcho(run, &served, &masterOpen);
    } else {
      masterOpen = false;
    }
  }
  return served;
}

void MergeCoverage() {
  if (counterCopy == nullptr || counterCopy[0] == 0) return;
  for (size_t i = 0; i < counterCount; ++i) {
    if (counterCopy[i + 1] > __start___sancov_cntrs[i]) __start___sancov_cntrs[i] = counterCopy[i + 1];
  }
}

void Judge(const Served& served, int status) {
  if (served.hung) {
    fprintf(stderr, "fuzz: the child did not end within %d ms: some wait is not bounded\n", hangMs);
  } else if (served.badEcho >= 0) {
    fprintf(stderr, "fuzz: the PC sent byte 0x%02X, which it has no reason to send here\n", served.badEcho);
  } else if (WIFEXITED(status)) {
    int code = WEXITSTATUS(status);
    if (code == 0 || code == 1) return;
    if (code == kFindingExit) {
      fprintf(stderr, "fuzz: the child reported a finding (see above)\n");
    } else {
      fprintf(stderr, "fuzz: the child ended with exit code %d\n", code);
    }
  } else if (WIFSIGNALED(status)) {
    fprintf(stderr, "fuzz: the child was killed by signal %d (%s)\n", WTERMSIG(status),
            strsignal(WTERMSIG(status)));
  }
  abort();  // libFuzzer writes the input as a crash
}

}  // namespace

void OpenFuzzPty(FuzzPty* pty) {
  int fd = posix_openpt(O_RDWR | O_NOCTTY);
  if (fd < 0) HarnessBroken("posix_openpt");
  if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, pty->slavePath, sizeof pty->slavePath) != 0) {
    HarnessBroken("pty slave");
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  pty->master = fd;
}

void CloseFuzzPty(FuzzPty* pty) {
  if (pty->master >= 0) close(pty->master);
  pty->master = -1;
}

void FuzzSetUp() {
  setenv("MU_TIMEOUT_MS", "20", 0);  // a truncated block ends quickly; a user's value wins
  long timeoutMs = strtol(getenv("MU_TIMEOUT_MS"), nullptr, 10);
  if (timeoutMs <= 0) timeoutMs = 10000;  // the library's default
  hangMs = 5000 + 2 * static_cast<int>(timeoutMs < 1000000 ? timeoutMs : 1000000);
  verbose = getenv("FUZZ_VERBOSE") != nullptr;
  if (__start___sancov_cntrs == nullptr || __stop___sancov_cntrs <= __start___sancov_cntrs) return;
  counterCount = static_cast<size_t>(__stop___sancov_cntrs - __start___sancov_cntrs);
  void* map = mmap(nullptr, counterCount + 1, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) HarnessBroken("mmap");
  counterCopy = static_cast<uint8_t*>(map);
}

void RunInChild(const ChildRun& run) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) HarnessBroken("pipe");
  if (counterCopy != nullptr) counterCopy[0] = 0;
  fflush(nullptr);  // nothing buffered gets written twice
  pid_t pid = fork();
  if (pid < 0) HarnessBroken("fork");
  if (pid == 0) {
    close(pipeFds[0]);
    if (run.master >= 0) close(run.master);
    StartChild(pipeFds[1]);
    run.body(run.context);
    FinishChild(0);
  }
  close(pipeFds[1]);
  Served served = Serve(run, pipeFds[0]);
  close(pipeFds[0]);
  if (served.hung) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  MergeCoverage();
  Judge(served, status);
}

void ChildReady() {
  char byte = 1;
  while (write(readyFd, &byte, 1) < 0 && errno == EINTR) {
  }
}

void ChildFinding(const char* what) {
  dprintf(reportFd, "fuzz: invariant broken: %s\n", what);
  FinishChild(kFindingExit);
}
