#include "storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zsim {

FolderStorage::FolderStorage(std::string dir) : dir_(std::move(dir)) {
  if (dir_.empty()) dir_ = ".";
}

std::string FolderStorage::Path(const std::string& name) const {
  return dir_ + "/" + name;
}

std::vector<Entry> FolderStorage::List() {
  std::vector<Entry> entries;
  DIR* d = opendir(dir_.c_str());
  if (d == nullptr) return entries;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (stat(Path(name).c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
    Entry entry;
    entry.name = name;
    entry.folder = S_ISDIR(st.st_mode);
    entry.size = entry.folder ? 0 : static_cast<uint64_t>(st.st_size);
    entry.mtime = static_cast<int64_t>(st.st_mtime);
    entries.push_back(entry);
  }
  closedir(d);
  return entries;
}

bool FolderStorage::Read(const std::string& name, std::string* data) {
  int fd = open(Path(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  data->clear();
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    data->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return ok;
}

bool FolderStorage::Write(const std::string& name, const std::string& data) {
  std::string temp = dir_ + "/.zsim-XXXXXX";
  int fd = mkstemp(&temp[0]);
  if (fd < 0) return false;
  fchmod(fd, 0644);
  size_t done = 0;
  bool ok = true;
  while (ok && done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) ok = false;
  if (ok && rename(temp.c_str(), Path(name).c_str()) != 0) ok = false;
  if (!ok) unlink(temp.c_str());
  return ok;
}

bool FolderStorage::Remove(const std::string& name) {
  return unlink(Path(name).c_str()) == 0;
}

}  // namespace zsim
