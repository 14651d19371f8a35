/*
 * Fills the sets of ending and fault signals; one list of break signals feeds both the ending set
 * and the break test, so they agree.
 */
#include "ending_signals.h"

#include <initializer_list>

namespace {

constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

void EndingSignalSet(sigset_t* set) {
  sigemptyset(set);
  for (int sig : kBreakSignals) sigaddset(set, sig);
  for (int sig : {SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU}) sigaddset(set, sig);
  // SIGRTMIN and SIGRTMAX may be known only at run time, so they cannot join a constant list.
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(set, sig);
  AddSystemEndingSignals(set);
}

bool IsBreakSignal(int sig) {
  for (int own : kBreakSignals) {
    if (sig == own) return true;
  }
  return false;
}

void FaultSignalSet(sigset_t* set) {
  sigemptyset(set);
  for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigaddset(set, sig);
}
