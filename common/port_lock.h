// Exclusive use of the port: a second run on the same port (or another program that
// locks it the same way) is refused instead of mixing its bytes into this one's.
// POSIX has only record locks, which a process loses when it closes any descriptor
// of the file; one file per kind of system answers:
//   port_lock_flock.cc: flock, which Linux and the BSDs have, and which terminal
//     programs use on serial ports too;
//   port_lock_fcntl.cc: a record lock over the whole device, for a system without
//     flock.
// Owns: nothing.
// Calls: the OS.
#ifndef PORT_LOCK_H
#define PORT_LOCK_H

enum PortLock {
  kLockTaken,
  kLockHeld,    // another process holds it
  kLockFailed,  // the lock could not be asked for
};
// Locks the open port fd for this process alone, without waiting. *osError gets
// errno where it is not taken.
PortLock LockPort(int fd, int* osError);

#endif
