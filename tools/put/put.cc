// MuPut: sends PC files to the ZAURUS.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "encoding.h"
#include "expansion.h"
#include "linkcommon.h"
#include "messages.h"
#include "pc_copy.h"
#include "progress.h"
#include "refusal.h"
#include "tool_descriptions.h"

namespace {

constexpr int kBytesPerBlock = 247;

long long fileSize = 0;
uint8_t dataBlock[256];  // "RFD" and up to 247 file bytes

long long MeasureFile(FILE* file) {
  if (fseeko(file, 0, SEEK_END) != 0) return 0;
  long long size = ftello(file);
  // A rewind that fails leaves nothing to read, which the send loop ends as a
  // file that shrank: no copy is taken for a whole one.
  (void)fseeko(file, 0, SEEK_SET);
  return size < 0 ? 0 : size;
}

// The PC files this run has sent, and the handheld name each went to. Names are
// upper-cased for the handheld, so memo.txt and MEMO.TXT both become MEMO.TXT.
struct Sent {
  std::string name;
  FileIdentity file;
  std::string shown;  // the PC file as messages name it
};
std::vector<Sent> sent;

const Sent* SentBefore(const char* name) {
  for (const Sent& s : sent) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

}  // namespace

void ShowToolUsage() { ShowUsage(kMuPutTool, false); }

void ReplySink(uint8_t) {}

// Sends the request and exactly the bytes measured: a file that grew meanwhile is
// sent up to its measured size. One that gives fewer (cut short by another program,
// a read error) is broken off before the block that ends the data, so that the
// handheld never gets a whole message holding something other than the file.
void SendFileData(const char* request, const char* pcName) {
  LinkSendBlock(reinterpret_cast<const uint8_t*>(request), static_cast<uint16_t>(strlen(request) + 1), 1);
  uint8_t blockNumber = 2;
  memcpy(dataBlock, "RFD", 3);
  ProgressStart(fileSize);
  size_t n;
  do {
    long long left = fileSize - state.byteCounter;
    size_t want = left < kBytesPerBlock ? static_cast<size_t>(left) : kBytesPerBlock;
    n = want > 0 ? fread(dataBlock + 3, 1, want, state.openFile) : 0;
    // Past the measured size one byte is asked for, so that a file whose reads
    // fail from the start (its size unknown, measured as 0) is not sent as empty.
    bool failed = want > 0 ? n < want : fgetc(state.openFile) == EOF && ferror(state.openFile) != 0;
    if (failed) {
      ConsoleFinishNameLine();
      if (ferror(state.openFile) != 0) FailFileRead(pcName);
      FailRunFormat(kMsgFileShrank, pcName, fileSize, state.byteCounter + static_cast<long long>(n));
    }
    state.byteCounter += static_cast<long long>(n);
    ProgressShow(state.byteCounter);
    LinkSendBlock(dataBlock, static_cast<uint16_t>(n + 3), blockNumber);
    ++blockNumber;  // 8 bits: 0 follows 255
  } while (n != 0);
  ProgressEnd(state.byteCounter);
  LinkEndMessage();
}

int main(int argc, char** argv) {
  StartRun();
  ShowBanner(kTxtMuPut, "1.3", "1995");
  ParseOptions(kMuPutTool, argc, argv);
  PrepareTransferList();
  EnterPcFolder(false, false);
  ExpandWildcardNames(FindPcMatches, kOwnFormFirst);
  ReplyCode code = {'-', '-', '-'};
  for (int i = 0; i < state.count; ++i) {
    const NameRecord& record = state.transferList[i];
    const char* name = record.slot;
    // A list file's name with a control character can be no handheld name: one
    // odd name among the others (a typed one was named before the port opened).
    const char* bare = NameWithoutDrive(i);
    if (std::any_of(bare, bare + strlen(bare),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
      NoteRefusal(kMsgNotHandheldName, bare);
      continue;
    }
    // The file as the user named it: the folder as typed, the name as looked for.
    std::string pcName = UserTextShown(record.pcFolder.c_str()) + (!record.pcFile.empty()
                                                                       ? UserTextShown(record.pcFile.c_str())
                                                                       : NameWithoutDrive(i));
    state.openFile = OpenFileToSend(i);
    if (state.openFile == nullptr) FailFileRead(pcName.c_str());
    // The same file twice is sent twice, as always; another file must not take the
    // place of one this run sent.
    FileIdentity file;
    if (!PcFileIdentity(state.openFile, &file)) FailFileRead(pcName.c_str());
    const Sent* before = SentBefore(name);
    if (before != nullptr && !SameFile(before->file, file)) {
      (void)fclose(state.openFile);
      state.openFile = nullptr;
      NoteRefusal(kMsgSameHandheldName, pcName.c_str(), before->shown.c_str(), name);
      continue;
    }
    if (state.dryRun) {
      if (before == nullptr) sent.push_back({name, file, pcName});
      (void)fclose(state.openFile);
      state.openFile = nullptr;
      ShowPlannedName(name);
      continue;
    }
    fileSize = MeasureFile(state.openFile);
    long long bytesSent = 0;
    if (LinkCommandAccepted("CFD", code)) {
      char request[256];
      (void)snprintf(request, sizeof request, "RFD%s", name);
      ShowNameLine(name, kTxtSending);
      SendFileData(request, pcName.c_str());
      bytesSent = state.byteCounter;
      state.byteCounter = 0;
      LinkReceiveReply(code);
    }
    (void)fclose(state.openFile);
    state.openFile = nullptr;
    // Refused at "CFD", or the data not taken: the handheld holds no copy.
    if (!IsAccepted(code)) {
      NoteRefusal(kMsgPutRefused, name, ShowReplyCode(code).text);
    } else {
      TallyDone(bytesSent);
      if (before == nullptr) sent.push_back({name, file, pcName});
    }
  }
  if (state.linkEndFlag && !state.dryRun) LinkEndExchange(code);
  if (!state.dryRun) ShowRunSummary(kRunSent);
  Quit(0);  // exit 1 where a name was refused
}
