#include "port_lock.h"

#include <errno.h>
#include <fcntl.h>

PortLock LockPort(int fd, int* osError) {
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;  // from the start, length 0: all of it
  if (fcntl(fd, F_SETLK, &whole) == 0) return kLockTaken;
  *osError = errno;
  return errno == EACCES || errno == EAGAIN ? kLockHeld : kLockFailed;
}
