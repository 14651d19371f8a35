// The PC files the tools read and write, and the copy that takes a target's place.
#include "pc_copy.h"

#include <string>

#include "encoding.h"
#include "messages.h"
#include "run_end.h"
#include "run_state.h"
#include "transfer_list.h"

namespace {

// Turns a transfer slot into a PC path, reads and writes the run's own small files, and carries a
// target's replacement through to its outcome. Names come from the transfer list and are then
// looked up on disk by the platform layer. A replacement begins with StartCopyOrFail, is filled
// through the returned stream, and finishes with PlaceCopyOrFail or DropCopy; SetCopyTime and
// CopySameAsTarget belong in between. The platform layer holds one copy at a time, so
// WriteOwnPcFile must not run while another is under way.
NameBytes PcNameBytes() {
  if (PcNamesAreCp932()) return kNameBytesCp932;
  return EncodingIsUtf8() ? kNameBytesUtf8 : kNameBytesPlain;
}

}  // namespace

FILE* OpenFileToSend(int slotIndex) {
  const NameRecord& record = state.transferList[slotIndex];
  if (!record.pcFile.empty()) return PlatformOpenRegularFile((record.pcFolder + record.pcFile).c_str());
  char name[kPcNameSize];
  // The slot's own name must pass as a plain PC name first; the buffer is then reused for the name
  // as given, which is what the lookup takes.
  if (!PcFileName(slotIndex, name, sizeof name) || !IsPlainPcName(name)) return nullptr;
  if (!GivenPcFileName(slotIndex, name, sizeof name)) return nullptr;
  std::string typed = record.pcFolder + name;
  char path[kPcNameSize * 2];
  if (PlatformFindFile(typed.c_str(), PcNameBytes(), path, sizeof path) != kLookupFound) return nullptr;
  return PlatformOpenRegularFile(path);
}

bool PcFileIdentity(FILE* file, FileIdentity* out) { return PlatformFileIdentity(file, out); }

bool ChooseCopyTarget(int slotIndex, bool lookInFolder, char* target, size_t size) {
  char name[kPcNameSize];
  char given[kPcNameSize];
  if (!PcFileName(slotIndex, name, sizeof name) || !IsPlainPcName(name) ||
      !GivenPcFileName(slotIndex, given, sizeof given)) {
    return false;
  }
  if (!lookInFolder) {
    // The folder is still to be made: the name must fit where it would be.
    if (!PlatformNameFitsFolderToBeMade(state.pcFolder, name)) return false;
    (void)snprintf(target, size, "%s", name);
    return true;
  }
  switch (PlatformFindFile(given, PcNameBytes(), target, size)) {
    case kLookupAmbiguous: return false;
    // With memo.txt given, an existing Memo.Txt is the target under its own spelling; with no
    // match the new file takes the slot's name, not the given one.
    case kLookupNone: (void)snprintf(target, size, "%s", name); return true;
    case kLookupFound: return true;
  }
  return false;
}

bool PcFileAsListed(const ListingFacts& facts, const char* target) {
  long long size = 0;
  time_t mtime = 0;
  return facts.sizeKnown && facts.timeKnown && PlatformFileSizeAndTime(target, &size, &mtime) &&
         size == facts.size && ListingSameMinute(facts, mtime);
}

// The comparison is strict: for a listed 10:15, a file of 10:15:00 is not newer but one of
// 10:15:30 is, though its minute is the listed one.
bool PcFileNewerThanListed(const ListingFacts& facts, const char* target) {
  long long size = 0;
  time_t mtime = 0, listed = 0;
  return ListingLocalTime(facts, &listed) && PlatformFileSizeAndTime(target, &size, &mtime) && mtime > listed;
}

bool PcFileSizeAndTime(const char* target, long long* size, time_t* mtime) {
  return PlatformFileSizeAndTime(target, size, mtime);
}

bool ReadOwnPcFile(const char* name, size_t limit, std::string* bytes) {
  bytes->clear();
  // Checked before opening, because the open follows symbolic links and would accept a file with
  // several names.
  if (!PlatformLoneFileOrNone(name)) return false;
  FILE* file = PlatformOpenRegularFile(name);
  if (file == nullptr) return false;
  char chunk[4096];
  // Reading goes on while the size is still within the limit, so an oversized file shows itself:
  // with a limit of 4096, a file of 5000 bytes gives 4096, then 904, and is refused, while one of
  // exactly 4096 ends on an empty read and passes.
  size_t n = 0;
  while (bytes->size() <= limit && (n = fread(chunk, 1, sizeof chunk, file)) > 0) bytes->append(chunk, n);
  bool whole = ferror(file) == 0 && bytes->size() <= limit;
  (void)fclose(file);  // only read from
  return whole;
}

bool WriteOwnPcFile(const char* name, const std::string& bytes) {
  FILE* stream = nullptr;
  const char* tempFolder = "";
  if (!PlatformLoneFileOrNone(name) || PlatformStartCopy(name, &stream, &tempFolder) != kCopyStarted)
    return false;
  if (fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
    PlatformDropCopy();
    return false;
  }
  char kept[4096];
  return PlatformPlaceCopy(kept, sizeof kept) == kCopyPlaced;
}

FILE* StartCopyOrFail(const char* target, const char* fileName) {
  FILE* stream = nullptr;
  const char* tempFolder = "";
  switch (PlatformStartCopy(target, &stream, &tempFolder)) {
    case kCopyStarted: return stream;
    case kCopyRefused: FailFileWrite(fileName);
    case kCopyNoTempFolder: FailRunFormat(kMsgNoTempFolder, UserTextShown(tempFolder).c_str());
  }
  FailFileWrite(fileName);
}

void SetCopyTime(time_t modified) { PlatformSetCopyTime(modified); }

void PlaceCopyOrFail(const char* fileName) {
  EndRunIfOutputLost();
  char kept[4096];
  switch (PlatformPlaceCopy(kept, sizeof kept)) {
    case kCopyPlaced: return;
    case kCopyFailed: FailFileWrite(fileName);
    case kCopyNoRoom: ReportFileError(kFileUnwritable, fileName); FailRun(kMsgDiskFull);
    case kCopyKept:
      if (kept[0] == '\0') FailFileWrite(fileName);
      ReportFileError(kFileUnwritable, fileName);
      FailRunFormat(kMsgCopyKept, UserTextShown(kept).c_str());
    // The target already holds the new bytes here, so it is not reported as unwritable.
    case kCopyOldKept: FailRunFormat(kMsgOldFileKept, UserTextShown(kept).c_str());
    case kCopyUnflushedOldKept: FailRunFormat(kMsgOldFileKeptUnflushed, UserTextShown(kept).c_str());
  }
}

void DropCopy() { PlatformDropCopy(); }

bool CopySameAsTarget() { return PlatformCopyEqualsTarget(); }
