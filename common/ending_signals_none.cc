// A system with no ending signals beyond those of POSIX.
#include "ending_signals.h"

void AddSystemEndingSignals(sigset_t*) {}
