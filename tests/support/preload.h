// For the libraries preloaded (LD_PRELOAD) into a tool under test, which stand in
// front of a C library function and pass on what they leave alone.
#ifndef TESTS_SUPPORT_PRELOAD_H
#define TESTS_SUPPORT_PRELOAD_H

#include <dlfcn.h>
#include <sys/types.h>

// A 32-bit program built with 64-bit times (glibc's _TIME_BITS=64) calls ioctl by
// the C library's name __ioctl_time64. A library that stands in front of ioctl puts
// this beside its definition of ioctl, to be called by either name.
#if defined(__GLIBC__) && __TIMESIZE == 32
#define PRELOAD_IOCTL_BY_EITHER_NAME \
  extern "C" int __ioctl_time64(int, unsigned long, ...) __attribute__((alias("ioctl")));
#else
#define PRELOAD_IOCTL_BY_EITHER_NAME
#endif

// Internal linkage on purpose: an inline function with external linkage would be
// one symbol across every preloaded library, and the first library's copy would
// then look up "the next" definition from the wrong place.
namespace {

// The definition of `name` that comes after this library's own: the C library's.
template <typename F>
F NextDefinition(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int RealIoctl(int fd, unsigned long request, void* argument) {
  using Ioctl = int (*)(int, unsigned long, ...);
  static Ioctl real = NextDefinition<Ioctl>("ioctl");
  return real(fd, request, argument);
}

}  // namespace

#endif  // TESTS_SUPPORT_PRELOAD_H
