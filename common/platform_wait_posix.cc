// The waits with poll and the monotonic clock.
#include "platform_wait.h"

#include <errno.h>
#include <poll.h>
#include <time.h>

#include "platform_keyboard.h"
#include "port_queues.h"
#include "signal_poll.h"

namespace {

constexpr int kKeyboard = 0;  // standard input

struct timespec Timespec(int64_t us) {
  if (us < 0) us = 0;
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(us / 1000000);
  ts.tv_nsec = static_cast<long>((us % 1000000) * 1000);
  return ts;
}

// One wait on the port (events 0: keyboard only) and the keyboard.
WaitResult Wait(int handle, short events, int64_t timeoutUs) {
  PlatformStartKeyboard();
  // Ctrl-Z, fg and bg are taken only inside the poll, so whether the keyboard is
  // watched cannot change between the poll and the read that follows it.
  JobSignalsBlocked blocked;
  int64_t deadline = PlatformNowUs() + timeoutUs;
  for (;;) {
    struct pollfd fds[2];
    int n = 0;
    int portIndex = -1, keyIndex = -1;
    if (events != 0) {
      fds[n] = {handle, events, 0};
      portIndex = n++;
    }
    if (KeyboardWatched()) {
      fds[n] = {kKeyboard, POLLIN, 0};
      keyIndex = n++;
    }
    int64_t left = deadline - PlatformNowUs();
    if (left <= 0) return kWaitTimeout;
    struct timespec ts = Timespec(left);
    int r = PollWithSignalMask(fds, static_cast<nfds_t>(n), &ts, blocked.Before());
    if (r < 0 && errno != EINTR) return kWaitHangup;
    if (r <= 0) continue;
    if (keyIndex >= 0 && fds[keyIndex].revents != 0 && KeyboardWatched() && TakeKeys()) {
      return kWaitEscape;
    }
    if (portIndex >= 0) {
      short got = fds[portIndex].revents;
      if (got & (POLLHUP | POLLERR | POLLNVAL)) {
        // A hung-up line can still hold bytes that arrived before it went.
        return (events == POLLIN && PlatformInputCount(handle) > 0) ? kWaitReady : kWaitHangup;
      }
      if (got & events) return kWaitReady;
    }
  }
}

}  // namespace

WaitResult PlatformWaitInput(int handle, int64_t timeoutUs) { return Wait(handle, POLLIN, timeoutUs); }

WaitResult PlatformWaitWritable(int handle, int64_t timeoutUs) { return Wait(handle, POLLOUT, timeoutUs); }

WaitResult PlatformPause(int64_t timeoutUs) { return Wait(-1, 0, timeoutUs); }

int64_t PlatformNowUs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
