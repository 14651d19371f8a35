// The serial driver's low-latency request, where a system has one. The platform
// layer's port code calls it. One file per system answers it: port_latency_linux.cc
// (TIOCGSERIAL), port_latency_none.cc for a system without such a request.
// Owns: what it changed in the driver, to put it back.
// Calls: the OS.
#ifndef PORT_LATENCY_H
#define PORT_LATENCY_H

// What the last PlatformOpenPort did about the driver's low-latency flag.
enum LowLatency {
  kLatencyNotOffered,  // the driver has no such request (a pty, most plain UARTs)
  kLatencyAlreadyLow,  // it was on already
  kLatencyAsked,       // turned on; it goes off again at close
  kLatencyRefused,     // the driver did not take it
};

// Asks the driver of the open port fd for its shortest latency, keeping what it had
// so that PutPortLatencyBack can restore it.
LowLatency AskPortLowLatency(int fd);
// Puts back what AskPortLowLatency changed, if anything. Async-signal-safe: the
// clean-up handler calls it.
void PutPortLatencyBack(int fd);

#endif
