/*
 * Takes an flock on the port, which closing fd's last duplicate releases.
 */
#include "port_lock.h"

#include <errno.h>
#include <sys/file.h>

PortLock LockPort(int fd, int* osError) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return kLockTaken;
  *osError = errno;
  return errno == EWOULDBLOCK ? kLockHeld : kLockFailed;
}
