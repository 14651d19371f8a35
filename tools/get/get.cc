// MuGet: fetches ZAURUS files into PC files. A PC file is only ever replaced by a
// complete, undamaged copy: the data go to a temporary copy first, which takes the
// file's place only once the reply has ended well.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "encoding.h"
#include "linkcommon.h"
#include "messages.h"
#include "platform.h"

namespace {

const char* currentPcName = "";  // for the message when a write fails

// The file to write for a name: the existing one that matches it without regard to
// case, else the name itself. False when it cannot be written.
bool ChooseTarget(const char* name, char* target, size_t size) {
  NameBytes bytes = PcNamesAreCp932() ? kNameBytesCp932 : kNameBytesPlain;
  switch (PlatformFindFile(name, bytes, target, size)) {
    case kLookupAmbiguous: return false;
    case kLookupNone: snprintf(target, size, "%s", name); return true;
    case kLookupFound: return true;
  }
  return false;
}

// The running count, redrawn in place.
void ShowCount() {
  ConsolePrintf(kConsoleOut, "%8lld\x1b[8D", static_cast<long long>(state.byteCounter));
  ConsoleFlush(kConsoleOut);
}

}  // namespace

// Names come from the command line or a list file (-f).
constexpr ToolDescription kTool = {/*readsListFile=*/true, /*waitAllowed=*/false, /*namesIgnored=*/false,
                                   /*name=*/"MuGet"};

void ShowToolUsage() { ShowUsage("MuGet", false); }

// The first write that fails ends the run: the copy can no longer be exact, so
// there is no reason to read the rest.
void ReplySink(uint8_t byte) {
  if (state.openFile != nullptr && fputc(byte, state.openFile) == EOF) FailFileWrite(currentPcName);
  ++state.byteCounter;
  if ((state.byteCounter & 0xFF) == 0) ShowCount();
}

int main(int argc, char** argv) {
  ShowBanner(kTxtMuGet, "1.3", "1995");
  ParseOptions(kTool, argc, argv);
  PrepareTransferList();
  ReplyCode code = {'-', '-', '-'};
  for (int i = 0; i < state.count; ++i) {
    const char* name = state.transferList[i];
    const char* pcName = NameWithoutDrive(i);
    char pcPath[kPcNameSize];
    char target[kPcNameSize];
    if (!PcFileName(i, pcPath, sizeof pcPath) || !IsPlainPcName(pcPath) ||
        !ChooseTarget(pcPath, target, sizeof target)) {
      FailFileWrite(pcName);
    }
    state.openFile = PlatformStartCopy(target);
    if (state.openFile == nullptr) FailFileWrite(pcName);
    currentPcName = pcName;

    bool accepted = LinkCommandAccepted("CFU", code);
    if (accepted) {
      char request[256];
      snprintf(request, sizeof request, "RFU%s", name);
      ShowNameLine(name, kTxtReceiving);
      LinkSendRequest(request);
      state.byteCounter = 0;
      LinkReceiveReply(code);
      ShowCount();
      // "CFU" names nothing, so a handheld without the file can only refuse here.
      // An empty refusal is no file: the PC's own copy stays as it was.
      if (state.byteCounter == 0 && !IsAccepted(code)) FailRunFormat(kMsgNotOnHandheld, name);
    }
    state.openFile = nullptr;  // the copy's stream is closed with the copy
    if (accepted) {
      PlaceCopyOrFail(pcName);
    } else {
      PlatformDropCopy();
    }
  }
  if (state.linkEndFlag) LinkEndExchange(code);
  Quit(0);
}
