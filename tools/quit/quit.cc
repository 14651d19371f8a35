// MuQuit: ends the ZAURUS's PC link with the LinkEnd command "CLE".
#include "linkcommon.h"

// -w is MuQuit's own; it works on no names.
constexpr ToolDescription kTool = {/*readsListFile=*/false, /*waitAllowed=*/true, /*namesIgnored=*/true};

void ShowToolUsage() {
  ConsoleText(kConsoleErr, "\n");
  ConsoleText(kConsoleErr, "\n>MuQuit [-s[<Speed>]] [-w<Wait>]");
  ConsoleText(kConsoleErr, "\n");
  ConsoleText(kConsoleErr, "\n  -s<Speed>  : 通信速度(300～19,200bps, -sのみ=9,600bps)");
  ConsoleText(kConsoleErr, "\n               省略時＝19,200bps (不可のﾏｼﾝ=9,600bps)");
  ConsoleText(kConsoleErr, "\n");
  ConsoleText(kConsoleErr, "\n  -w<Wait>   : 通信チップのリカバリタイム(省略時=1000)");
  ConsoleText(kConsoleErr, "\n");
}

void ReplySink(uint8_t) {}

int main(int argc, char** argv) {
  ShowBanner("ＭｕＱｕｉｔ", "1.3", "1995");
  ParseOptions(kTool, argc, argv);
  // -w: the communication chip's recovery time, in milliseconds, before "CLE".
  if (state.waitMs > 0) LinkPause(state.waitMs);
  ReplyCode code = {'-', '-', '-'};
  LinkEndExchange(code);
  Quit(0);
}
