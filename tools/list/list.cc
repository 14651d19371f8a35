// MuList: prints the ZAURUS's listing of files and can save it in a file. A saved
// listing is written to a copy first, which takes the file's place only once the
// run has got to its end: a run that fails leaves an earlier listing as it was.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "encoding.h"
#include "linkcommon.h"
#include "messages.h"
#include "platform.h"

// -f names the file the listing is saved in, not a list of names.
constexpr ToolDescription kTool = {/*readsListFile=*/false, /*waitAllowed=*/false, /*namesIgnored=*/false};

void ShowToolUsage() { ShowUsage("MuList", true); }

// The listing passes through unchanged to the output file. Standard output gets it in
// the locale's encoding, and a terminal is shown its control bytes rather than
// obeying them. A failed write to the file is found when the copy is placed; the
// listing still goes on to standard output.
void ReplySink(uint8_t byte) {
  char c = static_cast<char>(byte);
  ConsoleWriteShown(kConsoleOut, &c, 1);
  if (state.openFile != nullptr) fputc(byte, state.openFile);
}

int main(int argc, char** argv) {
  ShowBanner(kTxtMuList, "1.3", "1995");
  ParseOptions(kTool, argc, argv);
  UpperCaseNames(state.transferList, state.count);
  if (state.count == 0) AppendNameSlot("", "S1:*.*");
  bool saves = state.listFilePath[0] != '\0';
  if (saves) {
    state.openFile = PlatformStartCopy(state.listFilePath);
    if (state.openFile == nullptr) FailFileWrite(UserTextShown(state.listFilePath).c_str());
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
  // Standard output was looked at as each reply ended: a listing that did not all
  // reach it is not saved either.
  if (saves) {
    state.openFile = nullptr;  // the copy's stream is closed with the copy
    PlaceCopyOrFail(UserTextShown(state.listFilePath).c_str());
  }
  ConsoleFlush(kConsoleOut);
  Quit(0);
}
