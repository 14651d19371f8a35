// Linux's own signals whose default action ends the process.
#include "ending_signals.h"

void AddSystemEndingSignals(sigset_t* set) {
  sigaddset(set, SIGIO);  // SIGPOLL too: the same signal here
  sigaddset(set, SIGPWR);
#ifdef SIGSTKFLT  // not on every processor Linux runs on
  sigaddset(set, SIGSTKFLT);
#endif
}
