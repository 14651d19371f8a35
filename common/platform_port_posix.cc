// The serial port with termios and non-blocking reads and writes.
#include "platform_port.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "platform_keyboard.h"
#include "platform_wait.h"
#include "port_lock.h"
#include "port_queues.h"

namespace {

constexpr int64_t kCloseDrainUs = 2000000;

// What has to be put back, read by the signal handlers. The saved settings are
// complete before portFd says they are there (a signal fence between the two).
volatile sig_atomic_t portFd = -1;  // portSaved holds the port's own settings
struct termios portSaved;
LowLatency portLatency = kLatencyNotOffered;

speed_t SpeedConstant(long bitsPerSecond) {
  switch (bitsPerSecond) {
    case 75: return B75;
    case 150: return B150;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    default: return B9600;
  }
}

tcflag_t FramingFlags(const LineSettings& settings) {
  tcflag_t flags = settings.dataBits == 7 ? CS7 : CS8;
  if (settings.parity == 'E') flags |= PARENB;
  if (settings.parity == 'O') flags |= PARENB | PARODD;
  if (settings.stopBits == 2) flags |= CSTOPB;
  return flags;
}

}  // namespace

PortError PlatformOpenPort(const char* path, const LineSettings& settings, int* handle, int* osError) {
  *handle = -1;
  *osError = 0;
  int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    *osError = error;
    if (error == ENOENT || error == ENXIO || error == ENODEV) return kPortMissing;
    if (error == EACCES || error == EPERM) return kPortNoAccess;
    return kPortOtherError;
  }
  switch (LockPort(fd, osError)) {
    case kLockTaken: break;
    case kLockHeld: close(fd); return kPortInUse;
    case kLockFailed: close(fd); return kPortOtherError;
  }
  struct termios old;
  if (tcgetattr(fd, &old) != 0) {
    *osError = errno;
    close(fd);
    return kPortNotSerial;
  }
  portSaved = old;
  std::atomic_signal_fence(std::memory_order_release);
  portFd = fd;  // from here on the old settings are put back at exit

  struct termios t = old;
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
  t.c_cflag |= CLOCAL | CREAD | FramingFlags(settings);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  speed_t speed = SpeedConstant(settings.bitsPerSecond);
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  // tcsetattr succeeds when any part of the change took, so read the result back.
  // Only a failed call has an errno to tell; settings that did not take have none.
  struct termios now;
  bool set = tcsetattr(fd, TCSANOW, &t) == 0 && tcgetattr(fd, &now) == 0;
  if (!set) *osError = errno;
  if (!set || cfgetospeed(&now) != speed || cfgetispeed(&now) != speed ||
      (now.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB)) != FramingFlags(settings) ||
      (now.c_lflag & (ICANON | ECHO | ISIG)) != 0 || (now.c_oflag & OPOST) != 0 ||
      (now.c_iflag & (IXON | IXOFF | ICRNL)) != 0) {
    PlatformClosePort(fd);
    return kPortRefused;
  }
  portLatency = AskPortLowLatency(fd);
  (void)tcflush(fd, TCIFLUSH);  // stale input left in place is dropped before each send anyway
  // The port stays non-blocking: a byte goes out with one write, and only a full
  // queue costs a wait, which the caller bounds with its own time-out.
  *handle = fd;
  return kPortOk;
}

void PlatformClosePort(int handle) {
  int64_t deadline = PlatformNowUs() + kCloseDrainUs;
  while (PlatformOutputCount(handle) > 0 && PlatformNowUs() < deadline) {
    struct timespec ts = {0, 1000000};
    nanosleep(&ts, nullptr);
  }
  if (handle == portFd) {
    SetTerminalSettings(handle, &portSaved);
    PutPortLatencyBack(handle);
    portFd = -1;
  }
  close(handle);
}

void PutPortBack() {
  int fd = portFd;
  if (fd >= 0) {
    std::atomic_signal_fence(std::memory_order_acquire);
    SetTerminalSettings(fd, &portSaved);
    PutPortLatencyBack(fd);
  }
}

LowLatency PlatformPortLatency() { return portLatency; }

WaitResult PlatformRead(int handle, uint8_t* buffer, int max, int64_t timeoutUs, int* got) {
  *got = 0;
  int64_t deadline = PlatformNowUs() + timeoutUs;
  for (;;) {
    ssize_t n = read(handle, buffer, static_cast<size_t>(max));
    if (n > 0) {
      *got = static_cast<int>(n);
      return kWaitReady;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno != EAGAIN) return kWaitHangup;  // end of file or EIO: the device is gone
    // Nothing there after all (another reader took it, or the driver's count was
    // ahead of its data): wait for it as for any other byte.
    WaitResult waited = PlatformWaitInput(handle, deadline - PlatformNowUs());
    if (waited != kWaitReady) return waited;
  }
}

WriteResult PlatformWriteSome(int handle, const uint8_t* bytes, uint32_t count, uint32_t* written) {
  *written = 0;
  for (;;) {
    ssize_t n = write(handle, bytes, count);
    if (n > 0) {
      *written = static_cast<uint32_t>(n);
      return kWriteDone;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN ? kWriteFull : kWriteGone;
  }
}
