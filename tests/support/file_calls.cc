// Preloaded into a program (LD_PRELOAD), records and alters the few file calls by
// which a fetched copy takes its place, without strace: the tests check their order
// and their failures with it, and the benchmark measures a run without the flushes.
//
//   FILE_CALLS_LOG=path     one line per call: "tmpfile DIR", "fsync file PATH",
//                           "fsync folder PATH", "link NEW", "rename FROM TO",
//                           "exchange A B", "unlink PATH", "write file PATH" (a
//                           write() into a regular file), "truncate PATH",
//                           "reserve PATH" (fallocate)
//   FILE_CALLS_FAIL=what[:E] that call fails with errno E: "tmpfile" (EOPNOTSUPP, as
//                           a file system without unnamed files), "fsync-file",
//                           "fsync-folder", "link", "truncate", "unlink" (EIO),
//                           "fchmod", "fsetxattr", "setflags" (FS_IOC_SETFLAGS:
//                           EPERM), "fallocate" (ENOSPC), "renameat2" (EINVAL, as
//                           a file system that cannot swap names),
//                           "rename-back" (a rename or swap onto the name an
//                           earlier one moved a file to: EIO); E is one of
//                           the names in kErrors. Several, with commas between.
//   FILE_CALLS_SIGNAL=text  SIGINT is raised just before each call whose line begins
//                           with text (logged or not), as a Ctrl-C at that moment
//   FILE_CALLS_REPLACE=path just before the first open() of path (as given), the
//                           file path.new is renamed over it: a name that leads
//                           elsewhere between a look at it and its open
//   FILE_CALLS_LABEL=value  every regular file has the attribute security.selinux with
//                           this value (flistxattr, fgetxattr), as every new file
//                           gets its folder's label under SELinux
//   FILE_CALLS_CREATE_MODE=octal  a file that open() creates gets this mode whatever
//                           was asked, as on a FUSE file system that ignores it
//   FILE_CALLS_SKIP_FSYNC=1 fsync returns at once, flushing nothing
//
// It stands in front of the calls under both their names: a 32-bit program built
// with 64-bit file offsets calls open64 and ftruncate64, so this file is built
// with the C library's plain names and declares the 64-bit ones beside them.
#undef _TIME_BITS
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

#include "support/preload.h"

namespace {

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool Asked(const char* name, const char* value) {
  const char* v = getenv(name);
  return v != nullptr && strcmp(v, value) == 0;
}

const struct {
  const char* name;
  int value;
} kErrors[] = {{"EIO", EIO},      {"EINVAL", EINVAL}, {"ENOTSUP", ENOTSUP}, {"EOPNOTSUPP", EOPNOTSUPP},
               {"EPERM", EPERM},  {"ENOSPC", ENOSPC}, {"ENOSYS", ENOSYS},   {"EDQUOT", EDQUOT},
               {"EACCES", EACCES}};

// True when FILE_CALLS_FAIL names this call; errno is then the one it names, else
// the call's usual one.
bool Fails(const char* what, int usual) {
  const char* list = getenv("FILE_CALLS_FAIL");
  size_t length = strlen(what);
  for (const char* v = list; v != nullptr && *v != '\0'; v = strchr(v, ',') ? strchr(v, ',') + 1 : nullptr) {
    size_t item = strcspn(v, ",");
    if (strncmp(v, what, length) != 0 || (length != item && v[length] != ':')) continue;
    errno = usual;
    if (v[length] == ':') {
      for (const auto& e : kErrors) {
        if (strlen(e.name) == item - length - 1 && strncmp(v + length + 1, e.name, item - length - 1) == 0)
          errno = e.value;
      }
    }
    return true;
  }
  return false;
}

bool Recording() { return getenv("FILE_CALLS_LOG") != nullptr || getenv("FILE_CALLS_SIGNAL") != nullptr; }

// Logs the call's line and raises the signal asked for at it.
void Log(const char* format, ...) {
  if (!Recording()) return;
  const char* path = getenv("FILE_CALLS_LOG");
  const char* signalAt = getenv("FILE_CALLS_SIGNAL");
  char line[8400];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  if (n < 0) return;
  if (n > static_cast<int>(sizeof line) - 2) n = static_cast<int>(sizeof line) - 2;
  if (signalAt != nullptr && strncmp(line, signalAt, strlen(signalAt)) == 0) raise(SIGINT);
  if (path == nullptr) return;
  line[n++] = '\n';
  static auto realOpen = Next<int (*)(const char*, int, ...)>("open");
  int fd = realOpen(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  static auto realWrite = Next<ssize_t (*)(int, const void*, size_t)>("write");
  ssize_t ignored = realWrite(fd, line, static_cast<size_t>(n));
  (void)ignored;
  close(fd);
}

int OpenWith(const char* symbol, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    Log("tmpfile %s", path);
    if (Fails("tmpfile", EOPNOTSUPP)) return -1;
  }
  static bool replaced = false;
  const char* replace = getenv("FILE_CALLS_REPLACE");
  if (!replaced && replace != nullptr && strcmp(path, replace) == 0) {
    replaced = true;
    std::string from = std::string(replace) + ".new";
    Next<int (*)(const char*, const char*)>("rename")(from.c_str(), replace);
  }
  auto real = Next<int (*)(const char*, int, ...)>(symbol);
  int fd = real(path, flags, mode);
  const char* forced = getenv("FILE_CALLS_CREATE_MODE");
  if (fd >= 0 && forced != nullptr && ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)) {
    Next<int (*)(int, mode_t)>("fchmod")(fd, static_cast<mode_t>(strtol(forced, nullptr, 8)));
  }
  return fd;
}

