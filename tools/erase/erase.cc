// MuErase: deletes files on the ZAURUS.
#include <cstdio>
#include <cstdlib>

#include "linkcommon.h"

void ShowToolUsage() { ShowUsage("MuErase", false); }

void ReplySink(uint8_t) {}

int main(int argc, char** argv) {
  ShowBanner("ＭｕＥｒａｓｅ", "1.3", "1995");
  ParseOptions(argc, argv);
  LoadListFile();
  UpperCaseNames(state.transferList, state.count);
  if (state.count == 0) {
    ShowToolUsage();
    exit(1);
  }
  ReplyCode code = {'-', '-', '-'};
  for (int i = 0; i < state.count; ++i) {
    const char* name = state.transferList[i];
    LinkSendCommand("CFC");
    LinkReceiveReply(code);
    if (!IsAccepted(code)) continue;
    char request[256];
    snprintf(request, sizeof request, "RFC%s", name);
    ConsolePrintf(kConsoleOut, "\n%s\t削除中...", name);
    ConsoleFlush(kConsoleOut);
    LinkSendRequest(request);
    LinkReceiveReply(code);
  }
  if (state.linkEndFlag) {
    LinkSendCommand("CLE");
    LinkReceiveReply(code);
  }
  Quit(0);
}
