// MuErase: deletes files on the ZAURUS.
#include <cstdio>

#include "expansion.h"
#include "linkcommon.h"
#include "messages.h"
#include "progress.h"
#include "refusal.h"
#include "tool_descriptions.h"

void ShowToolUsage() { ShowUsage(kMuEraseTool, false); }

void ReplySink(uint8_t) {}

int main(int argc, char** argv) {
  StartRun();
  ShowBanner(kTxtMuErase, "1.3", "1995");
  ParseOptions(kMuEraseTool, argc, argv);
  PrepareTransferList();
  ExpandWildcardNames(FindHandheldMatches);
  ReplyCode code = {'-', '-', '-'};
  for (int i = 0; i < state.count; ++i) {
    const char* name = state.transferList[i].slot;
    if (state.dryRun) {
      ShowPlannedName(name);
      continue;
    }
    if (LinkCommandAccepted("CFC", code)) {
      char request[256];
      (void)snprintf(request, sizeof request, "RFC%s", name);
      ShowNameLine(name, kTxtErasing);
      LinkSendRequest(request);
      LinkReceiveReply(code);
    }
    if (IsAccepted(code)) {
      TallyDone(0);
    } else {
      NoteRefusal(kMsgEraseRefused, name, ShowReplyCode(code).text);
    }
  }
  if (state.linkEndFlag && !state.dryRun) LinkEndExchange(code);
  if (!state.dryRun) ShowRunSummary(kRunErased);
  Quit(0);  // exit 1 where a name was refused
}
