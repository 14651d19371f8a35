// File store behind the simulated device: drive S1: is one folder.
#ifndef ZSIM_STORAGE_H_
#define ZSIM_STORAGE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zsim {

struct Entry {
  std::string name;  // as stored, without any folder part
  uint64_t size = 0;
  bool folder = false;
  int64_t mtime = 0;  // seconds since the epoch
};

// A stored file, open for a reply that sends it a piece at a time.
class FileReader {
 public:
  virtual ~FileReader() = default;
  virtual uint64_t Size() const = 0;
  // The next piece of up to `n` bytes; false when the file gives fewer
  // bytes than its size promised (it was cut short or could not be read).
  virtual bool ReadPiece(size_t n, std::string* piece) = 0;
};

// The data of a file on its way in, kept aside under a temporary name until
// Commit gives it its own. Dropped without Commit, it leaves nothing behind.
class FileWriter {
 public:
  virtual ~FileWriter() = default;
  // False when the data cannot be kept: the folder has no room for it, or
  // a write failed. The data kept so far is dropped then.
  virtual bool Append(const std::string& data) = 0;
  virtual bool Commit(const std::string& name) = 0;
};

// Names given here are plain names inside the store (no "/"); the engine
// checks them before it calls in.
class Storage {
 public:
  virtual ~Storage() = default;
  virtual std::vector<Entry> List() = 0;
  // The folder's own modification time, seconds since the epoch.
  virtual int64_t FolderTime() = 0;
  // Null when the file cannot be opened.
  virtual std::unique_ptr<FileReader> OpenFile(const std::string& name) = 0;
  // Null when no temporary file can be made.
  virtual std::unique_ptr<FileWriter> NewFile() = 0;
  virtual bool Remove(const std::string& name) = 0;
};

// Keeps the files in one folder of the host. A file on its way in is a
// hidden temporary file in that folder, renamed once it is complete.
class FolderStorage : public Storage {
 public:
  explicit FolderStorage(std::string dir);
  std::vector<Entry> List() override;
  int64_t FolderTime() override;
  std::unique_ptr<FileReader> OpenFile(const std::string& name) override;
  std::unique_ptr<FileWriter> NewFile() override;
  bool Remove(const std::string& name) override;
  // Bytes that the folder's file system still has room for.
  virtual uint64_t FreeBytes();
  const std::string& Dir() const { return dir_; }

 private:
  std::string Path(const std::string& name) const;
  std::string dir_;
};

}  // namespace zsim

#endif  // ZSIM_STORAGE_H_
