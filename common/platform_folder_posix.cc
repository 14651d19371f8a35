// The PC folder of a run: entering it (made with its parents when asked) or whether
// it could be made, the regular files it holds, a file's size and time, an open
// file's identity, and whether a path is a folder.
#include "platform_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

// mkdir -p: each missing folder on the way, with the mode the umask leaves.
bool MakeFolders(const std::string& path, int* osError) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      *osError = errno;
      return false;
    }
  }
  return true;
}

// The nearest folder on the way to a missing path that exists: the one the first
// mkdir of mkdir -p writes into. False with osError set where the way cannot be
// looked at.
bool NearestFolder(const char* path, std::string* folder, int* osError) {
  *folder = path;
  struct stat info;
  for (;;) {
    while (folder->size() > 1 && folder->back() == '/') folder->pop_back();
    size_t slash = folder->rfind('/');
    if (slash == std::string::npos) {
      *folder = ".";
      return true;
    }
    folder->erase(slash == 0 ? 1 : slash);
    if (stat(folder->c_str(), &info) == 0) return true;
    if (errno != ENOENT) {
      *osError = errno;
      return false;
    }
  }
}

}  // namespace

FolderEntry PlatformEnterFolder(const char* path, bool create, int* osError) {
  *osError = 0;
  struct stat info;
  if (stat(path, &info) != 0) {
    if (errno != ENOENT) {
      *osError = errno;
      return kFolderFailed;
    }
    if (!create) return kFolderMissing;
    if (!MakeFolders(path, osError)) return kFolderFailed;
  }
  if (chdir(path) != 0) {
    *osError = errno;
    return kFolderFailed;
  }
  return kFolderEntered;
}

bool PlatformFolderCanBeMade(const char* path, int* osError) {
  *osError = 0;
  // A link that leads nowhere stands in mkdir's way, and the folder cannot be entered.
  struct stat link;
  if (lstat(path, &link) == 0) {
    *osError = ENOENT;
    return false;
  }
  std::string folder;
  if (!NearestFolder(path, &folder, osError)) return false;
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    *osError = errno;
    return false;
  }
  return true;
}

bool PlatformNameFitsFolderToBeMade(const char* path, const char* name) {
  std::string folder;
  int osError = 0;
  if (!NearestFolder(path, &folder, &osError)) return true;  // entering the folder tells
  long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
  return limit < 0 || strlen(name) <= static_cast<size_t>(limit);
}

bool PlatformListRegularFiles(const char* folder, std::vector<std::string>* names) {
  names->clear();
  DIR* dir = opendir(*folder != '\0' ? folder : ".");
  if (dir == nullptr) return false;
  while (struct dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    struct stat info;
    std::string path = std::string(folder) + entry->d_name;
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) names->push_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names->begin(), names->end());
  return true;
}

bool PlatformFileSizeAndTime(const char* path, long long* size, time_t* mtime) {
  struct stat info;
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  *size = static_cast<long long>(info.st_size);
  *mtime = info.st_mtime;
  return true;
}

bool PlatformFileIdentity(FILE* file, FileIdentity* out) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0) return false;
  out->device = static_cast<uint64_t>(info.st_dev);
  out->inode = static_cast<uint64_t>(info.st_ino);
  return true;
}

bool PlatformIsFolder(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}
