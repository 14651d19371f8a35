// LoadListFile on the input as a list file, then UpperCaseNames, NameWithoutDrive
// and PcFileName on every slot, with the invariants of the transfer list checked
// after each step. The user's encoding is UTF-8, so PcFileName converts each name.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "encoding.h"
#include "fuzz_child.h"
#include "linkcommon.h"

namespace {

char listDir[256];
char listPath[kListPathSize];

// strchr also finds the terminator of its own string, so without the first test a NUL would count
// as white space.
bool IsSpace(char c) { return c != '\0' && strchr(" \t\n\r\v\f", c) != nullptr; }

// Goes through the whole table, not just the names in use: with a count of 3, slots 0 to 2 must
// hold a name and all later ones must be empty.
void CheckSlots() {
  if (state.count < 0 || state.count > kTransferListSize) ChildFinding("count outside 0..256");
  for (int i = 0; i < kTransferListSize; ++i) {
    const char* slot = state.transferList[i].slot;
    if (memchr(slot, '\0', kNameSlotSize) == nullptr) ChildFinding("a slot without its NUL");
    if (i >= state.count && slot[0] != '\0') ChildFinding("a slot past the count is in use");
    if (i < state.count && slot[0] == '\0') ChildFinding("an empty name in the list");
  }
}

// The body run in the child. ChildFinding does not return, so each step can rely on the checks
// before it; a list that LoadListFile rejects with exit(1) ends the run without a finding.
void LoadAndCheck(void*) {
  state = ToolState{};
  memcpy(state.listFilePath, listPath, sizeof listPath);
  LoadListFile();
  if (state.openFile != nullptr) ChildFinding("the list file is still open");
  CheckSlots();
  for (int i = 0; i < state.count; ++i) {
    for (const char* p = state.transferList[i].slot; *p != '\0'; ++p) {
      if (IsSpace(*p)) ChildFinding("white space inside a name");
    }
  }

  // Whole slots are saved, including the bytes behind each NUL, so a stray write there shows up
  // too.
  static NameSlot before[kTransferListSize];
  for (int i = 0; i < kTransferListSize; ++i) memcpy(before[i], state.transferList[i].slot, kNameSlotSize);
  UpperCaseNames(state.transferList, state.count);
  CheckSlots();
  for (int i = 0; i < kTransferListSize; ++i) {
    if (memcmp(before[i], state.transferList[i].slot, kNameSlotSize) == 0) continue;
    if (i >= state.count) ChildFinding("upper-casing touched a slot past the count");
    for (int j = 0; j < kNameSlotSize; ++j) {
      unsigned char was = static_cast<unsigned char>(before[i][j]);
      unsigned char now = static_cast<unsigned char>(state.transferList[i].slot[j]);
      // The one change allowed is 'a' to 'z' less 0x20, such as 0x61 to 0x41; bytes from 0x80 up
      // must stay as they were.
      if (now != was && !(was >= 'a' && was <= 'z' && now == was - 0x20)) {
        ChildFinding("upper-casing changed something other than a letter");
      }
    }
  }

  for (int i = 0; i < kTransferListSize; ++i) {
    const char* slot = state.transferList[i].slot;
    const char* name = NameWithoutDrive(i);
    // The end of the slot is allowed, as an empty rest is still a valid string; for an empty slot
    // only its start passes.
    if (name < slot || name > slot + strlen(slot)) ChildFinding("a name outside its slot");
  }

  for (int i = 0; i < state.count; ++i) {
    char pcName[kPcNameSize];
    char tight[8];  // too small for most names: the "does not fit" answer
    // The NUL is demanded only when PcFileName reports success.
    if (PcFileName(i, pcName, sizeof pcName) && memchr(pcName, '\0', sizeof pcName) == nullptr) {
      ChildFinding("a PC file name without its NUL");
    }
    if (PcFileName(i, tight, sizeof tight) && memchr(tight, '\0', sizeof tight) == nullptr) {
      ChildFinding("a PC file name without its NUL in a small buffer");
    }
  }
}

// The file goes first, since rmdir removes only an empty directory. A child never gets here: its
// OnExit is registered later, so it runs earlier and ends the process.
void RemoveListFile() {
  unlink(listPath);
  rmdir(listDir);
}

}  // namespace

void ShowToolUsage() {}
void ReplySink(uint8_t) {}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSetUp();
  EncodingSelect("UTF-8");  // once here: every child inherits the open conversions
  const char* tmp = getenv("TMPDIR");
  snprintf(listDir, sizeof listDir, "%s/listfile_fuzz.XXXXXX", tmp != nullptr && *tmp ? tmp : "/tmp");
  if (mkdtemp(listDir) == nullptr) {
    perror("listfile_fuzz: mkdtemp");
    _exit(2);
  }
  snprintf(listPath, sizeof listPath, "%s/LIST.TXT", listDir);
  atexit(RemoveListFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every input reuses the one path; O_TRUNC keeps the tail of a longer earlier input out of this
  // one.
  int fd = open(listPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    perror("listfile_fuzz: list file");
    _exit(2);
  }
  for (size_t done = 0; done < size;) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) {
      perror("listfile_fuzz: writing the list file");
      _exit(2);
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
  // master stays -1, so no terminal is served and the body need not call ChildReady.
  ChildRun run;
  run.body = LoadAndCheck;
  RunInChild(run);
  return 0;
}
