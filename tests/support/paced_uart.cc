// A stand-in for a real UART's transmit queue, preloaded (LD_PRELOAD) into a tool
// that runs on a pseudo-terminal. A pty takes every byte at once and always
// reports an empty queue, so a tool's block leaves in a burst and a byte that the
// handheld sends meanwhile arrives only after the whole block. With
// PACED_UART_BPS=N, the first descriptor asked for TIOCOUTQ is taken for the port:
// what is written to it counts as queued until N bits per second (ten bits a byte)
// would have carried it, and TIOCOUTQ reports the bytes still queued. The bytes
// themselves go through at once. Without PACED_UART_BPS nothing changes.
#include <asm/ioctls.h>
#include <stdarg.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "support/preload.h"

namespace {

int portFd = -1;
long long queueEmptyUs = 0;  // when the last byte written will have left

long long NowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

long long CharacterUs() {
  const char* bps = getenv("PACED_UART_BPS");
  long rate = bps != nullptr ? atol(bps) : 0;
  return rate > 0 ? 10000000LL / rate : 0;
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  long long characterUs = CharacterUs();
  if (characterUs > 0 && request == TIOCOUTQ) {
    if (portFd < 0) portFd = fd;
    if (fd == portFd) {
      long long left = queueEmptyUs - NowUs();
      *static_cast<int*>(argument) = left > 0 ? static_cast<int>((left + characterUs - 1) / characterUs) : 0;
      return 0;
    }
  }
  return RealIoctl(fd, request, argument);
}
PRELOAD_IOCTL_BY_EITHER_NAME

extern "C" ssize_t write(int fd, const void* data, size_t count) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static Write real = NextDefinition<Write>("write");
  ssize_t n = real(fd, data, count);
  if (fd == portFd && n > 0) {
    long long now = NowUs();
    long long start = queueEmptyUs > now ? queueEmptyUs : now;
    queueEmptyUs = start + n * CharacterUs();
  }
  return n;
}
