// Serves the ZAURUS engine on the master side of a pseudo-terminal, so that
// the PC programs can open the slave side as their serial port.
#ifndef ZSIM_PTY_PEER_H_
#define ZSIM_PTY_PEER_H_

#include <termios.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "storage.h"
#include "zaurus.h"

namespace zsim {

// What the PC put on its port, read from the slave side.
struct LineSettings {
  int baud = 0;       // 0 for a rate outside 50..230400
  int data_bits = 0;  // 5 to 8; always 8 on a Linux pty
  char parity = 'N';  // 'N', 'E' or 'O'; always 'N' on a Linux pty
  int stop_bits = 1;  // 1 or 2
  bool raw = false;   // every flag that cfmakeraw clears is clear
  termios tio{};      // the whole record
};

enum class PeerEnd {
  kRunning,
  kLinkEnded,  // CLE answered and the PC let go of the line
  kHungUp,     // a hang-up fault closed the master side
  kTimeLimit,
  kStopped,  // Stop() was called
  kFailed,   // the pty broke; see Error()
};

const char* PeerEndName(PeerEnd end);

// A time limit of this many milliseconds: none.
constexpr int kNoTimeLimit = 0;

class PtyPeer {
 public:
  PtyPeer() = default;
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  // Opens the pty pair and keeps a slave descriptor of its own, so that the
  // line stays up while PC programs open and close it one after another.
  // From here on every open and close of the slave by others is counted.
  // The slave starts raw at 110 bit/s with 2 stop bits: settings no PC
  // program asks for, so a test sees whether one set its own. (A Linux pty
  // always reports 8 data bits and no parity, whatever was asked for.)
  bool Open();
  const std::string& SlavePath() const { return slave_path_; }
  const std::string& Error() const { return error_; }

  // Call these before serving.
  bool SetTraceFile(const std::string& path);
  void SetNotesToStderr(bool on) { notes_to_stderr_ = on; }
  // Keeps the trace and the notes in memory for Trace() and Notes(); without
  // it they only go to the trace file and standard error, if asked for.
  void KeepTrace(bool on) { keep_trace_ = on; }
  bool SetSlaveSettings(const termios& tio);
  // Paces both directions to this many bits per second, ten bits a byte; 0 (the
  // default) moves bytes as fast as the pty does.
  void SetBitRate(long bits_per_second) { bits_per_second_ = bits_per_second; }
  // Hands our bytes to the pty only every burst_ms milliseconds, as the latency
  // timer of a USB-serial adapter on the PC's side does; 0 (the default): at once.
  void SetAdapterBurst(long burst_ms) { adapter_burst_ms_ = burst_ms; }

  // Serves in the calling thread until the link ends, the hang-up, the time
  // limit (kNoTimeLimit: none) or Stop(). After CLE it waits (at most a few
  // seconds) for the PC to read our last byte and close the line. Whenever the
  // last PC program that has the line open closes it, what it left unfinished
  // is dropped; another program opening and closing the line meanwhile (one
  // refused because the port is in use) leaves the exchange alone.
  PeerEnd Serve(const Config& config, Storage& storage, int time_limit_ms);
  // The same in a thread of its own; `storage` must outlive it.
  void Start(const Config& config, Storage& storage, int time_limit_ms);
  // True once serving has ended; waits at most timeout_ms.
  bool WaitDone(int timeout_ms);
  // Ends Serve soon. Only write(2) inside: safe from a signal handler.
  void Stop();

  PeerEnd End() const;
  // With KeepTrace: one line per run of bytes in one direction,
  // "PC> 01 01 FE ..." for the PC's bytes and "ZA< 06" for ours; engine
  // notes as "-- text".
  std::string Trace() const;
  std::vector<std::string> Notes() const;
  // With KeepTrace: true once a note holding `text` has come; waits at most
  // timeout_ms.
  bool WaitForNote(const std::string& text, int timeout_ms) const;
  // Live while the line is up, else as it was when serving ended.
  bool GetLineSettings(LineSettings* out) const;

 private:
  void TraceBytes(char direction, const std::string& bytes);
  void TraceNote(const std::string& note);
  bool WriteSome(std::string* pending);
  void WatchOpens();
  bool TakeLetGo();
  void Linger(long long deadline_ms);
  void CloseSlave();

  int master_ = -1;
  int slave_ = -1;
  int wake_[2] = {-1, -1};
  int opens_watch_ = -1;  // inotify on the slave; -1 where the system cannot watch
  int pc_opens_ = 0;      // the slave's open descriptions that others hold
  std::string slave_path_;
  std::string error_;
  FILE* trace_file_ = nullptr;
  bool notes_to_stderr_ = false;
  bool keep_trace_ = false;
  long bits_per_second_ = 0;
  long adapter_burst_ms_ = 0;

  mutable std::mutex mu_;  // guards what follows and slave_ against GetLineSettings
  std::condition_variable done_cv_;
  mutable std::condition_variable note_cv_;  // a note has come
  bool done_ = false;
  PeerEnd end_ = PeerEnd::kRunning;
  std::string trace_;
  char trace_direction_ = 0;
  std::vector<std::string> notes_;
  bool have_snapshot_ = false;
  termios snapshot_{};
  std::thread thread_;
};

}  // namespace zsim

#endif  // ZSIM_PTY_PEER_H_
