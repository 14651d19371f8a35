/*
 * Runs a program for a test and gathers its output while the test goes on. The setters only note
 * wishes, so they must come before Start, which prepares the environment and descriptors, forks,
 * and returns once the exec has worked or failed. From then on a pump thread reads the streams
 * into buffers and reaps the child; it shares the buffers, stream states and reaped mark with the
 * caller under mu_ and announces changes through cv_. Wait joins that thread and keeps the result.
 */
#include "support/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

extern char** environ;

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// After the child has gone, output still held open by a grandchild is not
// waited for longer than this.
constexpr auto kDrainAfterExit = std::chrono::milliseconds(2000);

// Never negative, because poll takes a negative timeout as no limit at all. Parts of a millisecond
// are dropped: 1.9 ms left gives 1, a deadline already past gives 0.
int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// What the child reports through the exec-error pipe.
struct ChildFailure {
  int stage;
  int err;
};
enum Stage { kStageTerminal = 1, kStageDup, kStageLimit, kStageUser, kStageChdir, kStageExec };

const char* StageName(int stage) {
  switch (stage) {
    case kStageTerminal: return "making the pty the controlling terminal";
    case kStageDup: return "setting up stdin/stdout/stderr";
    case kStageLimit: return "setting RLIMIT_FSIZE";
    case kStageUser: return "changing user";
    case kStageChdir: return "changing directory";
    default: return "exec";
  }
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv) : argv_(std::move(argv)) {}

// A child still running must be killed and the pump joined here, since destroying a joinable
// std::thread ends the whole program. Once Wait has kept a result, both are already done.
ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !result_) {
    {
      std::lock_guard<std::mutex> lk(mu_);
      if (!reaped_) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
      }
    }
    Wait(kDefaultTimeoutMs);
  }
  CloseFd(stdin_fd_);
}

void ChildProcess::SetEnv(const std::string& name, const std::string& value) { env_changes_[name] = value; }
void ChildProcess::UnsetEnv(const std::string& name) { env_changes_[name] = std::nullopt; }
void ChildProcess::SetWorkDir(const std::string& dir) { work_dir_ = dir; }
void ChildProcess::SetStdin(StdinMode mode) { stdin_mode_ = mode; }
void ChildProcess::SetOutputToTerminal(bool on) { output_to_terminal_ = on; }
void ChildProcess::SetErrorToPipe(bool on) { error_to_pipe_ = on; }
void ChildProcess::SetOutputToFile(const std::string& path) { output_file_ = path; }
void ChildProcess::SetFileSizeLimit(rlim_t bytes, SizeSignal signal) {
  fsize_limit_ = bytes;
  fsize_signal_ = signal;
}
void ChildProcess::CloseInChild(int fd) {
  if (fd >= 0 && fd <= 2) closed_in_child_[fd] = true;
}
void ChildProcess::BreakPipe(int fd) {
  if (fd == 1 || fd == 2) broken_pipe_[fd] = true;
}
void ChildProcess::SetUser(uid_t uid, gid_t gid) { user_ = std::make_pair(uid, gid); }

void ChildProcess::Fail(const std::string& what) { error_ = what + ": " + std::strerror(errno); }

