// For the libraries preloaded (LD_PRELOAD) into a tool under test, which stand in
// front of a C library function and pass on what they leave alone.
#ifndef TESTS_SUPPORT_PRELOAD_H
#define TESTS_SUPPORT_PRELOAD_H

#include <dlfcn.h>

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
