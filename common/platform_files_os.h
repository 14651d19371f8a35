// What the PC-file layer (platform_files_posix.cc) asks of the system beyond what
// every POSIX system has. platform_files_linux.cc answers on Linux; on any other
// system platform_files_fallback.cc answers "not here" to each, and the layer takes
// its plain way (a hidden name for the copy, a rename, a plain stat). A port to
// another system adds its own file beside these two; CMake picks one.
// Owns nothing; calls only the OS.
#ifndef PLATFORM_FILES_OS_H
#define PLATFORM_FILES_OS_H

#include <sys/stat.h>

#include <cstddef>

// A file in folder that has no name, and vanishes with its last descriptor unless it
// is given one (OsGiveName). -1 where the system or the file system has no such
// files, or where the file could not be given a name later.
int OsCreateUnnamedFile(const char* folder);
// Links a file made by OsCreateUnnamedFile to path, which must not exist yet.
bool OsGiveName(int fd, const char* path);
// Swaps two names in one step. False with errno EINVAL, ENOSYS or EOPNOTSUPP where
// the system or the file system cannot, and a plain rename is left to do.
bool OsExchangeNames(const char* a, const char* b);
// The file that name leads to, found by the kernel's own walk without opening it,
// so that the rules that guard the following of links apply as to a plain open.
bool OsStatByWalk(const char* name, struct stat* info);
// True when the file carries extended attributes (ACLs and security labels among
// them), which belong to its inode: a file put in its place would have none.
bool OsHasExtendedAttributes(const char* path);
// Fills bytes from the system's random source; false when it has none to give.
bool OsRandomBytes(unsigned char* bytes, size_t count);

#endif
