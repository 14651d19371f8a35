// A system without the queue-count requests: poll says whether a byte is waiting,
// not how many, so the input count is 1 or 0; the output queue cannot be asked and
// counts as drained, so a write is paced by the driver's room alone.
#include "port_queues.h"

#include <fcntl.h>
#include <poll.h>

int PlatformInputCount(int handle) {
  struct pollfd fd = {handle, POLLIN, 0};
  int r = poll(&fd, 1, 0);
  if (r < 0 || (fd.revents & POLLNVAL) != 0) return -1;
  return (fd.revents & POLLIN) != 0 ? 1 : 0;
}

int PlatformOutputCount(int handle) { return fcntl(handle, F_GETFL) == -1 ? -1 : 0; }