bool ChildProcess::Start() {
  if (pid_ >= 0 || argv_.empty()) {
    error_ = argv_.empty() ? "empty argv" : "already started";
    return false;
  }
  // A child that dies must show up as EPIPE in WriteStdin, not kill the test.
  signal(SIGPIPE, SIG_IGN);

  // Everything the child needs is prepared here: after fork only
  // async-signal-safe calls are allowed.
  std::vector<std::string> env;
  // Changed names are dropped here and added back below, so that none appears twice: with TZ=UTC
  // inherited and TZ set to JST-9, only TZ=JST-9 is passed.
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    if (env_changes_.count(name) == 0) env.push_back(entry);
  }
  for (const auto& [name, value] : env_changes_) {
    if (value) env.push_back(name + "=" + *value);
  }
  // These point into env and argv_, so env must be complete first: a later push_back could move
  // its strings and leave the pointers dangling.
  std::vector<char*> envp, argvp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (auto& a : argv_) argvp.push_back(a.data());
  argvp.push_back(nullptr);
  const char* work_dir = work_dir_.empty() ? nullptr : work_dir_.c_str();
  rlimit nofile{};
  getrlimit(RLIMIT_NOFILE, &nofile);
  const int max_fd = nofile.rlim_cur == RLIM_INFINITY || nofile.rlim_cur > 65536
                         ? 65536
                         : static_cast<int>(nofile.rlim_cur);

  int child_in = -1, child_out = -1, child_err = -1;
  auto close_child_ends = [&] {
    CloseFd(child_in);
    CloseFd(child_out);
    CloseFd(child_err);
  };
  // Fail comes first, because the closes after it may overwrite errno.
  auto give_up = [&](const std::string& what) {
    Fail(what);
    close_child_ends();
    for (int s = 0; s < kStreams; ++s) CloseFd(fds_[s]);
    CloseFd(stdin_fd_);
    return false;
  };

  if (stdin_mode_ == StdinMode::kTerminal) {
    fds_[kTerm] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (fds_[kTerm] < 0 || grantpt(fds_[kTerm]) != 0 || unlockpt(fds_[kTerm]) != 0 ||
        ptsname_r(fds_[kTerm], name, sizeof name) != 0)
      return give_up("opening a pty");
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 80;
    ioctl(fds_[kTerm], TIOCSWINSZ, &ws);
    child_in = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (child_in < 0) return give_up(std::string("opening ") + name);
    // A second descriptor for the master side, so the pump can close its own at the end while
    // TerminalSettings still works through this one.
    stdin_fd_ = fcntl(fds_[kTerm], F_DUPFD_CLOEXEC, 0);
  } else if (stdin_mode_ == StdinMode::kNull) {
    child_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (child_in < 0) return give_up("opening /dev/null");
  } else {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return give_up("pipe");
    child_in = p[0];
    stdin_fd_ = p[1];
    // Lets WriteStdin give up at its deadline when the child reads nothing and the pipe is full; a
    // blocking write would hang.
    SetNonBlocking(stdin_fd_);
  }

  const bool out_on_terminal = stdin_mode_ == StdinMode::kTerminal && output_to_terminal_;
  const bool err_on_terminal = out_on_terminal && !error_to_pipe_;
  int p[2];
  if (out_on_terminal) {
    child_out = fcntl(child_in, F_DUPFD_CLOEXEC, 0);
  } else if (!output_file_.empty()) {
    child_out = open(output_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (child_out < 0) return give_up("open " + output_file_);
  } else {
    if (pipe2(p, O_CLOEXEC) != 0) return give_up("pipe");
    fds_[kOut] = p[0];
    child_out = p[1];
  }
  if (err_on_terminal) {
    child_err = fcntl(child_in, F_DUPFD_CLOEXEC, 0);
  } else {
    if (pipe2(p, O_CLOEXEC) != 0) return give_up("pipe");
    fds_[kErr] = p[0];
    child_err = p[1];
  }

  // The reader gone before the child writes a byte.
  if (broken_pipe_[1]) CloseFd(fds_[kOut]);
  if (broken_pipe_[2]) CloseFd(fds_[kErr]);

  // Tells a failed exec from a good one: O_CLOEXEC closes the child's end when the program starts,
  // so the parent reads either a ChildFailure or end of file.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return give_up("pipe");

  const bool terminal = stdin_mode_ == StdinMode::kTerminal;
  const bool limit = fsize_limit_.has_value();
  const bool ignore_fsize_signal = fsize_signal_ == SizeSignal::kIgnored;
  const bool close_in_child[3] = {closed_in_child_[0], closed_in_child_[1], closed_in_child_[2]};
  const rlimit fsize{limit ? *fsize_limit_ : 0, limit ? *fsize_limit_ : 0};
  const bool change_user = user_.has_value();
  const uid_t uid = change_user ? user_->first : 0;
  const gid_t gid = change_user ? user_->second : 0;

  pid_ = fork();
  if (pid_ < 0) {
    close(report[0]);
    close(report[1]);
    return give_up("fork");
  }
  if (pid_ == 0) {
    // Lifted above 2 so that the dup2 calls below cannot overwrite it.
    int rep = fcntl(report[1], F_DUPFD_CLOEXEC, 3);
    // errno is saved before another call can change it. _exit skips the exit handlers and stdio
    // buffers copied from the test program.
    auto die = [&rep](int stage) {
      ChildFailure f{stage, errno};
      ssize_t ignored = write(rep, &f, sizeof f);
      (void)ignored;
      _exit(127);
    };
    // A blocked or ignored signal stays so across exec, so without this reset the child would
    // inherit the test's mask and the SIGPIPE that Start ignores.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) sigaction(s, &dfl, nullptr);
    // Own group (or session), so a timeout can take down grandchildren too.
    if (terminal) {
      // Only a session leader without a terminal can claim one, so setsid comes first. It also
      // makes the new process group that the kill of -pid_ relies on.
      if (setsid() < 0 || ioctl(child_in, TIOCSCTTY, 0) != 0) die(kStageTerminal);
    } else {
      setpgid(0, 0);
    }
    // Lift the sources above 2 first so no dup2 overwrites one still needed.
    int in = fcntl(child_in, F_DUPFD_CLOEXEC, 3);
    int out = fcntl(child_out, F_DUPFD_CLOEXEC, 3);
    int err = fcntl(child_err, F_DUPFD_CLOEXEC, 3);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
      die(kStageDup);
    // Parking the report pipe at 3 leaves one unbroken range from 4 up to close. It must follow
    // the dup2 calls, because 3 may have held one of their sources.
    if (rep != 3) {
      if (dup3(rep, 3, O_CLOEXEC) < 0) die(kStageDup);
      rep = 3;
    }
    if (close_range(4, ~0U, 0) != 0) {
      for (int fd = 4; fd < max_fd; ++fd) close(fd);
    }
    for (int fd = 0; fd <= 2; ++fd) {
      if (close_in_child[fd]) close(fd);
    }
    if (limit) {
      if (setrlimit(RLIMIT_FSIZE, &fsize) != 0) die(kStageLimit);
      // By default SIGXFSZ kills the writer at the limit; when it is ignored, which lasts through
      // exec, the write fails with EFBIG instead. The reset loop above must already have run.
      if (ignore_fsize_signal) signal(SIGXFSZ, SIG_IGN);
    }
    // Groups, then gid, then uid: once setuid has given up root, the other two would be refused.
    if (change_user && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) die(kStageUser);
    // Done as the new user, so that user's rights decide. A relative argv[0] is then looked up
    // from this directory; execve does not search PATH.
    if (work_dir && chdir(work_dir) != 0) die(kStageChdir);
    execve(argvp[0], argvp.data(), envp.data());
    die(kStageExec);
  }

  // The parent's copy of the write end has to go, or the read below would never end after a good
  // exec.
  close(report[1]);
  close_child_ends();
  ChildFailure failure{};
  ssize_t n;
  do {
    n = read(report[0], &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n > 0) {
    int status;
    waitpid(pid_, &status, 0);  // it has already called _exit
    error_ = std::string(StageName(failure.stage)) + " " + argv_[0] + ": " + std::strerror(failure.err);
    pid_ = -1;
    for (int s = 0; s < kStreams; ++s) CloseFd(fds_[s]);
    CloseFd(stdin_fd_);
    return false;
  }

  for (int s = 0; s < kStreams; ++s) {
    open_[s] = fds_[s] >= 0;
    if (open_[s]) SetNonBlocking(fds_[s]);
  }
  pump_ = std::thread(&ChildProcess::Pump, this);
  return true;
}

void ChildProcess::Pump() {
#ifdef SYS_pidfd_open
  // Raw syscall: this C library's header for it lacks C linkage.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
#else
  int pidfd = -1;
#endif
  bool reaped = false;
  Clock::time_point drain_deadline{};
  char buf[4096];
  for (;;) {
    pollfd p[kStreams + 1];
    int stream_of[kStreams + 1];
    nfds_t n = 0;
    for (int s = 0; s < kStreams; ++s) {
      if (fds_[s] < 0) continue;
      p[n] = {fds_[s], POLLIN, 0};
      stream_of[n++] = s;
    }
    // Neither condition is enough alone: a child may close its output and run on, or exit with
    // output still unread.
    if (reaped && n == 0) break;
    int timeout;
    if (reaped) {
      timeout = MsLeft(drain_deadline);
      if (timeout == 0) break;
    } else if (pidfd >= 0) {
      // The pidfd turns readable when the child exits, so poll may wait without limit. It is left
      // out after the reaping, when it would wake every round.
      p[n] = {pidfd, POLLIN, 0};
      stream_of[n++] = -1;
      timeout = -1;
    } else {
      timeout = 20;  // no pidfd: look at the child now and then
    }
    // After EINTR the entries keep the zero revents set above, so the round reads nothing and only
    // looks at the child.
    if (poll(p, n, timeout) < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < n; ++i) {
      int s = stream_of[i];
      if (s < 0 || p[i].revents == 0) continue;
      ssize_t got = read(fds_[s], buf, sizeof buf);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      std::lock_guard<std::mutex> lk(mu_);
      if (got > 0) {
        bufs_[s].append(buf, static_cast<size_t>(got));
      } else {  // EOF, or EIO from a pty whose slave is gone
        CloseFd(fds_[s]);
        open_[s] = false;
      }
      cv_.notify_all();
    }
    if (!reaped) {
      // Look without reaping, then reap under the lock: while reaped_ is
      // false the pid cannot have been reused, so signalling it is safe.
      siginfo_t info{};
      // With WNOHANG waitid also returns 0 while the child is still running, and si_pid then stays
      // 0, so both tests are needed.
      if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == pid_) {
        std::lock_guard<std::mutex> lk(mu_);
        waitpid(pid_, &status_, 0);
        reaped_ = reaped = true;
        drain_deadline = Clock::now() + kDrainAfterExit;
        cv_.notify_all();
      }
    }
  }
  if (pidfd >= 0) close(pidfd);
  std::lock_guard<std::mutex> lk(mu_);
  // Streams that a grandchild kept open are given up here; clearing open_ releases callers still
  // in WaitFor.
  for (int s = 0; s < kStreams; ++s) {
    CloseFd(fds_[s]);
    open_[s] = false;
  }
  pump_done_ = true;
  cv_.notify_all();
}

