// The ways a failed run ends: the message where the failure is found, then exit
// code 1 (the platform layer puts the port and the terminal back, and an unplaced
// copy goes with the run).
#include "run_end.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "messages.h"
#include "platform.h"
#include "texts.h"
#include "wire_trace.h"

void ReportFileError(FileErrorKind kind, const char* fileName) {
  ConsoleFlush(kConsoleOut);  // a name line or count shown before the message, not after
  ConsolePrintf(kConsoleErr, kind == kFileUnwritable ? kMsgCannotWrite : kMsgCannotRead,
                ConsoleShown(kConsoleErr, fileName).c_str());
}

void FailFileWrite(const char* fileName) {
  ReportFileError(kFileUnwritable, fileName);
  ExitFailed();  // an unplaced copy goes with the run
}

void FailCopyWrite(const char* fileName) {
  bool noRoom = PlatformLastCallFoundNoRoom();  // before any other call changes what it says
  ReportFileError(kFileUnwritable, fileName);
  if (noRoom) FailRun(kMsgDiskFull);
  ExitFailed();
}

void FailFileRead(const char* fileName) {
  ReportFileError(kFileUnreadable, fileName);
  ExitFailed();
}

void FailRun(const char* message) {
  WireTraceNote("the run fails: exit 1");
  ConsoleFlush(kConsoleOut);
  // A message may name a name or a path from outside; its own text holds no control
  // byte but LF, which the caret form leaves alone.
  ConsoleText(kConsoleErr, ConsoleShown(kConsoleErr, TextShown(message)).c_str());
  ExitFailed();
}

void ExitFailed() {
  ConsoleEndOutput();
  exit(1);
}

void FailRunFormat(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  (void)vsnprintf(text, sizeof text, TextShown(format), args);
  va_end(args);
  FailRun(text);
}

void EndRunIfOutputLost() {
  ConsoleFlush(kConsoleOut);
  int error = 0;
  switch (ConsoleOutputState(&error)) {
    case kOutputWritten: return;
    case kOutputNoReader: WireTraceNote("standard output has no reader any more: exit 1"); ExitFailed();
    case kOutputFailed: FailRunFormat(kMsgOutputFailed, strerror(error));
  }
}
