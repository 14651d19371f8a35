// Linux: USB-serial adapters (FTDI's among them) hold received bytes back for their
// latency timer, 16 ms by default, and a stop-and-wait protocol pays that for every
// block. Drivers that answer TIOCGSERIAL take ASYNC_LOW_LATENCY as the request for
// their shortest timer. A pty or a driver without the request is left as it is.
#include "port_latency.h"

#include <linux/serial.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>

#include <atomic>

namespace {

// Read by the clean-up handler: the flags are complete before the mark says so.
struct serial_struct serialSaved;
volatile sig_atomic_t serialChanged = 0;

}  // namespace

LowLatency AskPortLowLatency(int fd) {
  struct serial_struct serial;
  memset(&serial, 0, sizeof serial);
  if (ioctl(fd, TIOCGSERIAL, &serial) != 0) return kLatencyNotOffered;
  if (serial.flags & ASYNC_LOW_LATENCY) return kLatencyAlreadyLow;
  serialSaved = serial;
  std::atomic_signal_fence(std::memory_order_release);
  serialChanged = 1;  // before the change, so a signal in between still restores
  serial.flags |= ASYNC_LOW_LATENCY;
  if (ioctl(fd, TIOCSSERIAL, &serial) != 0) {
    serialChanged = 0;
    return kLatencyRefused;
  }
  return kLatencyAsked;
}

void PutPortLatencyBack(int fd) {
  if (!serialChanged) return;
  std::atomic_signal_fence(std::memory_order_acquire);
  ioctl(fd, TIOCSSERIAL, &serialSaved);
  serialChanged = 0;
}
