// Where the running program lies, from the kernel's link to its file: the same
// answer whichever way the program was started (a path, PATH, a link to it).
#include "platform_folder.h"

#include <unistd.h>

#include <cstring>

bool PlatformProgramFolder(char* out, size_t size) {
  if (size < 2) return false;
  ssize_t n = readlink("/proc/self/exe", out, size - 1);
  if (n <= 0) return false;
  out[n] = '\0';
  char* slash = strrchr(out, '/');
  if (slash == nullptr) return false;
  *slash = '\0';
  return true;
}
