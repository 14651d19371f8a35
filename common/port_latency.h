// The serial driver's low-latency request, where a system has one. The platform
// layer's port code calls it; it calls only the OS. One file per system answers it:
// port_latency_linux.cc (TIOCGSERIAL), port_latency_none.cc for a system without
// such a request.
#ifndef PORT_LATENCY_H
#define PORT_LATENCY_H

#include "platform.h"

// Asks the driver of the open port fd for its shortest latency, keeping what it had
// so that PutPortLatencyBack can restore it.
LowLatency AskPortLowLatency(int fd);
// Puts back what AskPortLowLatency changed, if anything. Async-signal-safe: the
// clean-up handler calls it.
void PutPortLatencyBack(int fd);

#endif
