// How much the serial driver holds each way: the bytes received and not yet read,
// the bytes written and not yet sent. The serial port asks before it reads (so that
// a read never waits) and before it writes (so that the line itself paces the
// sender), and the close waits on it for the queue to drain. POSIX has no such
// request; one file per kind of system answers:
//   port_queues_ioctl.cc: FIONREAD and TIOCOUTQ, which Linux and the BSDs have;
//   port_queues_poll.cc: only what poll can tell, for a system without them: one
//     byte waiting or none, and an output queue taken as drained.
// Owns: nothing.
// Calls: the OS.
#ifndef PORT_QUEUES_H
#define PORT_QUEUES_H

int PlatformInputCount(int handle);   // bytes waiting to be read; -1 on error
int PlatformOutputCount(int handle);  // bytes written but not yet sent; -1 on error

#endif
