// The platform layer for PC files, with what any POSIX system has: finding a name
// without regard to case, opening only what may be opened, and putting a copy (a
// fetched file, a saved listing) in its place only once it is complete and on the
// disk. What only some systems have comes through platform_files_os.h.
#include "platform_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

#include "encoding.h"
#include "ending_signals.h"
#include "platform_files_os.h"
#include "platform_signals.h"

namespace {

// The seven characters that JIS and CP932 write with different code points, in
// UTF-8: the JIS form, then CP932's.
constexpr const char* kUtf8JisForms[][2] = {
    {"\xE3\x80\x9C", "\xEF\xBD\x9E"},  // WAVE DASH, FULLWIDTH TILDE
    {"\xE2\x80\x96", "\xE2\x88\xA5"},  // DOUBLE VERTICAL LINE, PARALLEL TO
    {"\xE2\x88\x92", "\xEF\xBC\x8D"},  // MINUS SIGN, FULLWIDTH HYPHEN-MINUS
    {"\xE2\x80\x94", "\xE2\x80\x95"},  // EM DASH, HORIZONTAL BAR
    {"\xC2\xA2", "\xEF\xBF\xA0"},      // CENT SIGN, FULLWIDTH CENT SIGN
    {"\xC2\xA3", "\xEF\xBF\xA1"},      // POUND SIGN, FULLWIDTH POUND SIGN
    {"\xC2\xAC", "\xEF\xBF\xA2"},      // NOT SIGN, FULLWIDTH NOT SIGN
};

// The next piece of a name as names are compared: an ASCII letter in upper case, a
// CP932 pair as it is (its second byte is no letter), a UTF-8 JIS form as CP932's form, else a byte.
// Returns how many bytes of name it took; unit gets what they compare as.
size_t NextUnit(const char* name, NameBytes bytes, std::string* unit) {
  unsigned char c = static_cast<unsigned char>(*name);
  if (bytes == kNameBytesCp932 && IsCp932LeadByte(c) && name[1] != '\0') {
    unit->assign(name, 2);
    return 2;
  }
  if (bytes == kNameBytesUtf8 && c >= 0x80) {
    for (const auto& form : kUtf8JisForms) {
      for (const char* either : form) {
        size_t length = strlen(either);
        if (strncmp(name, either, length) == 0) {
          *unit = form[1];
          return length;
        }
      }
    }
  }
  unit->assign(1, static_cast<char>(c >= 'a' && c <= 'z' ? c - 0x20 : c));
  return 1;
}

bool SameIgnoringAsciiCase(const char* a, const char* b, NameBytes bytes) {
  std::string x, y;
  while (*a != '\0' && *b != '\0') {
    a += NextUnit(a, bytes, &x);
    b += NextUnit(b, bytes, &y);
    if (x != y) return false;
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
  // found is as large as the names the tools look for, and a match is as long.
  if (lstat(name, &info) == 0) {
    (void)snprintf(found, foundSize, "%s", name);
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
    if (++matches == 1) (void)snprintf(found, foundSize, "%s%s", folder.c_str(), entry->d_name);
  }
  closedir(dir);
  return matches == 0 ? kLookupNone : matches == 1 ? kLookupFound : kLookupAmbiguous;
}

FILE* PlatformOpenRegularFile(const char* path) {
  // Looked at before it is opened: opening a device can act.
  struct stat info;
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  // Opened only as the very file looked at: the name may lead elsewhere by now.
  int fd = OpenRegularNoWait(path, O_RDONLY, &info);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) close(fd);
  return file;
}

bool PlatformLoneFileOrNone(const char* path) {
  struct stat info;
  if (lstat(path, &info) != 0) return errno == ENOENT;
  return S_ISREG(info.st_mode) && info.st_nlink == 1;
}

FILE* PlatformOpenListFile(const char* path) {
  FILE* file = fopen(path, "r");
  struct stat info;
  if (file != nullptr && (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode))) {
    (void)fclose(file);  // only read from
    return nullptr;
  }
  return file;
}

