// MuErase: deletes files on the ZAURUS.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "expansion.h"
#include "linkcommon.h"
#include "messages.h"
#include "progress.h"
#include "refusal.h"
#include "tool_descriptions.h"

namespace {

// Up to this many names are listed with the question; more are only counted.
constexpr int kNamesListed = 10;

// As rm -I does before it removes many files: once a pattern has grown into names
// and a user at a terminal can answer, the run says how many files on which drives
// (naming them when few) and erases only on y or yes. With -y, or standard input no
// terminal (a script, cron), the run goes on as it always did.
void ConfirmMatchedNames() {
  bool matched = false;
  for (int i = 0; i < state.count; ++i) matched |= state.transferList[i].origin == kNameMatched;
  if (!matched || state.yFlag || state.dryRun || !CanAsk()) return;
  std::vector<std::string> drives;  // in the order the names have them
  std::string drivesShown;
  for (int i = 0; i < state.count; ++i) {
    const char* slot = state.transferList[i].slot;
    std::string drive(slot, static_cast<size_t>(NameWithoutDrive(i) - slot));
    if (std::find(drives.begin(), drives.end(), drive) != drives.end()) continue;
    drivesShown += (drives.empty() ? "" : ", ") + drive;
    drives.push_back(drive);
  }
  StartQuestion();
  if (state.count <= kNamesListed) {
    for (int i = 0; i < state.count; ++i) {
      ConsoleText(kConsoleErr, "\n  ");
      ConsoleText(kConsoleErr, ConsoleShown(kConsoleErr, state.transferList[i].slot).c_str());
    }
  }
  ConsolePrintf(kConsoleErr, kTxtEraseQuestion, static_cast<int>(state.count),
                ConsoleShown(kConsoleErr, drivesShown.c_str()).c_str());
  ConsoleFlush(kConsoleErr);
  if (!AnsweredYes()) FailRun(kMsgEraseDeclined);
}

}  // namespace

void ShowToolUsage() { ShowUsage(kMuEraseTool, false); }

void ReplySink(uint8_t) {}

int main(int argc, char** argv) {
  StartRun();
  ShowBanner(kTxtMuErase, "1.3", "1995");
  ParseOptions(kMuEraseTool, argc, argv);
  PrepareTransferList();
  ExpandWildcardNames(FindHandheldMatches, kTwinsInListingOrder);
  ConfirmMatchedNames();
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
