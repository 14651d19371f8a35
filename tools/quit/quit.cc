// MuQuit: ends the ZAURUS's PC link with the LinkEnd command "CLE".
#include "linkcommon.h"
#include "messages.h"
#include "tool_descriptions.h"

void ShowToolUsage() {
  bool help = UsageStream() == kConsoleOut;  // --help: the usage on standard output
  ConsoleText(UsageStream(), kTxtQuitUsage);
  ConsoleText(UsageStream(), help ? kTxtQuitHelpWait : kTxtQuitUsageWait);
  // --help lists the options the usage leaves out.
  if (help) ConsoleText(kConsoleOut, kTxtQuitHelpOptions);
}

void ReplySink(uint8_t) {}

int main(int argc, char** argv) {
  StartRun();
  ShowBanner(kTxtMuQuit, "1.3", "1995");
  ParseOptions(kMuQuitTool, argc, argv);
  // -w: the communication chip's recovery time, in milliseconds, before "CLE".
  if (state.waitMs > 0) LinkPause(state.waitMs);
  ReplyCode code = {'-', '-', '-'};
  LinkEndExchange(code);
  Quit(0);
}
