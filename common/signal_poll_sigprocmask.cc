#include "signal_poll.h"

#include <errno.h>

int PollWithSignalMask(struct pollfd* fds, nfds_t count, const struct timespec* timeout,
                       const sigset_t* mask) {
  sigset_t before;
  if (sigprocmask(SIG_SETMASK, mask, &before) != 0) return -1;
  // Rounded up: a wait never ends before its time.
  long long ms = static_cast<long long>(timeout->tv_sec) * 1000 + (timeout->tv_nsec + 999999) / 1000000;
  int r = poll(fds, count, ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms));
  int pollErrno = errno;
  (void)sigprocmask(SIG_SETMASK, &before, nullptr);  // the mask it gave back
  errno = pollErrno;
  return r;
}
