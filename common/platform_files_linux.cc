// Linux side of the platform layer for PC files: finding a name without regard to
// case, and replacing a file only once its new content is complete.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "encoding.h"
#include "platform.h"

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

}  // namespace

FileLookup PlatformFindFile(const char* name, NameBytes bytes, char* found, size_t foundSize) {
  struct stat info;
  if (lstat(name, &info) == 0) {
    snprintf(found, foundSize, "%s", name);
    return kLookupFound;
  }
  DIR* dir = opendir(".");
  if (dir == nullptr) return kLookupNone;
  int matches = 0;
  while (struct dirent* entry = readdir(dir)) {
    if (!SameIgnoringAsciiCase(entry->d_name, name, bytes)) continue;
    if (++matches == 1) snprintf(found, foundSize, "%s", entry->d_name);
  }
  closedir(dir);
  return matches == 0 ? kLookupNone : matches == 1 ? kLookupFound : kLookupAmbiguous;
}

bool PlatformIsDirectory(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

FILE* PlatformCreateTempBeside(const char* target, char* tempPath, size_t tempSize) {
  const char* slash = strrchr(target, '/');
  int dirLength = slash != nullptr ? static_cast<int>(slash - target + 1) : 0;
  const char* base = target + dirLength;
  if (snprintf(tempPath, tempSize, "%.*s.%s.XXXXXX", dirLength, target, base) >=
      static_cast<int>(tempSize)) {
    return nullptr;
  }
  int fd = mkstemp(tempPath);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    close(fd);
    unlink(tempPath);
  }
  return file;
}

bool PlatformReplaceFile(const char* tempPath, const char* target) {
  struct stat info;
  mode_t mode;
  if (stat(target, &info) == 0) {
    mode = info.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (chmod(tempPath, mode) != 0) return false;
  return rename(tempPath, target) == 0;
}

void PlatformRemoveFile(const char* path) { unlink(path); }
