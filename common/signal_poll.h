// One poll during which the signal mask is another: the waits keep the job-control
// signals blocked, so that the keyboard's state cannot change between the poll and
// what they do after it, and take them only while they sleep in the poll. POSIX has
// poll but no such call; one file per kind of system answers:
//   signal_poll_ppoll.cc: ppoll, which sets the mask and polls in one step (Linux,
//     the BSDs);
//   signal_poll_sigprocmask.cc: the mask set, poll, the mask put back, for a system
//     without it. A signal that comes between the first step and the poll is taken
//     at once, and the poll that follows may then look at a keyboard that has just
//     changed: until its time is up, or until the next key.
// Owns: nothing.
// Calls: the OS.
#ifndef SIGNAL_POLL_H
#define SIGNAL_POLL_H

#include <poll.h>
#include <signal.h>
#include <time.h>

// As poll, for timeout at most, with mask in force while it waits. -1 with errno as
// poll's (EINTR when a signal came).
int PollWithSignalMask(struct pollfd* fds, nfds_t count, const struct timespec* timeout,
                       const sigset_t* mask);

#endif
