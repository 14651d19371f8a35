// Linux's answers to what the PC-file layer asks beyond POSIX (platform_files_os.h):
// unnamed files (O_TMPFILE) named later through /proc/self/fd, renameat2's swap,
// O_PATH, extended attributes and getrandom.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform_files_os.h"

namespace {

// The descriptor's entry in /proc, through which an unnamed file gets its name.
void ProcEntry(int fd, char* path, size_t size) { snprintf(path, size, "/proc/self/fd/%d", fd); }

}  // namespace

// The file could not be given a name later where /proc/self/fd is missing (the
// other way, linkat with AT_EMPTY_PATH, needs a privilege), which a container or a
// chroot may lack: then it is not made at all.
int OsCreateUnnamedFile(const char* folder) {
  int fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  char entry[64];
  ProcEntry(fd, entry, sizeof entry);
  struct stat viaProc, own;
  if (stat(entry, &viaProc) != 0 || fstat(fd, &own) != 0 || viaProc.st_dev != own.st_dev ||
      viaProc.st_ino != own.st_ino) {
    close(fd);
    return -1;
  }
  return fd;
}

bool OsGiveName(int fd, const char* path) {
  char entry[64];
  ProcEntry(fd, entry, sizeof entry);
  return linkat(AT_FDCWD, entry, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0;
}

bool OsExchangeNames(const char* a, const char* b) {
  return renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) == 0;
}

bool OsStatByWalk(const char* name, struct stat* info) {
  int fd = open(name, O_PATH | O_CLOEXEC);
  if (fd < 0) return false;
  bool walked = fstat(fd, info) == 0;
  close(fd);
  return walked;
}

bool OsHasExtendedAttributes(const char* path) { return listxattr(path, nullptr, 0) > 0; }

bool OsRandomBytes(unsigned char* bytes, size_t count) {
  return getrandom(bytes, count, 0) == static_cast<ssize_t>(count);
}
