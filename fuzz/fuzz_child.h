// Runs one fuzz input in a child process of its own. The library ends a run with
// exit(1) where an error happens, which is correct there but fatal to libFuzzer, so
// the library call goes into a fork and the parent judges how the child ended:
// exit code 0 or 1 is fine; anything else (a signal, a sanitizer report, a broken
// invariant, no end within a few seconds) is re-raised in the parent with abort(),
// which libFuzzer records as a crash. The child's coverage is copied back to the
// parent so that libFuzzer still learns from what the library did.
#ifndef FUZZ_CHILD_H
#define FUZZ_CHILD_H

#include <cstddef>
#include <cstdint>

// A pseudo-terminal: the library opens the slave as its port, the parent keeps the master.
struct FuzzPty {
  int master = -1;
  char slavePath[64] = {};
};
void OpenFuzzPty(FuzzPty* pty);  // ends the fuzzer (exit code 2) when there is none
void CloseFuzzPty(FuzzPty* pty);

// What the parent may read back from the master while the child runs.
constexpr int kEchoAny = -1;
constexpr int kEchoNone = -2;

struct ChildRun {
  void (*body)(void* context) = nullptr;  // runs in the child
  void* context = nullptr;
  int master = -1;                // pty master to serve; -1: none
  const uint8_t* feed = nullptr;  // written to the master once the child calls ChildReady
  size_t feedSize = 0;
  int echo = kEchoAny;  // kEchoAny, kEchoNone or the one byte allowed back
};

// Sets up the environment every target shares (MU_TIMEOUT_MS); call once.
void FuzzSetUp();
void RunInChild(const ChildRun& run);

// In the child: the port is open, the feed may flow.
void ChildReady();
// In the child: an invariant does not hold.
[[noreturn]] void ChildFinding(const char* what);

#endif
