// MuList: prints the ZAURUS's listing of files and can save it in a file.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "encoding.h"
#include "linkcommon.h"

void ShowToolUsage() { ShowUsage("MuList", true); }

// The listing passes through unchanged to the output file. Standard output gets it in
// the locale's encoding, and a terminal is shown its control bytes rather than
// obeying them.
void ReplySink(uint8_t byte) {
  char c = static_cast<char>(byte);
  ConsoleWriteShown(kConsoleOut, &c, 1);
  if (state.openFile != nullptr) fputc(byte, state.openFile);
}

int main(int argc, char** argv) {
  ShowBanner("ＭｕＬｉｓｔ", "1.3", "1995");
  ParseOptions(argc, argv);
  UpperCaseNames(state.transferList, state.count);
  if (state.count == 0) AppendNameSlot("", "S1:*.*");
  if (state.listFilePath[0] != '\0') {
    state.openFile = fopen(state.listFilePath, "wb");
    if (state.openFile == nullptr) {
      ReportFileError(1, UserTextShown(state.listFilePath).c_str());
      exit(1);
    }
  }
  ReplyCode code = {'-', '-', '-'};
  for (int i = 0; i < state.count; ++i) {
    if (!LinkCommandAccepted("CFF", code)) continue;
    char request[256];
    snprintf(request, sizeof request, "RFF%s", state.transferList[i]);
    LinkSendRequest(request);
    LinkReceiveReply(code);
  }
  if (state.linkEndFlag) LinkEndExchange(code);
  // A saved listing cut short by a full disk must not pass for a whole one. The file
  // comes first: standard output may be a pipe nobody reads any more.
  if (state.openFile != nullptr && (fflush(state.openFile) != 0 || ferror(state.openFile))) {
    ReportFileError(1, UserTextShown(state.listFilePath).c_str());
    exit(1);
  }
  ConsoleFlush(kConsoleOut);
  Quit(0);
}
