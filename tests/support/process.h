// Runs a real program as a child process for end-to-end tests.
#ifndef TESTS_SUPPORT_PROCESS_H
#define TESTS_SUPPORT_PROCESS_H

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// Generous: only a hang should ever reach it.
constexpr int kDefaultTimeoutMs = 10000;

struct RunResult {
  int exit_code = -1;  // -1 if killed by a signal (or never started)
  int signal = 0;      // the terminating signal, 0 if the child exited
  bool timed_out = false;
  std::string out, err;
  std::string terminal;  // what the pty master read (pty stdin only)
};

enum class StdinMode {
  kPipe,      // the test writes with WriteStdin and ends it with CloseStdin
  kNull,      // /dev/null
  kTerminal,  // the slave of a fresh pty, which is also the controlling terminal
};

// One child, started once. Output is drained by a background thread, so a
// child that writes a lot never blocks while the test is busy elsewhere.
class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> argv);  // argv[0] is a path
  ~ChildProcess();                                       // kills (SIGKILL) and reaps a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Set before Start().
  void SetEnv(const std::string& name, const std::string& value);
  void UnsetEnv(const std::string& name);
  void SetWorkDir(const std::string& dir);
  void SetStdin(StdinMode mode);  // default kPipe
  // With kTerminal: stdout and stderr go to the pty too (Terminal()),
  // instead of to their own pipes.
  void SetOutputToTerminal(bool on);
  // With SetOutputToTerminal: standard error goes to its own pipe (Err()) instead,
  // as under 2>file.
  void SetErrorToPipe(bool on);
  // Standard output goes to this file (made or emptied), or to /dev/null, as under
  // >path; Out() stays empty.
  void SetOutputToFile(const std::string& path);
  // RLIMIT_FSIZE in the child. kIgnored: SIGXFSZ ignored, so writes fail with
  // EFBIG; kDefault: as under a shell's ulimit -f, the signal ends a program that
  // does not ignore it.
  enum class SizeSignal { kIgnored, kDefault };
  void SetFileSizeLimit(rlim_t bytes, SizeSignal signal = SizeSignal::kIgnored);
  // The child starts with standard descriptor fd (0, 1 or 2) closed, as after <&-.
  void CloseInChild(int fd);
  // Standard output (1) or error (2) is a pipe whose reader has already gone, as in
  // `| true`: every write to it fails (or raises SIGPIPE).
  void BreakPipe(int fd);
  // Runs the child as this user and group alone (the parent must be root), from
  // before it changes to the work directory.
  void SetUser(uid_t uid, gid_t gid);

  // False if the child could not be started or exec failed; see Error().
  bool Start();
  const std::string& Error() const { return error_; }
  pid_t Pid() const { return pid_; }

  // To the pipe or the pty master (as typed keys). Output keeps being
  // drained meanwhile, so a full stdin cannot deadlock with a full stdout.
  bool WriteStdin(const std::string& bytes, int timeout_ms = kDefaultTimeoutMs);
  // Pipe: closes it (EOF). /dev/null: nothing. Terminal: false (no EOF there).
  bool CloseStdin();
  // To the child only, not its process group. False once it has been reaped.
  bool SendSignal(int sig);

  // Wait until the text shows up at or after byte offset `from` of that
  // stream. False on deadline or when the stream ended without it.
  bool WaitForStdout(const std::string& text, int timeout_ms = kDefaultTimeoutMs, size_t from = 0);
  bool WaitForStderr(const std::string& text, int timeout_ms = kDefaultTimeoutMs, size_t from = 0);
  bool WaitForTerminal(const std::string& text, int timeout_ms = kDefaultTimeoutMs, size_t from = 0);

  // Snapshots of what has arrived so far.
  std::string Out() const;
  std::string Err() const;
  std::string Terminal() const;

  // The pty's current settings (kTerminal only; after Wait too, as the child left
  // them), e.g. to see whether the child turned echo off.
  std::optional<termios> TerminalSettings() const;

  // Waits for exit and end of output. On deadline kills the child's process
  // group with SIGKILL and reports timed_out. May be called again: same result.
  RunResult Wait(int timeout_ms = kDefaultTimeoutMs);

 private:
  enum Stream { kOut, kErr, kTerm, kStreams };
  bool WaitFor(Stream s, const std::string& text, int timeout_ms, size_t from);
  void Pump();
  void Fail(const std::string& what);

  std::vector<std::string> argv_;
  std::map<std::string, std::optional<std::string>> env_changes_;
  std::string work_dir_;
  StdinMode stdin_mode_ = StdinMode::kPipe;
  bool output_to_terminal_ = false;
  bool error_to_pipe_ = false;
  std::string output_file_;
  std::optional<rlim_t> fsize_limit_;
  SizeSignal fsize_signal_ = SizeSignal::kIgnored;
  bool closed_in_child_[3] = {false, false, false};
  bool broken_pipe_[3] = {false, false, false};
  std::optional<std::pair<uid_t, gid_t>> user_;

  std::string error_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;                 // pipe write end, or a dup of the pty master
  int fds_[kStreams] = {-1, -1, -1};  // read ends, owned by the pump thread

  std::thread pump_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string bufs_[kStreams];
  bool open_[kStreams] = {false, false, false};
  bool reaped_ = false;
  bool pump_done_ = false;
  int status_ = 0;
  std::optional<RunResult> result_;
};

// Start with stdin on /dev/null and wait: the short form for children that
// need no interaction. A start failure gives exit_code -1 and the reason in err.
RunResult RunProgram(const std::vector<std::string>& argv, int timeout_ms = kDefaultTimeoutMs);

}  // namespace testsupport

#endif
