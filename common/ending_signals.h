// Which signals end a run, and how. The clean-up handler takes them, and placing a
// copy holds the ending ones off: one set, so that what the handler ends, placing
// also holds. The platform layer's part. What every POSIX system has is in
// ending_signals_posix.cc; a system's own signals come from one file per system
// (ending_signals_linux.cc, ending_signals_none.cc).
// Owns: nothing.
// Calls: the OS.
#ifndef ENDING_SIGNALS_H
#define ENDING_SIGNALS_H

#include <signal.h>

// Empties set, then adds every signal that comes from outside (a key, kill, a timer,
// a limit) and whose default action ends the process: SIGKILL and SIGSTOP aside,
// which no handler can take, and SIGPIPE and SIGXFSZ, which the run ignores so that
// the write fails instead.
void EndingSignalSet(sigset_t* set);
// SIGINT, SIGTERM, SIGHUP and SIGQUIT: the user breaks the run off, which ends with
// its message and exit code 1. Every other ending signal, after the same clean-up
// and message, ends the process with itself.
bool IsBreakSignal(int sig);
// Empties set, then adds the signals of a fault in the program itself (SIGSEGV,
// SIGBUS, SIGABRT, ...): the port and the terminal are put back and the process
// ends with the same signal. They are never held: a fault while held ends the
// process without the clean-up.
void FaultSignalSet(sigset_t* set);

// The system's own ending signals, beyond those of POSIX.
void AddSystemEndingSignals(sigset_t* set);

#endif
