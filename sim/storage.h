// File store behind the simulated device: drive S1: is one folder.
#ifndef ZSIM_STORAGE_H_
#define ZSIM_STORAGE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace zsim {

struct Entry {
  std::string name;    // as stored, without any folder part
  uint64_t size = 0;
  bool folder = false;
  int64_t mtime = 0;   // seconds since the epoch
};

// Names given here are plain names inside the store (no "/"); the engine
// checks them before it calls in.
class Storage {
 public:
  virtual ~Storage() = default;
  virtual std::vector<Entry> List() = 0;
  virtual bool Read(const std::string& name, std::string* data) = 0;
  virtual bool Write(const std::string& name, const std::string& data) = 0;
  virtual bool Remove(const std::string& name) = 0;
};

// Keeps the files in one folder of the host. Write goes through a hidden
// temporary file and a rename, so a broken transfer never leaves half a file.
class FolderStorage : public Storage {
 public:
  explicit FolderStorage(std::string dir);
  std::vector<Entry> List() override;
  bool Read(const std::string& name, std::string* data) override;
  bool Write(const std::string& name, const std::string& data) override;
  bool Remove(const std::string& name) override;

 private:
  std::string Path(const std::string& name) const;
  std::string dir_;
};

}  // namespace zsim

#endif  // ZSIM_STORAGE_H_
