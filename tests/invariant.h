// The promise every run must keep, checked after a real program has run against
// zaurus-sim with faults: exit 0 means the copy is exact (and so no name was
// refused), exit 1 means nothing was
// harmed (every PC file as it was, or replaced by an exact copy of a fetch that had
// finished before the failure; no temporary file; the port's settings back), and no
// run outlives its bound. The fault matrix and the soak both judge by it.
#ifndef TESTS_INVARIANT_H
#define TESTS_INVARIANT_H

#include <sys/resource.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e.h"

namespace e2e {

// One run: a tool, its names, the simulator's faults and what the PC side does.
struct FaultRun {
  std::string tool;
  std::vector<std::string> args;     // after -p<line> -y
  std::vector<std::string> simArgs;  // --fault ..., --block-size ...
  rlim_t fileSizeLimit = 0;          // a full disk for the PC's files; 0: none
  std::string timeoutMs = "400";     // MU_TIMEOUT_MS
  testsupport::StdinMode stdinMode = testsupport::StdinMode::kPipe;
  int boundMs = 10000;  // the run must end within this
  // Bits per second of a line paced like a real one: the simulator's bytes come
  // at this pace (--bps), and the tool's port drains at it (paced_uart.cc). 0: a
  // bare pty, every byte at once.
  int bitsPerSecond = 0;
  // The handheld refuses a name, at its opening command or its request: that name
  // is not done, so the run must not end with exit 0.
  bool nameRefused = false;
  // Called once the tool runs, e.g. to press ESC or send a signal.
  std::function<void(testsupport::ChildProcess&)> during;
};

// The folders of one run and what they held before it.
struct Workbench {
  TempDir zaurus, pc;
  Bytes handheldFile;  // MEMO.TXT on the handheld
  Bytes pcOld;         // the PC's own MEMO.TXT
  Bytes pcSend;        // SEND.DAT, for MuPut
  std::vector<std::string> pcEntries;

  // Writes the files; BAD.DAT is a PC file whose reads fail.
  bool Prepare(const Bytes& handheld, const Bytes& old, const Bytes& send);
};

struct Outcome {
  RunResult result;
  std::vector<std::string> problems;  // empty: the promise held
  size_t bytesLost = 0;               // PC bytes changed, or bytes a copy got wrong
};

// Runs the tool to its end (or its bound) and judges what it left.
Outcome RunAndJudge(Workbench& bench, const FaultRun& run);

}  // namespace e2e

#endif