namespace {

// The copy on its way to its target.
struct Copy {
  FILE* stream = nullptr;
  int fd = -1;
  int targetFd = -1;               // the target open for writing, once it is to be written in place
  char target[PATH_MAX] = {};      // the file to be written, links followed
  char folder[PATH_MAX] = {};      // the target's folder
  char tempFolder[PATH_MAX] = {};  // where the copy lies until it is placed
  char named[PATH_MAX] = {};       // the copy's name; empty while it has none
  bool targetExists = false;
  bool inPlace = false;      // written over the target rather than put in its place
  mode_t mode = 0;           // the existing target's mode
  struct stat checked = {};  // the existing target as it was opened
  bool timeGiven = false;    // PlatformSetCopyTime: the file's modification time
  struct timespec modified = {};
  // The stream's buffer: about two of the line's largest blocks, not stdio's page.
  // A disk that cannot take the copy is then found within a block or two of where
  // it filled; a handheld that sends a few bytes a block takes many seconds to fill
  // a page, and the run would wait that long to end.
  char buffer[512] = {};
};
Copy copy;
sigset_t signalsBeforePlacing;  // the signal mask to go back to once it is placed

void FolderOf(const char* path, char* folder, size_t size) {
  const char* slash = strrchr(path, '/');
  // A part of path, which fits where path fits.
  if (slash == nullptr) {
    (void)snprintf(folder, size, ".");
  } else {
    (void)snprintf(folder, size, "%.*s", slash == path ? 1 : static_cast<int>(slash - path), path);
  }
}

const char* BaseOf(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// ".BASE.XXXXXX" in folder, with six random letters; the base is cut so that the
// name stays within the longest a folder entry may be. False when the path is too long.
bool HiddenName(const char* folder, const char* base, char* out, size_t size) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (!OsRandomBytes(bytes, sizeof bytes)) {
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(rand());
  }
  char suffix[7] = {};
  for (size_t i = 0; i < sizeof bytes; ++i) suffix[i] = kLetters[bytes[i] % (sizeof kLetters - 1)];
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

// A hidden name in folder for a copy that cannot be unnamed, removed at the end.
int CreateNamedFile(const char* folder, const char* base, mode_t mode, char* path, size_t size) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!HiddenName(folder, base, path, size)) break;
    int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  path[0] = '\0';
  return -1;
}

// The copy's file. A copy of a new file is made as a plain create makes one (0666
// under the umask, or the folder's default ACL, which then stands for the umask),
// so that it needs no mode of its own; a copy that replaces a file is made with the
// old file's permission bits (no wider, under the umask), so that where a file
// system refuses modes it is as near them as it can be, and is given them exactly
// when it is placed.
bool CreateCopyFile() {
  mode_t mode = copy.targetExists ? copy.mode & 0777 : 0666;
  copy.fd = OsCreateUnnamedFile(copy.tempFolder, mode);
  if (copy.fd >= 0) return true;
  // No unnamed file (the file system has none, or /proc is not there to name it
  // by): a hidden name, removed at the end.
  copy.fd = CreateNamedFile(copy.tempFolder, BaseOf(copy.target), mode, copy.named, sizeof copy.named);
  if (copy.fd < 0) return false;
  PlatformDiscardOnExit(copy.named);
  return true;
}

// Gives the unnamed copy a fresh hidden name in its folder, which the run removes
// if it ends before the copy is placed.
bool NameCopy() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!HiddenName(copy.tempFolder, BaseOf(copy.target), copy.named, sizeof copy.named)) break;
    PlatformDiscardOnExit(copy.named);
    bool named = OsGiveName(copy.fd, copy.named);
    int error = errno;  // before the discard path is cleared, which blocks signals
    if (named) return true;
    PlatformDiscardOnExit(nullptr);
    if (error != EEXIST) break;
  }
  copy.named[0] = '\0';
  return false;
}

void ForgetCopyName() {
  copy.named[0] = '\0';
  PlatformDiscardOnExit(nullptr);
}

