// MuList: prints the ZAURUS's listing of files and can save it in a file. A saved
// listing is written to a copy first, which takes the file's place only once the
// run has got to its end with every name listed: a run that fails, or in which a
// name was refused, leaves an earlier listing as it was.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "encoding.h"
#include "linkcommon.h"
#include "messages.h"
#include "pc_copy.h"
#include "refusal.h"
#include "tool_descriptions.h"

namespace {

// A reply's payload is held until the reply has ended: only an undamaged one is
// shown. A listing is a few lines per file; this bound keeps a reply without end
// from taking all memory.
constexpr long kMaxReplyPayload = 16L << 20;
std::string held;

// The payload of the reply just read passes through unchanged to the output file.
// Standard output gets it in the locale's encoding, and a terminal is shown its
// control bytes rather than obeying them. A failed write to the file is found when
// the copy is placed; the listing still goes on to standard output.
void ShowHeld() {
  ConsoleWriteShown(kConsoleOut, held.data(), held.size());
  if (state.openFile != nullptr) (void)fwrite(held.data(), 1, held.size(), state.openFile);
  held.clear();
}

}  // namespace

void ShowToolUsage() { ShowUsage(kMuListTool, true); }

void ReplySink(uint8_t byte) {
  if (static_cast<long>(held.size()) >= kMaxReplyPayload) FailRunFormat(kMsgListingTooLong, kMaxReplyPayload);
  held.push_back(static_cast<char>(byte));
}

int main(int argc, char** argv) {
  StartRun();
  ShowBanner(kTxtMuList, "1.3", "1995");
  ParseOptions(kMuListTool, argc, argv);
  UpperCaseNames(state.transferList, state.count);
  if (state.count == 0) AppendNameSlot("", "S1:*.*");
  bool saves = state.listFilePath[0] != '\0';
  if (saves) {
    state.openFile = StartCopyOrFail(state.listFilePath, UserTextShown(state.listFilePath).c_str());
  }
  ReplyCode code = {'-', '-', '-'};
  for (int i = 0; i < state.count; ++i) {
    const char* name = state.transferList[i].slot;
    // A damaged reply is fetched again from "CFF"; what it brought is dropped.
    for (int tryNumber = 1;; ++tryNumber) {
      LinkSendCommand("CFF");
      bool whole = LinkReceiveWholeReply(code);
      if (whole && IsAccepted(code)) {
        char request[256];
        (void)snprintf(request, sizeof request, "RFF%s", name);
        LinkSendRequest(request);
        whole = LinkReceiveWholeReply(code);
      }
      if (whole) break;
      held.clear();
      NoteDamagedFetch(tryNumber);
    }
    // A refusal's payload is the handheld's own words: shown, like a listing.
    ShowHeld();
    if (!IsAccepted(code)) NoteRefusal(kMsgListRefused, name, ShowReplyCode(code).text);
  }
  if (state.linkEndFlag) {
    LinkEndExchange(code);
    ShowHeld();
  }
  // Placing the copy looks at standard output first: a listing that did not all
  // reach it is not saved either.
  if (saves) {
    state.openFile = nullptr;  // the copy's stream is closed with the copy
    if (RefusedNames() > 0) {
      DropCopy();  // not every name was listed: the earlier listing stays
    } else {
      PlaceCopyOrFail(UserTextShown(state.listFilePath).c_str());
    }
  }
  ConsoleFlush(kConsoleOut);
  Quit(0);
}
