// MuPut: sends PC files to the ZAURUS.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "expansion.h"
#include "linkcommon.h"
#include "messages.h"
#include "platform.h"

namespace {

constexpr int kBytesPerBlock = 247;

long long fileSize = 0;
uint8_t dataBlock[256];  // "RFD" and up to 247 file bytes

// Opens the PC file for a slot: the exact name, else the one file that matches it
// without regard to case. nullptr when it cannot be read or is no regular file.
FILE* OpenPcFile(int slotIndex) {
  char name[kPcNameSize];
  if (!PcFileName(slotIndex, name, sizeof name) || !IsPlainPcName(name)) return nullptr;
  char path[kPcNameSize];
  NameBytes bytes = PcNamesAreCp932() ? kNameBytesCp932 : kNameBytesPlain;
  if (PlatformFindFile(name, bytes, path, sizeof path) != kLookupFound) return nullptr;
  return PlatformOpenRegularFile(path);
}

long long MeasureFile(FILE* file) {
  if (fseeko(file, 0, SEEK_END) != 0) return 0;
  long long size = ftello(file);
  fseeko(file, 0, SEEK_SET);
  return size < 0 ? 0 : size;
}

}  // namespace

// Names come from the command line or a list file (-f).
constexpr ToolDescription kTool = {/*readsListFile=*/true, /*waitAllowed=*/false, /*namesIgnored=*/false,
                                   /*ownOptions=*/"dn"};

void ShowToolUsage() { ShowUsage("MuPut", false, kTool.ownOptions); }

void ReplySink(uint8_t) {}

void SendFileData(const char* request) {
  LinkSendBlock(reinterpret_cast<const uint8_t*>(request),
                static_cast<uint16_t>(strlen(request) + 1), 1);
  uint8_t blockNumber = 2;
  memcpy(dataBlock, "RFD", 3);
  size_t n;
  do {
    n = fread(dataBlock + 3, 1, kBytesPerBlock, state.openFile);
    state.byteCounter += static_cast<long long>(n);
    ConsolePrintf(kConsoleOut, "%8lld/%-8lld\x1b[17D", static_cast<long long>(state.byteCounter),
                  fileSize);
    ConsoleFlush(kConsoleOut);
    LinkSendBlock(dataBlock, static_cast<uint16_t>(n + 3), blockNumber);
    ++blockNumber;  // 8 bits: 0 follows 255
  } while (n != 0);
  LinkEndMessage();
}

int main(int argc, char** argv) {
  ShowBanner(kTxtMuPut, "1.3", "1995");
  ParseOptions(kTool, argc, argv);
  PrepareTransferList();
  EnterPcFolder(false, false);
  ExpandWildcardNames(FindPcMatches);
  ReplyCode code = {'-', '-', '-'};
  for (int i = 0; i < state.count; ++i) {
    const char* name = state.transferList[i];
    const char* pcName = NameWithoutDrive(i);
    state.openFile = OpenPcFile(i);
    if (state.openFile == nullptr) FailFileRead(pcName);
    if (state.dryRun) {
      fclose(state.openFile);
      state.openFile = nullptr;
      ShowPlannedName(name);
      continue;
    }
    fileSize = MeasureFile(state.openFile);
    if (LinkCommandAccepted("CFD", code)) {
      char request[256];
      snprintf(request, sizeof request, "RFD%s", name);
      ShowNameLine(name, kTxtSending);
      SendFileData(request);
      state.byteCounter = 0;
      LinkReceiveReply(code);
      // A handheld that refuses the data holds no copy: that is no success.
      if (!IsAccepted(code)) FailRunFormat(kMsgNotTaken, name);
    }
    // A read error ended the data early: the message was still closed properly,
    // but the handheld now holds a short file, so the run must not pass as good.
    bool readFailed = ferror(state.openFile) != 0;
    fclose(state.openFile);
    state.openFile = nullptr;
    if (readFailed) FailFileRead(pcName);
  }
  if (state.linkEndFlag && !state.dryRun) LinkEndExchange(code);
  Quit(RunExitCode());
}