void RemoveCopyName() {
  if (copy.named[0] != '\0') unlink(copy.named);
  ForgetCopyName();
}

void CloseCopy() {
  // Its data are flushed and checked before it is placed; a copy closed unplaced is
  // dropped, so the close has nothing more to say.
  if (copy.stream != nullptr) (void)fclose(copy.stream);
  copy.stream = nullptr;
  copy.fd = -1;
  if (copy.targetFd >= 0) close(copy.targetFd);
  copy.targetFd = -1;
}

// A folder that cannot be flushed at all (EINVAL or ENOTSUP from some FUSE, SMB
// and virtual-machine shared folders) is taken as one whose entries need no flush,
// as databases take it; any other failure is one.
bool SyncFolder(const char* folder) {
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP;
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
// False when they cannot be held: the copy is then not placed.
bool HoldEndingSignals() {
  sigset_t endings;
  EndingSignalSet(&endings);
  return sigprocmask(SIG_BLOCK, &endings, &signalsBeforePlacing) == 0;
}

// Going back to a mask that was in force cannot fail (only a bad argument could).
void ReleaseEndingSignals() { (void)sigprocmask(SIG_SETMASK, &signalsBeforePlacing, nullptr); }

// A signal that is waiting is taken (and ends the run) during the first call.
void TakeWaitingSignals() {
  sigset_t held;
  if (sigprocmask(SIG_SETMASK, &signalsBeforePlacing, &held) == 0)
    (void)sigprocmask(SIG_SETMASK, &held, nullptr);
}

// True while the target's name still leads to the file that was checked: a file
// put there during the fetch is someone else's, and is left alone.
bool TargetIsAsChecked() {
  struct stat now;
  return lstat(copy.target, &now) == 0 && S_ISREG(now.st_mode) && SameFile(now, copy.checked);
}

// True when opened is the checked file as the first open for writing leaves it:
// overlayfs copies a file of a lower layer up then, and it has another inode from
// that open on, with its size, times, owner and mode as they were.
bool CopiedUpByTheOpen(const struct stat& opened, const struct stat& checked) {
  return opened.st_size == checked.st_size && opened.st_mtime == checked.st_mtime &&
         opened.st_uid == checked.st_uid && opened.st_gid == checked.st_gid &&
         opened.st_mode == checked.st_mode;
}

// Opens the target for writing it in place: the very file checked, or, when it is
// the first open for writing (firstWrite), that file as the open copied it up. The
// identity is taken after the open, and the name must still lead to the file opened.
bool OpenTargetForWriting(bool firstWrite) {
  copy.targetFd = OpenRegularNoWait(copy.target, O_WRONLY | O_NOFOLLOW, nullptr);
  if (copy.targetFd < 0) return false;
  struct stat opened;
  if (fstat(copy.targetFd, &opened) != 0) return false;
  if (!SameFile(opened, copy.checked) && !(firstWrite && CopiedUpByTheOpen(opened, copy.checked)))
    return false;
  copy.checked = opened;
  return TargetIsAsChecked();
}

// True when the target's file system can take its new length: reserved where the
// file system reserves space (the target's size is not changed by that), else
// looked up in its free space.
bool RoomForTarget(off_t length) {
  switch (OsReserveSpace(copy.targetFd, length)) {
    case kReserved: return true;
    case kNoRoom: return false;
    case kCannotReserve: break;
  }
  struct stat info;
  struct statvfs space;
  if (fstat(copy.targetFd, &info) != 0 || fstatvfs(copy.targetFd, &space) != 0) return true;
  long long held = static_cast<long long>(info.st_blocks) * 512;
  long long freeBlocks = geteuid() == 0 ? space.f_bfree : space.f_bavail;
  return length - held <= freeBlocks * static_cast<long long>(space.f_frsize);
}

void SetModificationTime(int fd) {
  if (!copy.timeGiven) return;
  struct timespec times[2] = {{0, UTIME_OMIT}, copy.modified};
  (void)futimens(fd, times);  // as a plain write, which leaves the time it was written
}

// Writes the copy over the content of the target, as a plain write would, and
// flushes it.
bool CopyIntoTarget() {
  int out = copy.targetFd;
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
  SetModificationTime(out);
  return fsync(out) == 0;
}

// Writes the complete copy into the existing target, so that its inode, links,
// owner and extended attributes stay. Before the first write the copy is named and
// flushed, with its folder: from then on it may be all there is of the file.
CopyEnd PlaceInTarget(char* keptPath, size_t keptSize) {
  if (copy.named[0] == '\0' && !NameCopy()) return kCopyFailed;
  struct stat own;
  if (fsync(copy.fd) != 0 || !SyncFolder(copy.tempFolder) || fstat(copy.fd, &own) != 0) return kCopyFailed;
  TakeWaitingSignals();
  if (!TargetIsAsChecked()) return kCopyFailed;  // the target is untouched
  if (!RoomForTarget(own.st_size)) return kCopyNoRoom;
  PlatformDiscardOnExit(nullptr);  // from here a failure keeps the copy
  if (CopyIntoTarget()) return kCopyPlaced;
  (void)snprintf(keptPath, keptSize, "%s", copy.named);  // as large as a path
  copy.named[0] = '\0';                                  // the copy stays
  return kCopyKept;
}

// A new target: the copy's name becomes the target's, unless a file took that
// name during the fetch.
bool PlaceAsNewFile() {
  if (copy.named[0] == '\0') return OsGiveName(copy.fd, copy.target);
  if (!OsRenameNoReplace(copy.named, copy.target)) {
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    struct stat taken;
    if (lstat(copy.target, &taken) == 0 || errno != ENOENT) return false;
    if (rename(copy.named, copy.target) != 0) return false;
  }
  ForgetCopyName();
  return true;
}

enum ModeEnd { kModeGiven, kModeCannotBeGiven, kModeFailed };

// The old file's permission bits, without set-user-ID, set-group-ID and sticky.
// A file system that refuses modes (EPERM, ENOSYS, EOPNOTSUPP: bindfs, some FUSE
// file systems) leaves the copy as it was made: good enough when that is no wider.
ModeEnd GiveCopyTheMode() {
  mode_t wanted = copy.mode & 0777;
  if (fchmod(copy.fd, wanted) == 0) return kModeGiven;
  if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP) return kModeFailed;
  struct stat own;
  if (fstat(copy.fd, &own) != 0) return kModeFailed;
  return (own.st_mode & 0777 & ~wanted) == 0 ? kModeGiven : kModeCannotBeGiven;
}