// The deadline covers the whole text, however many partial writes it takes. On false, a first part
// may already have been written.
bool ChildProcess::WriteStdin(const std::string& bytes, int timeout_ms) {
  if (stdin_fd_ < 0) return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  size_t done = 0;
  while (done < bytes.size()) {
    pollfd p{stdin_fd_, POLLOUT, 0};
    int r = poll(&p, 1, MsLeft(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t n = write(stdin_fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ChildProcess::CloseStdin() {
  if (stdin_mode_ == StdinMode::kTerminal) return false;
  CloseFd(stdin_fd_);
  return true;
}

bool ChildProcess::SendSignal(int sig) {
  std::lock_guard<std::mutex> lk(mu_);
  // The lock keeps the pump from reaping between this test and the kill. Unlike a timeout, this
  // signals the child alone, not its group.
  if (pid_ <= 0 || reaped_) return false;
  return kill(pid_, sig) == 0;
}

bool ChildProcess::WaitFor(Stream s, const std::string& text, int timeout_ms, size_t from) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  auto found = [&] { return bufs_[s].size() >= from && bufs_[s].find(text, from) != std::string::npos; };
  std::unique_lock<std::mutex> lk(mu_);
  // Also wakes when the stream ends, since no more text can come; found is asked again, so the
  // last bytes still count. With "ok ok" and from 1, the match is at 3.
  cv_.wait_until(lk, deadline, [&] { return found() || !open_[s]; });
  return found();
}

bool ChildProcess::WaitForStdout(const std::string& text, int timeout_ms, size_t from) {
  return WaitFor(kOut, text, timeout_ms, from);
}
bool ChildProcess::WaitForStderr(const std::string& text, int timeout_ms, size_t from) {
  return WaitFor(kErr, text, timeout_ms, from);
}
bool ChildProcess::WaitForTerminal(const std::string& text, int timeout_ms, size_t from) {
  return WaitFor(kTerm, text, timeout_ms, from);
}

std::string ChildProcess::Out() const {
  std::lock_guard<std::mutex> lk(mu_);
  return bufs_[kOut];
}
std::string ChildProcess::Err() const {
  std::lock_guard<std::mutex> lk(mu_);
  return bufs_[kErr];
}
std::string ChildProcess::Terminal() const {
  std::lock_guard<std::mutex> lk(mu_);
  return bufs_[kTerm];
}

std::optional<termios> ChildProcess::TerminalSettings() const {
  termios t{};
  if (stdin_mode_ != StdinMode::kTerminal || stdin_fd_ < 0 || tcgetattr(stdin_fd_, &t) != 0)
    return std::nullopt;
  return t;
}

RunResult ChildProcess::Wait(int timeout_ms) {
  if (result_) return *result_;
  RunResult r;
  if (pid_ <= 0) {
    r.err = error_.empty() ? "not started" : error_;
    return r;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  {
    std::unique_lock<std::mutex> lk(mu_);
    if (!cv_.wait_until(lk, deadline, [&] { return pump_done_; })) {
      // A child that exited before the deadline, but whose grandchild still holds the output, is
      // not marked timed_out; the pump's drain limit ends that case.
      if (!reaped_) {
        r.timed_out = true;
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
      }
      // SIGKILL takes effect at once; the bound only guards against the absurd.
      cv_.wait_for(lk, std::chrono::milliseconds(kDefaultTimeoutMs), [&] { return pump_done_; });
    }
  }
  // After the join no other thread writes the buffers or status_, so they are read without the
  // lock.
  pump_.join();
  // A terminal stays open, so that its settings can still be read after the end.
  if (stdin_mode_ != StdinMode::kTerminal) CloseFd(stdin_fd_);
  if (reaped_ && WIFEXITED(status_)) r.exit_code = WEXITSTATUS(status_);
  if (reaped_ && WIFSIGNALED(status_)) r.signal = WTERMSIG(status_);
  r.out = bufs_[kOut];
  r.err = bufs_[kErr];
  r.terminal = bufs_[kTerm];
  result_ = r;
  return r;
}

RunResult RunProgram(const std::vector<std::string>& argv, int timeout_ms) {
  ChildProcess child(argv);
  child.SetStdin(StdinMode::kNull);
  if (!child.Start()) {
    RunResult r;
    r.err = child.Error();
    return r;
  }
  return child.Wait(timeout_ms);
}

}  // namespace testsupport
