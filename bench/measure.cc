// bench-measure: runs a program and appends what it cost to a report file, one line:
// wall seconds, user CPU seconds, system CPU seconds, peak resident KiB, exit status,
// and the monotonic clock at its start and end (seconds), so that two programs that
// talk to each other can be lined up. The figures are the program's own (wait4), not
// those of whatever it starts. SIGTERM and SIGINT are passed on to the program, and
// the line is still written.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

volatile pid_t child = 0;

void PassOn(int sig) {
  if (child > 0) kill(child, sig);
}

double Seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; }

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "Usage: bench-measure REPORT PROGRAM [ARGS...]\n");
    return 2;
  }
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = PassOn;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  double start = Now();
  pid_t pid = fork();
  if (pid < 0) {
    std::fprintf(stderr, "bench-measure: fork: %s\n", std::strerror(errno));
    return 2;
  }
  if (pid == 0) {
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    execvp(argv[2], argv + 2);
    std::fprintf(stderr, "bench-measure: cannot run %s: %s\n", argv[2], std::strerror(errno));
    _exit(127);
  }
  child = pid;
  int status = 0;
  rusage usage;
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 2;
  }
  double end = Now();
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  FILE* report = std::fopen(argv[1], "a");
  if (report == nullptr) return 2;
  std::fprintf(report, "%.6f %.6f %.6f %ld %d %.6f %.6f\n", end - start, Seconds(usage.ru_utime),
               Seconds(usage.ru_stime), usage.ru_maxrss, code, start, end);
  std::fclose(report);
  return code;
}
