// MuErase: deletes files on the ZAURUS.
#include <cstdio>

#include "expansion.h"
#include "linkcommon.h"

void ShowToolUsage() { ShowUsage("MuErase", false); }

void ReplySink(uint8_t byte) { ExpansionTakesByte(byte); }

int main(int argc, char** argv) {
  ShowBanner("ＭｕＥｒａｓｅ", "1.3", "1995");
  state.readsListFile = 1;
  state.ownOptions = "n";
  ParseOptions(argc, argv);
  PrepareTransferList();
  ExpandWildcardNames(FindHandheldMatches);
  ReplyCode code = {'-', '-', '-'};
  for (int i = 0; i < state.count; ++i) {
    const char* name = state.transferList[i];
    if (state.dryRun) {
      ShowPlannedName(name);
      continue;
    }
    if (!LinkCommandAccepted("CFC", code)) continue;
    char request[256];
    snprintf(request, sizeof request, "RFC%s", name);
    ShowNameLine(name, "削除中...");
    LinkSendRequest(request);
    LinkReceiveReply(code);
  }
  if (state.linkEndFlag && !state.dryRun) LinkEndExchange(code);
  Quit(RunExitCode());
}
