// The signals that end a run: the clean-up handler takes them, and placing a copy
// holds them off. One set, so that what the handler ends, placing also holds. The
// platform layer fills it; it calls only the OS.
#ifndef ENDING_SIGNALS_H
#define ENDING_SIGNALS_H

#include <signal.h>

// Empties set, then adds every signal that ends a run.
void EndingSignalSet(sigset_t* set);

#endif
