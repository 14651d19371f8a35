// The driver's own counts of its two queues.
#include "port_queues.h"

#include <sys/ioctl.h>

int PlatformInputCount(int handle) {
  int n = 0;
  return ioctl(handle, FIONREAD, &n) == 0 ? n : -1;
}

int PlatformOutputCount(int handle) {
  int n = 0;
  return ioctl(handle, TIOCOUTQ, &n) == 0 ? n : -1;
}
