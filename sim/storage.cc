/*
 * Stores files in one host folder, using plain descriptors for reading and a hidden temporary file
 * for writing. Incoming data gathers in a buffer, goes to the temporary file in pieces after a
 * check of the free space, and gets its real name only by the rename in Commit. A writer that
 * fails or is destroyed before that unlinks its file. The writer keeps a reference to the
 * FolderStorage that made it, which must therefore outlive it.
 */
#include "storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zsim {
namespace {

// Data on its way in is written in pieces of this size, each after a look
// at the room left, so that neither memory nor the disk fills with it.
constexpr size_t kWritePiece = 64 * 1024;

// write may take only part of the data, so the loop resumes at `done`; a return of 0 counts as
// failure, or it could spin forever.
bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

class FolderFileReader : public FileReader {
 public:
  // Takes over fd and closes it when destroyed. The size is the one seen at opening, so later
  // growth goes unnoticed and shrinking shows up in ReadPiece.
  FolderFileReader(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~FolderFileReader() override { close(fd_); }
  uint64_t Size() const override { return size_; }
  bool ReadPiece(size_t n, std::string* piece) override {
    piece->resize(n);
    size_t got = 0;
    while (got < n) {
      ssize_t r = read(fd_, &(*piece)[got], n - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    piece->resize(got);
    // Asking for 0 bytes gives true, which the one-block reply for an empty file relies on.
    return got == n;
  }

 private:
  int fd_;
  uint64_t size_;
};

class FolderFileWriter : public FileWriter {
 public:
  FolderFileWriter(FolderStorage& storage, int fd, std::string temp)
      : storage_(storage), fd_(fd), temp_(std::move(temp)) {}
  ~FolderFileWriter() override { Drop(); }

  bool Append(const std::string& data) override {
    if (fd_ < 0) return false;
    buffer_ += data;
    if (buffer_.size() >= kWritePiece && !Flush()) {
      Drop();
      return false;
    }
    return true;
  }

  bool Commit(const std::string& name) override {
    if (fd_ < 0) return false;
    bool ok = Flush();
    // close can report a write error that came late, so its failure stops the rename; fd_ is then
    // cleared so that Drop does not close it twice.
    if (close(fd_) != 0) ok = false;
    fd_ = -1;
    // Both names are in one folder, so the rename replaces an older file of that name in a single
    // step.
    if (ok && rename(temp_.c_str(), (storage_.Dir() + "/" + name).c_str()) != 0) ok = false;
    if (ok) temp_.clear();
    Drop();
    return ok;
  }

 private:
  bool Flush() {
    bool ok = storage_.FreeBytes() >= buffer_.size() && WriteAll(fd_, buffer_);
    buffer_.clear();
    return ok;
  }
  void Drop() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
    // Swapping with an empty string gives the memory back, which clear() need not do.
    std::string().swap(buffer_);
  }

  FolderStorage& storage_;
  int fd_;
  std::string temp_;
  std::string buffer_;
};

}  // namespace

FolderStorage::FolderStorage(std::string dir) : dir_(std::move(dir)) {
  // With an empty folder name, Path would yield "/name" and so point into the root folder.
  if (dir_.empty()) dir_ = ".";
}

std::string FolderStorage::Path(const std::string& name) const { return dir_ + "/" + name; }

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

int64_t FolderStorage::FolderTime() {
  struct stat st;
  return stat(dir_.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : 0;
}

std::unique_ptr<FileReader> FolderStorage::OpenFile(const std::string& name) {
  int fd = open(Path(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  // Opening a folder read-only succeeds too, so the type is checked here, on the descriptor
  // itself.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<FolderFileReader>(fd, static_cast<uint64_t>(st.st_size));
}

std::unique_ptr<FileWriter> FolderStorage::NewFile() {
  std::string temp = dir_ + "/.zsim-XXXXXX";
  int fd = mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) return nullptr;
  // mkostemp creates the file readable by its owner only; the stored file should be readable by
  // others as well.
  fchmod(fd, 0644);
  return std::make_unique<FolderFileWriter>(*this, fd, temp);
}

bool FolderStorage::Remove(const std::string& name) { return unlink(Path(name).c_str()) == 0; }

uint64_t FolderStorage::FreeBytes() {
  struct statvfs fs;
  // Reporting no room makes Flush refuse any data when the free space cannot be found out.
  if (statvfs(dir_.c_str(), &fs) != 0) return 0;
  return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
}

}  // namespace zsim