// The plain rename where the file system cannot swap names. The old file keeps a
// second, hidden name until the folder is flushed, so that it can come back as
// the swap's undo brings it; where the file system has no hard links it cannot,
// and a failed flush leaves the copy in its place.
CopyEnd RenameOverTarget(char* keptPath, size_t keptSize) {
  char old[PATH_MAX];
  bool oldKept = HiddenName(copy.folder, BaseOf(copy.target), old, sizeof old) && link(copy.target, old) == 0;
  if (rename(copy.named, copy.target) != 0) {
    if (oldKept) (void)unlink(old);  // a second name of the untouched target
    return kCopyFailed;
  }
  ForgetCopyName();
  bool synced = SyncFolder(copy.folder);
  if (!oldKept) return synced ? kCopyPlaced : kCopyFailed;
  CopyEnd kept = kCopyOldKept;
  if (synced) {
    if (unlink(old) == 0) return kCopyPlaced;
  } else {
    if (rename(old, copy.target) == 0) return kCopyFailed;  // the old file is back
    kept = kCopyUnflushedOldKept;
  }
  // The old file could not be let go, or not brought back: it lies under the
  // hidden name, which the run names.
  (void)snprintf(keptPath, keptSize, "%s", old);  // as large as a path
  return kept;
}

// Puts the copy in place of an existing target under its name, once the name is
// seen to lead to the file checked, with no other link: one that gained a link
// during the fetch is written in place, one that was replaced is left alone.
CopyEnd ReplaceByName(char* keptPath, size_t keptSize) {
  if (copy.named[0] == '\0' && !NameCopy()) return kCopyFailed;
  TakeWaitingSignals();
  struct stat now;
  if (lstat(copy.target, &now) != 0 || !S_ISREG(now.st_mode) || !SameFile(now, copy.checked))
    return kCopyFailed;
  if (now.st_nlink > 1) {
    if (!OpenTargetForWriting(false)) return kCopyFailed;
    return PlaceInTarget(keptPath, keptSize);
  }
  // Swapped rather than renamed, so that the old file can come back if the folder
  // cannot be flushed; a plain rename where the file system cannot swap. Until the
  // folder is flushed and the copy's name removed, the old file lies under that
  // hidden name: the ending signals wait, so only SIGKILL or a crash in that one
  // flush can leave it there.
  if (!OsExchangeNames(copy.named, copy.target)) {
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return kCopyFailed;
    return RenameOverTarget(keptPath, keptSize);
  }
  // Swapped: the target holds the copy, and the copy's name the old file.
  CopyEnd kept = kCopyOldKept;
  if (SyncFolder(copy.folder)) {
    if (unlink(copy.named) == 0) {
      ForgetCopyName();
      return kCopyPlaced;
    }
  } else {
    if (OsExchangeNames(copy.named, copy.target)) return kCopyFailed;  // the old file is back
    kept = kCopyUnflushedOldKept;
  }
  // The old file could not be let go, or not brought back: it stays under the
  // hidden name, which the run names.
  (void)snprintf(keptPath, keptSize, "%s", copy.named);  // as large as a path
  ForgetCopyName();
  return kept;
}

