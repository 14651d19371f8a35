// The PC folder a run works in (-d), what it holds, and the folder of the running
// program. Plain calls that name or look at files and folders: nothing here opens a
// file for its content.
//
// Owns: nothing.
// Calls: the OS.
#ifndef PLATFORM_FOLDER_H
#define PLATFORM_FOLDER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

enum FolderEntry { kFolderEntered, kFolderMissing, kFolderFailed };
// Makes path the current folder; with create, a missing folder is made first, with
// its parents. kFolderMissing only without create; osError gets errno otherwise.
FolderEntry PlatformEnterFolder(const char* path, bool create, int* osError);
// Whether a missing folder could be made, without making anything: the nearest folder
// on its way that exists may be searched and written into. False with osError set
// where making it would fail there (a folder the user may not write, a read-only
// file system).
bool PlatformFolderCanBeMade(const char* path, int* osError);
// Whether a file of this name fits the file system of the nearest folder on the way
// to a missing folder (its longest name), where the folder would be made.
bool PlatformNameFitsFolderToBeMade(const char* path, const char* name);
// The names of the folder's regular files (a link counts as what it leads to),
// hidden names left out, sorted by their bytes. folder: "" for the current one, else
// a path that ends in "/". False when it cannot be read.
bool PlatformListRegularFiles(const char* folder, std::vector<std::string>* names);
// Size and modification time of a regular file; false for anything else.
bool PlatformFileSizeAndTime(const char* path, long long* size, time_t* mtime);
// What tells an open file from every other: two streams on the same file, by
// whatever names they were opened, give the same identity. False when unknown.
struct FileIdentity {
  uint64_t device = 0, inode = 0;
};
bool PlatformFileIdentity(FILE* file, FileIdentity* out);

// The folder that holds the running program's file, without a trailing "/". False
// when the system does not say.
bool PlatformProgramFolder(char* out, size_t size);
bool PlatformIsFolder(const char* path);

#endif
