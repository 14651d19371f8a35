// The front end every program shares: the start of a run, banner, usage, the steps
// of the command line and the end of a run that went well.
#include "front_end.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console.h"
#include "encoding.h"
#include "messages.h"
#include "platform.h"
#include "progress.h"
#include "run_end.h"
#include "run_state.h"
#include "serial_port.h"
#include "transfer_list.h"
#include "wire_trace.h"

namespace {

const char* SpeedText(int32_t code) {
  switch (code) {
    case 8: return "19,200";
    case 7: return "9,600";
    case 6: return "4,800";
    case 5: return "2,400";
    case 4: return "1,200";
    case 3: return "600";
    case 2: return "300";
    default: return "";
  }
}

// The signals that end a run end it cleanly from here on, with the message in the
// run's language.
void CatchEndingSignals() {
  static char signalMessage[256];
  ConsoleRender(kConsoleErr, kMsgSignal, signalMessage, sizeof signalMessage);
  PlatformSetSignalMessage(signalMessage);
  if (!PlatformInstallCleanup()) FailRunFormat(kMsgSignalsRefused, strerror(errno));
}

void StartWireTrace(const char* program) {
  WireTraceFailure traceFailure;
  if (!WireTraceStart(program, &traceFailure)) {
    FailRunFormat(kMsgTraceFile, UserTextShown(traceFailure.path).c_str(), strerror(traceFailure.osError));
  }
}

void AnnounceSpeed() { ConsolePrintf(kConsoleErr, kTxtSpeedLine, SpeedText(CurrentSpeedCode())); }

void AwaitKey() {
  PlatformStartKeyboard();
  ConsoleText(kConsoleErr, PlatformKeyNeedsEnter() ? kTxtKeyPromptEnter : kTxtKeyPrompt);
  ConsoleFlush(kConsoleErr);
  if (PlatformReadKey() == kWaitEscape) FailRun(kMsgEscape);
  ConsoleText(kConsoleErr, "\n");
}

}  // namespace

void StartRun() {
  switch (PlatformStartRun()) {
    case kRunStarted: break;
    case kRunNoDevNull: FailRun(kMsgNoDevNull);
    case kRunNoSignals: FailRunFormat(kMsgSignalsRefused, strerror(errno));
  }
}

void ShowBanner(const char* toolName, const char* version, const char* year) {
  ConsoleText(kConsoleErr, "\nORVEN-Tools ");
  ConsoleText(kConsoleErr, toolName);
  ConsoleText(kConsoleErr, " Version ");
  ConsoleText(kConsoleErr, version);
  ConsoleText(kConsoleErr, " (Common Sub Ver.1.3/1995)");
  ConsoleText(kConsoleErr, "\nCopyright (C) ");
  ConsoleText(kConsoleErr, year);
  ConsoleText(kConsoleErr, " ORVEN. All rights reserved.");
  ConsoleText(kConsoleErr, "\n");
}

void ParseOptions(const ToolDescription& tool, int argc, char** argv) {
  PortChoice port = ReadArguments(tool, argc, argv);
  // Every name typed was refused, and no list file gives others: nothing is left to
  // do, and the port is never opened.
  bool namesFromListFile = tool.readsListFile && state.listFilePath[0] != '\0';
  if (state.count == 0 && state.refusedNames > 0 && !namesFromListFile) ExitFailed();
  StartLink(tool, argc > 0 ? argv[0] : "", PortToOpen(port));
}

void StartLink(const ToolDescription& tool, const char* program, int16_t portNumber) {
  CatchEndingSignals();
  StartWireTrace(program);
  // Where names are converted, a list file can hold a name the handheld cannot be
  // given; that is found out before the port opens. Elsewhere the list file is read
  // after the prompt, as it always was.
  if (tool.readsListFile && EncodingConverts()) {
    LoadListFile();
    if (state.count == 0 && state.refusedNames > 0) ExitFailed();  // every name refused
  }
  LinkOpen(static_cast<int16_t>(state.speed), 1, 2, 0, portNumber);
  AnnounceSpeed();
  if (state.yFlag == 0) AwaitKey();
  ProgressStartRun();
}

int32_t CurrentSpeedCode() { return state.speed; }

bool CanAsk() { return PlatformIsTerminal(stdin); }

void StartQuestion() { PlatformStartAnswer(); }

bool AnsweredYes() {
  char answer[64];
  if (!PlatformReadAnswer(answer, sizeof answer)) {
    ConsoleText(kConsoleErr, "\n");  // the terminal showed no line feed
    return false;
  }
  std::string word;
  for (const char* p = answer; *p != '\0'; ++p) {
    if (!isspace(static_cast<unsigned char>(*p)))
      word += static_cast<char>(tolower(static_cast<unsigned char>(*p)));
  }
  return word == "y" || word == "yes";
}

void Quit(int exitCode) {
  if (exitCode == 0) EndRunIfOutputLost();
  // A run that got to its end has still not done every name when one was refused.
  if (exitCode == 0 && state.refusedNames > 0) exitCode = 1;
  WireTraceNote("exit %d", exitCode);
  ConsoleEndOutput();
  LinkClose();
  if (state.openFile != nullptr) {
    (void)fclose(state.openFile);
    state.openFile = nullptr;
  }
  exit(exitCode);
}