CopyEnd PlaceByName(char* keptPath, size_t keptSize) {
  if (copy.targetExists) {
    switch (GiveCopyTheMode()) {
      case kModeGiven: break;
      case kModeCannotBeGiven:
        if (!OpenTargetForWriting(false)) return kCopyFailed;
        return PlaceInTarget(keptPath, keptSize);
      case kModeFailed: return kCopyFailed;
    }
  }
  SetModificationTime(copy.fd);
  if (fsync(copy.fd) != 0) return kCopyFailed;
  if (copy.targetExists) return ReplaceByName(keptPath, keptSize);
  TakeWaitingSignals();
  if (!PlaceAsNewFile()) return kCopyFailed;
  if (SyncFolder(copy.folder)) return kCopyPlaced;
  unlink(copy.target);
  return kCopyFailed;
}

// Makes the copy as the old file is in all a plain write keeps: owner and group,
// extended attributes (ACLs among them) and the flags its owner may set. False
// where the process may not give it one of them: the target is then written in
// place. An attribute that the copy got anyway, as every new file in the folder
// does (a security label), needs nothing.
bool GiveCopyTheTargetsAttributes(const struct stat& target) {
  int old = OpenRegularNoWait(copy.target, O_RDONLY | O_NOFOLLOW, &target);
  if (old < 0) return false;  // a file the user may write but not read
  // Where the copy has them already, the owner and group are not set again: a file
  // system without owners (FAT through FUSE) may refuse even that.
  struct stat own;
  bool owned = fstat(copy.fd, &own) == 0 && own.st_uid == target.st_uid && own.st_gid == target.st_gid;
  bool given = (owned || fchown(copy.fd, target.st_uid, target.st_gid) == 0) &&
               OsMatchExtendedAttributes(old, copy.fd) && OsMatchInodeFlags(old, copy.fd);
  close(old);
  return given;
}

}  // namespace

