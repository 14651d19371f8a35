// What the PC-file layer asks beyond POSIX (platform_files_os.h), answered for a
// system that has none of it: the layer then names its copy from the start, renames
// instead of swapping, looks up free space instead of reserving it, and knows of no
// extended attributes or inode flags to keep. A port that has some of these (BSD's O_PATH, macOS's renamex_np
// and extended attributes) gives them in a file of its own, as platform_files_linux.cc does.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform_files_os.h"

int OsCreateUnnamedFile(const char*, mode_t) { return -1; }

bool OsGiveName(int, const char*) {
  errno = ENOSYS;
  return false;
}

bool OsExchangeNames(const char*, const char*) {
  errno = ENOSYS;
  return false;
}

bool OsRenameNoReplace(const char*, const char*) {
  errno = ENOSYS;
  return false;
}

bool OsStatByWalk(const char* name, struct stat* info) { return stat(name, info) == 0; }

bool OsMatchExtendedAttributes(int, int) { return true; }

bool OsMatchInodeFlags(int, int) { return true; }

SpaceReserved OsReserveSpace(int, off_t) { return kCannotReserve; }

bool OsRandomBytes(unsigned char* bytes, size_t count) {
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = read(fd, bytes, count);
  close(fd);
  return n == static_cast<ssize_t>(count);
}
