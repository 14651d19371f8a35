// The serial port and its termios.
//
// The port is opened exclusively (port_lock.h: a second run on the same port is
// refused, not mixed in) and non-blocking, and set raw with the line settings asked for:
// nothing of the line discipline (echo, signals, CR/LF mapping, XON/XOFF) touches a
// byte either way. Since tcsetattr succeeds when any part of a change took, the
// settings are read back and the port refused unless all of them are in force. The
// settings and driver flags found at open are kept and put back however the run
// ends: at close, at exit, and from the signal handlers (platform_signals.h).
// Because the port is non-blocking, a byte goes out with one write and only a full
// queue costs a wait; a read takes what is there and waits (platform_wait.h) only
// where nothing is after all. The caller bounds every wait with its own time-out.
//
// Owns: the open port's saved settings and what the driver's low-latency request
// did.
// Calls: platform_keyboard (terminal settings put back), platform_wait, port_latency,
// port_lock, port_queues, line_settings, wait_result and the OS.
#ifndef PLATFORM_PORT_H
#define PLATFORM_PORT_H

#include <cstdint>

#include "line_settings.h"
#include "port_latency.h"
#include "wait_result.h"

enum PortError {
  kPortOk,
  kPortMissing,    // no such device
  kPortNoAccess,   // permission denied
  kPortInUse,      // another program holds the port's lock
  kPortNotSerial,  // not a terminal device
  kPortRefused,    // the driver did not take the settings
  kPortOtherError,
};

// Opens the device exclusively and non-blocking, in raw mode with the given settings,
// asks the driver for low latency where it offers that, and drops stale input. Keeps
// the settings and driver flags it found, to put them back at close.
PortError PlatformOpenPort(const char* path, const LineSettings& settings, int* handle, int* osError);
// Waits (bounded) for the transmit queue to drain, puts the old settings back, closes.
void PlatformClosePort(int handle);

// What the last PlatformOpenPort did about the driver's low-latency flag.
LowLatency PlatformPortLatency();

// Reads what is waiting, up to max bytes, into buffer. Where nothing is there after
// all, it waits as PlatformWaitInput does, for timeoutUs at most. kWaitReady with
// *got > 0 bytes read; otherwise *got is 0 and the result says why.
WaitResult PlatformRead(int handle, uint8_t* buffer, int max, int64_t timeoutUs, int* got);
enum WriteResult { kWriteDone, kWriteFull, kWriteGone };
// Writes up to count bytes (at least 1) without blocking, in one call. kWriteDone
// with *written > 0 bytes taken by the driver; kWriteFull: the queue has no room
// just now (a pseudo-terminal whose reader lags); kWriteGone: the line is gone.
WriteResult PlatformWriteSome(int handle, const uint8_t* bytes, uint32_t count, uint32_t* written);

// ---- For the platform layer's other files ----

// The run's clean-up: the open port gets the settings and driver flags it had back.
// Async-signal-safe.
void PutPortBack();

#endif
