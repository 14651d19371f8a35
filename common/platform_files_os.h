// What the PC-file layer (platform_files_posix.cc) asks of the system beyond what
// every POSIX system has. platform_files_linux.cc answers on Linux; on any other
// system platform_files_fallback.cc answers "not here" to each, and the layer takes
// its plain way (a hidden name for the copy, a rename, a plain stat). A port to
// another system adds its own file beside these two; CMake picks one.
// Owns: nothing.
// Calls: the OS.
#ifndef PLATFORM_FILES_OS_H
#define PLATFORM_FILES_OS_H

#include <sys/stat.h>

#include <cstddef>

// A file in folder that has no name, and vanishes with its last descriptor unless it
// is given one (OsGiveName); mode as for open's O_CREAT. -1 where the system or the
// file system has no such files, or where the file could not be given a name later.
int OsCreateUnnamedFile(const char* folder, mode_t mode);
// Links a file made by OsCreateUnnamedFile to path, which must not exist yet.
bool OsGiveName(int fd, const char* path);
// Swaps two names in one step. False with errno EINVAL, ENOSYS or EOPNOTSUPP where
// the system or the file system cannot, and a plain rename is left to do.
bool OsExchangeNames(const char* a, const char* b);
// Renames a to b only while b does not exist. False with errno EEXIST when it does,
// and EINVAL, ENOSYS or EOPNOTSUPP where the file system or system cannot tell.
bool OsRenameNoReplace(const char* a, const char* b);
// The file that name leads to, found by the kernel's own walk without opening it,
// so that the rules that guard the following of links apply as to a plain open.
bool OsStatByWalk(const char* name, struct stat* info);
// Extended attributes (ACLs and security labels among them) belong to the inode: a
// file put in another's place has only those it got when it was made. Gives file
// `to` every attribute of `from` that it lacks or holds with another value, and
// drops those that `from` has not. False when one of them cannot be given or
// dropped (a privilege, the file system).
bool OsMatchExtendedAttributes(int from, int to);
// The same for the inode flags that a file's owner may set (chattr's no-dump,
// no-atime, synchronous, no copy-on-write, ...).
bool OsMatchInodeFlags(int from, int to);
enum SpaceReserved { kReserved, kNoRoom, kCannotReserve };
// Reserves the disk space for the file to grow to length without changing its size
// or content. kCannotReserve where the file system does not do that.
SpaceReserved OsReserveSpace(int fd, off_t length);
// Fills bytes from the system's random source; false when it has none to give.
bool OsRandomBytes(unsigned char* bytes, size_t count);

#endif
