// MuGet: fetches ZAURUS files into PC files. A PC file is only ever replaced by a
// complete, undamaged copy: the data go to a temporary copy first, which takes the
// file's place only once the reply has ended well.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "encoding.h"
#include "linkcommon.h"
#include "messages.h"
#include "platform.h"
#include "refusal.h"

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

// The PC files this run has written, and the handheld name each came from. CP932
// has pairs of codes for one character (87 90 and 81 E0 both stand for U+2252), so two
// handheld names can give one PC file where names are converted.
struct Written {
  std::string target;
  std::string name;
};
std::vector<Written> written;

const Written* WrittenBefore(const char* target) {
  for (const Written& w : written) {
    if (w.target == target) return &w;
  }
  return nullptr;
}

// One try at a name's fetch: "CFU" and, on "DOK", the request, into a fresh copy
// of target. False when a reply came damaged, the copy then dropped; else the copy
// is placed when the handheld sent the file, dropped when it refused.
bool TryFetch(const char* name, const char* pcName, const char* target, char* code) {
  state.openFile = PlatformStartCopy(target);
  if (state.openFile == nullptr) FailFileWrite(pcName);
  LinkSendCommand("CFU");
  bool whole = LinkReceiveWholeReply(code);
  bool accepted = whole && IsAccepted(code);
  if (accepted) {
    char request[256];
    snprintf(request, sizeof request, "RFU%s", name);
    ShowNameLine(name, kTxtReceiving);
    LinkSendRequest(request);
    state.byteCounter = 0;
    whole = LinkReceiveWholeReply(code);
    if (whole) ShowCount();
  }
  state.openFile = nullptr;  // the copy's stream is closed with the copy
  // A request's reply whose last code is not "DOK" is a refusal even when it
  // carried data (a handheld that cuts a file short ends with "DNG"): the PC's own
  // file stays as it was.
  if (whole && accepted && IsAccepted(code)) {
    PlaceCopyOrFail(pcName);
  } else {
    PlatformDropCopy();
  }
  return whole;
}

}  // namespace

// Names come from the command line or a list file (-f).
constexpr ToolDescription kTool = {/*readsListFile=*/true, /*waitAllowed=*/false, /*namesIgnored=*/false};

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
    // The same name twice is fetched twice, as always; another name must not
    // write over what this run fetched.
    const Written* before = WrittenBefore(target);
    if (before != nullptr && before->name != name) {
      NoteRefusal(kMsgSamePcName, name, before->name.c_str(), UserTextShown(target).c_str());
      continue;
    }
    currentPcName = pcName;
    for (int tryNumber = 1; !TryFetch(name, pcName, target, code); ++tryNumber) NoteDamagedFetch(tryNumber);
    if (IsAccepted(code)) {
      if (before == nullptr) written.push_back({target, name});
    } else {
      NoteRefusal(kMsgGetRefused, name, ShowReplyCode(code).text);
    }
  }
  if (state.linkEndFlag) LinkEndExchange(code);
  Quit(0);
}
