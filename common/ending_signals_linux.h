// The signals that end a run: the clean-up handler takes them, and placing a copy
// holds them off. One list, so that what the handler ends, placing also holds.
#ifndef ENDING_SIGNALS_LINUX_H
#define ENDING_SIGNALS_LINUX_H

#include <signal.h>

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

#endif