// The path of an open descriptor, or "" where /proc cannot tell it.
void PathOf(int fd, char* path, size_t size) {
  char self[64];
  snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  static auto realReadlink = Next<ssize_t (*)(const char*, char*, size_t)>("readlink");
  ssize_t n = realReadlink(self, path, size - 1);
  path[n > 0 ? n : 0] = '\0';
}

bool IsRegularFile(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// Logs a truncation; true when it is to fail.
bool TruncateFails(int fd) {
  char path[4096];
  PathOf(fd, path, sizeof path);
  Log("truncate %s", path);
  return Fails("truncate", EIO);
}

mode_t ModeArgument(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

// A list of attribute names as the C library gave it (n, or -1 and errno), with
// security.selinux added when FILE_CALLS_LABEL asks for it.
ssize_t WithLabel(ssize_t n, char* list, size_t size) {
  static const char kLabel[] = "security.selinux";  // with its NUL
  if (getenv("FILE_CALLS_LABEL") == nullptr || (n < 0 && errno != ENOTSUP)) return n;
  if (n < 0) n = 0;
  if (size == 0) return n + static_cast<ssize_t>(sizeof kLabel);
  if (static_cast<size_t>(n) + sizeof kLabel > size) {
    errno = ERANGE;
    return -1;
  }
  memcpy(list + n, kLabel, sizeof kLabel);
  return n + static_cast<ssize_t>(sizeof kLabel);
}

template <typename Offset>
int Reserve(const char* symbol, int fd, int mode, Offset offset, Offset length) {
  char path[4096];
  PathOf(fd, path, sizeof path);
  Log("reserve %s", path);
  if (Fails("fallocate", ENOSPC)) return -1;
  return Next<int (*)(int, int, Offset, Offset)>(symbol)(fd, mode, offset, length);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArgument(flags, args);
  va_end(args);
  return OpenWith("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArgument(flags, args);
  va_end(args);
  return OpenWith("open64", path, flags, mode);
}

// What a fortified build (_FORTIFY_SOURCE) calls for an open without a mode whose
// flags the compiler cannot see.
int __open_2(const char* path, int flags) { return OpenWith("open", path, flags, 0); }
int __open64_2(const char* path, int flags) { return OpenWith("open64", path, flags, 0); }

int fsync(int fd) {
  struct stat info;
  bool folder = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  char path[4096];
  PathOf(fd, path, sizeof path);
  Log("fsync %s %s", folder ? "folder" : "file", path);
  if (Fails(folder ? "fsync-folder" : "fsync-file", EIO)) return -1;
  if (Asked("FILE_CALLS_SKIP_FSYNC", "1")) return 0;
  return Next<int (*)(int)>("fsync")(fd);
}

ssize_t write(int fd, const void* bytes, size_t length) {
  if (Recording() && IsRegularFile(fd)) {
    char path[4096];
    PathOf(fd, path, sizeof path);
    Log("write file %s", path);
  }
  return Next<ssize_t (*)(int, const void*, size_t)>("write")(fd, bytes, length);
}

int ftruncate(int fd, off_t length) {
  return TruncateFails(fd) ? -1 : Next<int (*)(int, off_t)>("ftruncate")(fd, length);
}

int ftruncate64(int fd, off64_t length) {
  return TruncateFails(fd) ? -1 : Next<int (*)(int, off64_t)>("ftruncate64")(fd, length);
}

int linkat(int oldDir, const char* oldPath, int newDir, const char* newPath, int flags) {
  Log("link %s", newPath);
  if (Fails("link", EIO)) return -1;
  return Next<int (*)(int, const char*, int, const char*, int)>("linkat")(oldDir, oldPath, newDir, newPath,
                                                                          flags);
}

// A rename or swap onto a name that an earlier one moved a file to: the old file
// brought back.
bool MovesBack(const char* to) {
  static std::string movedTo;
  if (movedTo == to) return Fails("rename-back", EIO);
  movedTo = to;
  return false;
}

int rename(const char* from, const char* to) {
  Log("rename %s %s", from, to);
  if (MovesBack(to)) return -1;
  return Next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
  Log("%s %s %s", (flags & RENAME_EXCHANGE) != 0 ? "exchange" : "rename", from, to);
  if (Fails("renameat2", EINVAL)) return -1;
  if (MovesBack(to)) return -1;
  return Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2")(fromDir, from, toDir,
                                                                                      to, flags);
}

int unlink(const char* path) {
  Log("unlink %s", path);
  if (Fails("unlink", EIO)) return -1;
  return Next<int (*)(const char*)>("unlink")(path);
}

int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  if (request == FS_IOC_SETFLAGS && Fails("setflags", EPERM)) return -1;
  return RealIoctl(fd, request, argument);
}
PRELOAD_IOCTL_BY_EITHER_NAME

int fchmod(int fd, mode_t mode) {
  if (Fails("fchmod", EPERM)) return -1;
  return Next<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

ssize_t flistxattr(int fd, char* list, size_t size) {
  ssize_t n = Next<ssize_t (*)(int, char*, size_t)>("flistxattr")(fd, list, size);
  return IsRegularFile(fd) ? WithLabel(n, list, size) : n;
}

ssize_t listxattr(const char* path, char* list, size_t size) {
  ssize_t n = Next<ssize_t (*)(const char*, char*, size_t)>("listxattr")(path, list, size);
  struct stat info;
  return stat(path, &info) == 0 && S_ISREG(info.st_mode) ? WithLabel(n, list, size) : n;
}

ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) {
  const char* label = getenv("FILE_CALLS_LABEL");
  if (label == nullptr || strcmp(name, "security.selinux") != 0 || !IsRegularFile(fd)) {
    return Next<ssize_t (*)(int, const char*, void*, size_t)>("fgetxattr")(fd, name, value, size);
  }
  size_t length = strlen(label);
  if (size == 0) return static_cast<ssize_t>(length);
  if (length > size) {
    errno = ERANGE;
    return -1;
  }
  memcpy(value, label, length);
  return static_cast<ssize_t>(length);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  if (Fails("fsetxattr", EPERM)) return -1;
  return Next<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr")(fd, name, value, size, flags);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
  return Reserve("fallocate", fd, mode, offset, length);
}
int fallocate64(int fd, int mode, off64_t offset, off64_t length) {
  return Reserve("fallocate64", fd, mode, offset, length);
}

}  // extern "C"
