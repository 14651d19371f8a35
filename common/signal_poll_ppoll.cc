/*
 * Forwards the wait to ppoll, leaving its result and errno untouched.
 */
#include "signal_poll.h"

int PollWithSignalMask(struct pollfd* fds, nfds_t count, const struct timespec* timeout,
                       const sigset_t* mask) {
  // A null timeout here waits without limit.
  return ppoll(fds, count, timeout, mask);
}
