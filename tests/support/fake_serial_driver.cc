// A stand-in for a USB-serial driver's TIOCGSERIAL and TIOCSSERIAL, preloaded
// (LD_PRELOAD) into a tool that runs on a pseudo-terminal, which has neither. Every
// such request is answered from a flags word of its own and written to the file
// named by FAKE_SERIAL_LOG, one line each: "get 0040", "set 2040", or "set 2040
// refused". FAKE_SERIAL_FLAGS (hex) is the driver's flags at the start;
// FAKE_SERIAL_REFUSE=1 makes it refuse every set. Without FAKE_SERIAL_LOG, every
// such request goes to the real ioctl. FAKE_SERIAL_COUNT_AHEAD=1 makes FIONREAD
// count one byte more than is there, as a driver whose count runs ahead of its data.
// FAKE_SERIAL_QUEUE_HELD=1 takes the first descriptor asked for TIOCOUTQ for the
// port, and once anything has been written to it, TIOCOUTQ reports a byte not yet
// sent for ever, as from a driver whose line is held (flow control).
// FAKE_SERIAL_CLOSE_ERRNO=1 makes every close that succeeds leave errno at EIO, which
// POSIX allows: only a failed call's errno says anything.
#include <asm/ioctls.h>
#include <errno.h>
#include <linux/serial.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "support/preload.h"

namespace {

int driverFlags = -1;      // -1 until the first request
int heldPort = -1;         // FAKE_SERIAL_QUEUE_HELD: the port's descriptor
bool heldWritten = false;  // something was written to it

void Log(const char* verb, int flags, const char* tail) {
  FILE* log = fopen(getenv("FAKE_SERIAL_LOG"), "a");
  if (log == nullptr) return;
  fprintf(log, "%s %04x%s\n", verb, flags, tail);
  fclose(log);
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  if (getenv("FAKE_SERIAL_LOG") != nullptr && (request == TIOCGSERIAL || request == TIOCSSERIAL)) {
    if (driverFlags < 0) {
      const char* start = getenv("FAKE_SERIAL_FLAGS");
      driverFlags = start != nullptr ? static_cast<int>(strtol(start, nullptr, 16)) : 0;
    }
    auto* serial = static_cast<struct serial_struct*>(argument);
    if (request == TIOCGSERIAL) {
      memset(serial, 0, sizeof *serial);
      serial->flags = driverFlags;
      Log("get", driverFlags, "");
      return 0;
    }
    if (getenv("FAKE_SERIAL_REFUSE") != nullptr) {
      Log("set", serial->flags, " refused");
      errno = EPERM;
      return -1;
    }
    driverFlags = serial->flags;
    Log("set", driverFlags, "");
    return 0;
  }
  if (request == FIONREAD && getenv("FAKE_SERIAL_COUNT_AHEAD") != nullptr) {
    // A count ahead of the data: one byte more than a read finds.
    int result = RealIoctl(fd, request, argument);
    if (result == 0) ++*static_cast<int*>(argument);
    return result;
  }
  if (request == TIOCOUTQ && getenv("FAKE_SERIAL_QUEUE_HELD") != nullptr) {
    if (heldPort < 0) heldPort = fd;
    int result = RealIoctl(fd, request, argument);
    if (result == 0 && fd == heldPort && heldWritten) *static_cast<int*>(argument) = 1;
    return result;
  }
  return RealIoctl(fd, request, argument);
}
PRELOAD_IOCTL_BY_EITHER_NAME

extern "C" ssize_t write(int fd, const void* data, size_t count) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static Write real = NextDefinition<Write>("write");
  ssize_t n = real(fd, data, count);
  if (n > 0 && fd == heldPort) heldWritten = true;
  return n;
}

extern "C" int close(int fd) {
  using Close = int (*)(int);
  static Close real = NextDefinition<Close>("close");
  int result = real(fd);
  if (result == 0 && getenv("FAKE_SERIAL_CLOSE_ERRNO") != nullptr) errno = EIO;
  return result;
}
