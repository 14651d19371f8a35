// Linux's answers to what the PC-file layer asks beyond POSIX (platform_files_os.h):
// unnamed files (O_TMPFILE) named later through /proc/self/fd, renameat2's swap and
// no-replace, O_PATH, extended attributes, inode flags, fallocate and getrandom.
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <vector>

#include "platform_files_os.h"

namespace {

// The descriptor's entry in /proc, through which an unnamed file gets its name.
// The callers' 64 bytes hold any such path.
void ProcEntry(int fd, char* path, size_t size) { (void)snprintf(path, size, "/proc/self/fd/%d", fd); }

}  // namespace

// The file could not be given a name later where /proc/self/fd is missing (the
// other way, linkat with AT_EMPTY_PATH, needs a privilege), which a container or a
// chroot may lack: then it is not made at all.
int OsCreateUnnamedFile(const char* folder, mode_t mode) {
  int fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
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

bool OsRenameNoReplace(const char* a, const char* b) {
  return renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_NOREPLACE) == 0;
}

bool OsStatByWalk(const char* name, struct stat* info) {
  int fd = open(name, O_PATH | O_CLOEXEC);
  if (fd < 0) return false;
  bool walked = fstat(fd, info) == 0;
  close(fd);
  return walked;
}

namespace {

// The names of the file's extended attributes, each ended by a NUL; empty where the
// file system has none. False when they cannot be read.
bool AttributeNames(int fd, std::vector<char>* names) {
  for (;;) {
    ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP)) size = 0;
    if (size < 0) return false;
    names->resize(static_cast<size_t>(size));
    if (size == 0) return true;
    ssize_t n = flistxattr(fd, names->data(), names->size());
    if (n >= 0) {
      names->resize(static_cast<size_t>(n));
      return true;
    }
    if (errno != ERANGE) return false;  // it grew in between: once more
  }
}

// The value of one attribute. False when the file has none of that name, or it
// cannot be read.
bool AttributeValue(int fd, const char* name, std::vector<char>* value) {
  for (;;) {
    ssize_t size = fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return false;
    value->resize(static_cast<size_t>(size));
    ssize_t n = fgetxattr(fd, name, value->data(), value->size());
    if (n >= 0) {
      value->resize(static_cast<size_t>(n));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

bool Listed(const std::vector<char>& names, const char* name) {
  for (size_t at = 0; at < names.size(); at += strlen(&names[at]) + 1) {
    if (strcmp(&names[at], name) == 0) return true;
  }
  return false;
}

}  // namespace

bool OsMatchExtendedAttributes(int from, int to) {
  std::vector<char> fromNames, toNames, fromValue, toValue;
  if (!AttributeNames(from, &fromNames) || !AttributeNames(to, &toNames)) return false;
  for (size_t at = 0; at < fromNames.size(); at += strlen(&fromNames[at]) + 1) {
    const char* name = &fromNames[at];
    if (!AttributeValue(from, name, &fromValue)) return false;
    if (AttributeValue(to, name, &toValue) && toValue == fromValue) continue;
    if (fsetxattr(to, name, fromValue.data(), fromValue.size(), 0) != 0) return false;
  }
  for (size_t at = 0; at < toNames.size(); at += strlen(&toNames[at]) + 1) {
    const char* name = &toNames[at];
    if (!Listed(fromNames, name) && fremovexattr(to, name) != 0) return false;
  }
  return true;
}

namespace {

// The flags chattr lets a file's owner set. Append-only and immutable are not
// among them: such a file cannot be replaced or written at all, and is refused.
constexpr int kOwnerFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                            FS_NOATIME_FL | FS_NOTAIL_FL | FS_NOCOW_FL | FS_NOCOMP_FL;

// The file system answers that it keeps no flags.
bool NoFlagsHere(int error) {
  return error == ENOTTY || error == ENOTSUP || error == EOPNOTSUPP || error == EINVAL || error == ENOSYS;
}

}  // namespace

bool OsMatchInodeFlags(int from, int to) {
  int old = 0, own = 0;
  if (ioctl(from, FS_IOC_GETFLAGS, &old) != 0) {
    if (!NoFlagsHere(errno)) return false;
    old = 0;
  }
  int wanted = old & kOwnerFlags;
  if (ioctl(to, FS_IOC_GETFLAGS, &own) != 0) return NoFlagsHere(errno) && wanted == 0;
  if ((own & kOwnerFlags) == wanted) return true;
  int next = (own & ~kOwnerFlags) | wanted;
  return ioctl(to, FS_IOC_SETFLAGS, &next) == 0;
}

SpaceReserved OsReserveSpace(int fd, off_t length) {
  for (;;) {
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) == 0) return kReserved;
    if (errno == EINTR) continue;
    return errno == ENOSPC || errno == EDQUOT ? kNoRoom : kCannotReserve;
  }
}

bool OsRandomBytes(unsigned char* bytes, size_t count) {
  return getrandom(bytes, count, 0) == static_cast<ssize_t>(count);
}
