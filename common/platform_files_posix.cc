// The platform layer for PC files, with what any POSIX system has: finding a name
// without regard to case, opening only what may be opened, and putting a copy (a
// fetched file, a saved listing) in its place only once it is complete and on the
// disk. What only some systems have comes through platform_files_os.h.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "encoding.h"
#include "ending_signals.h"
#include "platform.h"
#include "platform_files_os.h"

namespace {

unsigned char Folded(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 0x20) : c;
}

bool SameIgnoringAsciiCase(const char* a, const char* b, NameBytes bytes) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (Folded(x) != Folded(y)) return false;
    if (bytes == kNameBytesCp932 && IsCp932LeadByte(x)) {
      // Equal lead bytes; the second bytes must be equal as they are (ヂ is not ア).
      ++a, ++b;
      if (*a != *b) return false;
      if (*a == '\0') return true;
    }
  }
  return *a == *b;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens path without waiting (the open of a FIFO waits for its other end) and keeps
// the descriptor only when it is a regular file, and the very file expected when
// one is given: the name may have changed since it was looked at. -1 otherwise.
int OpenRegularNoWait(const char* path, int flags, const struct stat* expected) {
  int fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      (expected != nullptr && !SameFile(info, *expected)) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

FileLookup PlatformFindFile(const char* name, NameBytes bytes, char* found, size_t foundSize) {
  struct stat info;
  if (lstat(name, &info) == 0) {
    snprintf(found, foundSize, "%s", name);
    return kLookupFound;
  }
  // A name with a folder part (MuPut's PC paths) is looked for in that folder.
  const char* slash = strrchr(name, '/');
  std::string folder = slash != nullptr ? std::string(name, slash + 1) : "";
  const char* base = slash != nullptr ? slash + 1 : name;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return kLookupNone;
  int matches = 0;
  while (struct dirent* entry = readdir(dir)) {
    if (!SameIgnoringAsciiCase(entry->d_name, base, bytes)) continue;
    if (++matches == 1) snprintf(found, foundSize, "%s%s", folder.c_str(), entry->d_name);
  }
  closedir(dir);
  return matches == 0 ? kLookupNone : matches == 1 ? kLookupFound : kLookupAmbiguous;
}

FILE* PlatformOpenRegularFile(const char* path) {
  // Looked at before it is opened: opening a device can act.
  struct stat info;
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  int fd = OpenRegularNoWait(path, O_RDONLY, nullptr);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) close(fd);
  return file;
}

FILE* PlatformOpenListFile(const char* path) {
  FILE* file = fopen(path, "r");
  struct stat info;
  if (file != nullptr && (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode))) {
    fclose(file);
    return nullptr;
  }
  return file;
}

namespace {

// The copy on its way to its target.
struct Copy {
  FILE* stream = nullptr;
  int fd = -1;
  char target[PATH_MAX] = {};      // the file to be written, links followed
  char folder[PATH_MAX] = {};      // the target's folder
  char tempFolder[PATH_MAX] = {};  // where the copy lies until it is placed
  char named[PATH_MAX] = {};       // the copy's name; empty while it has none
  bool targetExists = false;
  bool inPlace = false;  // written over the target rather than put in its place
  mode_t mode = 0;       // the target's mode, or that of a plain create
  struct stat checked = {};  // the existing target as it was looked at
};
Copy copy;
sigset_t signalsBeforePlacing;  // the signal mask to go back to once it is placed

void FolderOf(const char* path, char* folder, size_t size) {
  const char* slash = strrchr(path, '/');
  if (slash == nullptr) {
    snprintf(folder, size, ".");
  } else {
    snprintf(folder, size, "%.*s", slash == path ? 1 : static_cast<int>(slash - path), path);
  }
}

const char* BaseOf(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// ".BASE.XXXXXX" in folder, with six random letters; the base is cut so that the
// name stays within the longest a folder entry may be. False when the path is too long.
bool HiddenName(const char* folder, const char* base, bool random, char* out, size_t size) {
  char suffix[7] = "XXXXXX";
  if (random) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    if (!OsRandomBytes(bytes, sizeof bytes)) {
      for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(rand());
    }
    for (size_t i = 0; i < sizeof bytes; ++i) suffix[i] = kLetters[bytes[i] % (sizeof kLetters - 1)];
  }
  int n = snprintf(out, size, "%s/.%.200s.%s", folder, base, suffix);
  return n > 0 && static_cast<size_t>(n) < size;
}

// The file that name leads to, found by the kernel's own walk, so that the rules
// that guard the following of links (protected symlinks in sticky folders) apply
// as to a plain open. Its path is the one realpath finds, taken only when it leads
// to that same file (realpath alone would follow a link those rules refuse; /proc
// would tell the path at once, but need not be there). False for a dangling or
// looping link, one those rules refuse, or a name that changed in between.
bool ResolveName(const char* name, char* resolved, size_t size, struct stat* info) {
  char path[PATH_MAX];
  struct stat found;
  if (!OsStatByWalk(name, info) || realpath(name, path) == nullptr || stat(path, &found) != 0 ||
      !SameFile(found, *info)) {
    return false;
  }
  int n = snprintf(resolved, size, "%s", path);
  return n > 0 && static_cast<size_t>(n) < size;
}

const char* TempFolder() {
  const char* dir = getenv("TMPDIR");
  return dir != nullptr && dir[0] != '\0' ? dir : "/tmp";
}

mode_t PlainCreateMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

int CreateNamedFile(const char* folder, const char* base, char* path, size_t size) {
  int fd = HiddenName(folder, base, false, path, size) ? mkostemp(path, O_CLOEXEC) : -1;
  if (fd < 0) path[0] = '\0';
  return fd;
}

// Gives the unnamed copy a fresh hidden name in its folder, which the run removes
// if it ends before the copy is placed.
bool NameCopy() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!HiddenName(copy.tempFolder, BaseOf(copy.target), true, copy.named, sizeof copy.named)) break;
    PlatformDiscardOnExit(copy.named);
    if (OsGiveName(copy.fd, copy.named)) return true;
    PlatformDiscardOnExit(nullptr);
    if (errno != EEXIST) break;
  }
  copy.named[0] = '\0';
  return false;
}