CopyStart PlatformStartCopy(const char* target, FILE** stream, const char** tempFolder) {
  copy = Copy{};
  *stream = nullptr;
  *tempFolder = TempFolder();
  struct stat info;
  if (lstat(target, &info) == 0) {
    if (!ResolveName(target, copy.target, sizeof copy.target, &info) || !S_ISREG(info.st_mode)) {
      return kCopyRefused;
    }
    if (faccessat(AT_FDCWD, copy.target, W_OK, AT_EACCESS) != 0) return kCopyRefused;
    copy.targetExists = true;
    copy.mode = info.st_mode & 07777;
    copy.checked = info;
  } else if (errno == ENOENT) {
    int n = snprintf(copy.target, sizeof copy.target, "%s", target);
    if (n < 0 || static_cast<size_t>(n) >= sizeof copy.target) return kCopyRefused;
  } else {
    return kCopyRefused;
  }
  FolderOf(copy.target, copy.folder, sizeof copy.folder);
  bool folderWritable = faccessat(AT_FDCWD, copy.folder, W_OK | X_OK, AT_EACCESS) == 0;
  if (!copy.targetExists && !folderWritable) return kCopyRefused;
  copy.inPlace = copy.targetExists && (info.st_nlink > 1 || !folderWritable);
  int n = snprintf(copy.tempFolder, sizeof copy.tempFolder, "%s", folderWritable ? copy.folder : *tempFolder);
  if (n < 0 || static_cast<size_t>(n) >= sizeof copy.tempFolder || !CreateCopyFile()) {
    return folderWritable ? kCopyRefused : kCopyNoTempFolder;
  }
  if (copy.targetExists && !copy.inPlace && !GiveCopyTheTargetsAttributes(info)) copy.inPlace = true;
  // Opened now rather than when the copy is complete, so that a target that cannot
  // be written is refused before the fetch.
  if (copy.inPlace && !OpenTargetForWriting(true)) {
    PlatformDropCopy();
    return kCopyRefused;
  }
  copy.stream = fdopen(copy.fd, "wb");
  if (copy.stream == nullptr) {
    PlatformDropCopy();
    return kCopyRefused;
  }
  (void)setvbuf(copy.stream, copy.buffer, _IOFBF, sizeof copy.buffer);  // before its first write
  *stream = copy.stream;
  return kCopyStarted;
}

bool PlatformLastCallFoundNoRoom() { return errno == ENOSPC || errno == EDQUOT; }

void PlatformSetCopyTime(time_t modified) {
  copy.timeGiven = true;
  copy.modified = {modified, 0};
}

CopyEnd PlatformPlaceCopy(char* keptPath, size_t keptSize) {
  keptPath[0] = '\0';
  if (!HoldEndingSignals()) {
    PlatformDropCopy();
    return kCopyFailed;
  }
  CopyEnd end = kCopyFailed;
  if (fflush(copy.stream) == 0 && ferror(copy.stream) == 0) {
    end = copy.inPlace ? PlaceInTarget(keptPath, keptSize) : PlaceByName(keptPath, keptSize);
  } else if (PlatformLastCallFoundNoRoom()) {
    end = kCopyNoRoom;  // the copy's last bytes found the disk full; the target is as it was
  }
  CloseCopy();
  RemoveCopyName();
  ReleaseEndingSignals();
  return end;
}

void PlatformDropCopy() {
  if (copy.stream == nullptr && copy.fd >= 0) close(copy.fd);
  copy.fd = -1;
  CloseCopy();
  RemoveCopyName();
}

bool PlatformCopyEqualsTarget() {
  if (!copy.targetExists || copy.stream == nullptr || fflush(copy.stream) != 0 || ferror(copy.stream) != 0) {
    return false;
  }
  struct stat own;
  if (fstat(copy.fd, &own) != 0 || !TargetIsAsChecked()) return false;
  int target = OpenRegularNoWait(copy.target, O_RDONLY | O_NOFOLLOW, &copy.checked);
  if (target < 0) return false;
  struct stat now;
  bool same = fstat(target, &now) == 0 && now.st_size == own.st_size;
  char ours[65536], theirs[65536];
  for (off_t at = 0; same && at < own.st_size;) {
    ssize_t n = pread(copy.fd, ours, sizeof ours, at);
    same = n > 0 && pread(target, theirs, static_cast<size_t>(n), at) == n &&
           memcmp(ours, theirs, static_cast<size_t>(n)) == 0;
    at += n;
  }
  close(target);
  return same;
}