void RemoveCopyName() {
  if (copy.named[0] != '\0') unlink(copy.named);
  copy.named[0] = '\0';
  PlatformDiscardOnExit(nullptr);
}

void CloseCopy() {
  if (copy.stream != nullptr) fclose(copy.stream);
  copy.stream = nullptr;
  copy.fd = -1;
}

bool SyncFolder(const char* folder) {
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = fsync(fd) == 0;
  return close(fd) == 0 && synced;
}

bool WriteAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Placing the copy is one step as far as the ending signals (Ctrl-C, kill, a
// hang-up) go: they wait from before the copy is named until its name is gone
// again, with one moment in between to end the run, just before the target changes
// (TakeWaitingSignals). A signal that came before it ends the run there, with the
// target as it was, and the handler removes the copy's name. One that comes after
// it ends the run once the target is complete and the copy's name removed: the run
// ends as the signal says, with the file already whole. Never in between, where the
// handler would leave a half-written target, or the copy or the old file under a
// hidden name.
void HoldEndingSignals() {
  sigset_t endings;
  EndingSignalSet(&endings);
  sigprocmask(SIG_BLOCK, &endings, &signalsBeforePlacing);
}

void ReleaseEndingSignals() { sigprocmask(SIG_SETMASK, &signalsBeforePlacing, nullptr); }

// A signal that is waiting is taken (and ends the run) during the first call.
void TakeWaitingSignals() {
  sigset_t held;
  sigprocmask(SIG_SETMASK, &signalsBeforePlacing, &held);
  sigprocmask(SIG_SETMASK, &held, nullptr);
}

// Writes the copy over the content of out, the target, as a plain write would, and
// flushes it.
bool CopyIntoTarget(int out) {
  char buffer[65536];
  off_t at = 0;
  for (;;) {
    ssize_t n = pread(copy.fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    if (!WriteAll(out, buffer, static_cast<size_t>(n))) return false;
    at += n;
  }
  if (ftruncate(out, at) != 0) return false;
  // Only the owner (or root) may drop these bits; a write by anyone else has
  // already dropped set-user-ID and set-group-ID.
  if ((copy.mode & 07000) != 0) (void)fchmod(out, copy.mode & 0777);
  return fsync(out) == 0;
}

// Writes the complete copy into the existing target, so that its inode, links,
// owner and extended attributes stay. Before the first write the copy is named and
// flushed, with its folder: from then on it may be all there is of the file.
CopyEnd PlaceInTarget(char* keptPath, size_t keptSize) {
  if (copy.named[0] == '\0' && !NameCopy()) return kCopyFailed;
  if (fsync(copy.fd) != 0 || !SyncFolder(copy.tempFolder)) return kCopyFailed;
  TakeWaitingSignals();
  int out = OpenRegularNoWait(copy.target, O_WRONLY | O_NOFOLLOW, &copy.checked);
  if (out < 0) return kCopyFailed;  // the target is untouched
  PlatformDiscardOnExit(nullptr);   // from here a failure keeps the copy
  bool copied = CopyIntoTarget(out);
  copied = close(out) == 0 && copied;
  if (copied) return kCopyPlaced;
  snprintf(keptPath, keptSize, "%s", copy.named);
  copy.named[0] = '\0';  // the copy stays
  return kCopyKept;
}

// A new target: the copy's name becomes the target's.
bool PlaceAsNewFile() {
  if (copy.named[0] == '\0') return OsGiveName(copy.fd, copy.target);
  if (rename(copy.named, copy.target) != 0) return false;
  copy.named[0] = '\0';
  PlatformDiscardOnExit(nullptr);
  return true;
}

CopyEnd PlaceByName() {
  if (fchmod(copy.fd, copy.mode & 0777) != 0 || fsync(copy.fd) != 0) return kCopyFailed;
  if (!copy.targetExists) {
    TakeWaitingSignals();
    if (!PlaceAsNewFile()) return kCopyFailed;
    if (SyncFolder(copy.folder)) return kCopyPlaced;
    unlink(copy.target);
    return kCopyFailed;
  }
  if (copy.named[0] == '\0' && !NameCopy()) return kCopyFailed;
  TakeWaitingSignals();
  // Swapped rather than renamed, so that the old file can come back if the folder
  // cannot be flushed; a plain rename where the file system cannot swap. Until the
  // folder is flushed and the copy's name removed, the old file lies under that
  // hidden name: the ending signals wait, so only SIGKILL or a crash in that one
  // flush can leave it there.
  bool swapped = OsExchangeNames(copy.named, copy.target);
  if (!swapped) {
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return kCopyFailed;
    if (rename(copy.named, copy.target) != 0) return kCopyFailed;
    copy.named[0] = '\0';
    PlatformDiscardOnExit(nullptr);
  }
  if (!SyncFolder(copy.folder)) {
    if (swapped && !OsExchangeNames(copy.named, copy.target)) {
      copy.named[0] = '\0';  // it holds the old file now: never removed
      PlatformDiscardOnExit(nullptr);
    }
    return kCopyFailed;
  }
  return kCopyPlaced;  // a swapped old file goes with the copy's name
}

}  // namespace

FILE* PlatformStartCopy(const char* target) {
  copy = Copy{};
  struct stat info;
  if (lstat(target, &info) == 0) {
    if (!ResolveName(target, copy.target, sizeof copy.target, &info) || !S_ISREG(info.st_mode)) {
      return nullptr;
    }
    if (faccessat(AT_FDCWD, copy.target, W_OK, AT_EACCESS) != 0) return nullptr;
    copy.targetExists = true;
    copy.mode = info.st_mode & 07777;
    copy.checked = info;
  } else if (errno == ENOENT) {
    snprintf(copy.target, sizeof copy.target, "%s", target);
    copy.mode = PlainCreateMode();
  } else {
    return nullptr;
  }
  FolderOf(copy.target, copy.folder, sizeof copy.folder);
  bool folderWritable = faccessat(AT_FDCWD, copy.folder, W_OK | X_OK, AT_EACCESS) == 0;
  if (!copy.targetExists && !folderWritable) return nullptr;
  copy.inPlace =
      copy.targetExists && (info.st_nlink > 1 || !folderWritable || OsHasExtendedAttributes(copy.target));
  snprintf(copy.tempFolder, sizeof copy.tempFolder, "%s", folderWritable ? copy.folder : TempFolder());
  copy.fd = OsCreateUnnamedFile(copy.tempFolder);
  if (copy.fd < 0) {
    // No unnamed file (the file system has none, or /proc is not there to name it
    // by): a hidden name, removed at the end.
    copy.fd = CreateNamedFile(copy.tempFolder, BaseOf(copy.target), copy.named, sizeof copy.named);
    if (copy.fd < 0) return nullptr;
    PlatformDiscardOnExit(copy.named);
  }
  // A replaced file keeps its owner and group; where the process may not give
  // them to the copy, the target is written in place instead, as a plain write.
  if (copy.targetExists && !copy.inPlace && fchown(copy.fd, info.st_uid, info.st_gid) != 0) {
    copy.inPlace = true;
  }
  copy.stream = fdopen(copy.fd, "wb");
  if (copy.stream == nullptr) {
    close(copy.fd);
    RemoveCopyName();
  }
  return copy.stream;
}

CopyEnd PlatformPlaceCopy(char* keptPath, size_t keptSize) {
  keptPath[0] = '\0';
  HoldEndingSignals();
  CopyEnd end = kCopyFailed;
  if (fflush(copy.stream) == 0 && ferror(copy.stream) == 0) {
    end = copy.inPlace ? PlaceInTarget(keptPath, keptSize) : PlaceByName();
  }
  CloseCopy();
  RemoveCopyName();
  ReleaseEndingSignals();
  return end;
}

void PlatformDropCopy() {
  CloseCopy();
  RemoveCopyName();
}
