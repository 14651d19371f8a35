/*
 * Reports a refused name on standard error, counts it in the run's shared state, and makes reply
 * codes printable for messages.
 */
#include "refusal.h"

#include <cstdarg>
#include <cstdio>

#include "console.h"
#include "run_end.h"
#include "run_state.h"
#include "texts.h"
#include "wire_trace.h"

void NoteRefusal(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  (void)vsnprintf(text, sizeof text, TextShown(format), args);
  va_end(args);
  ++state.refusedNames;
  WireTraceNote("refusal %d: the run goes on and ends with exit 1", static_cast<int>(state.refusedNames));
  // Standard output is flushed first, so that on a shared terminal the message comes after the
  // name's line.
  ConsoleFinishNameLine();
  ConsoleFlush(kConsoleOut);
  ConsoleText(kConsoleErr, ConsoleShown(kConsoleErr, text).c_str());
  ConsoleFlush(kConsoleErr);
}

int32_t RefusedNames() { return state.refusedNames; }

ShownCode ShowReplyCode(const char* code) {
  // Zeroed, so text[3] stays the terminator; code needs none, as just 3 bytes are read.
  ShownCode shown = {};
  for (int i = 0; i < 3; ++i) {
    unsigned char c = static_cast<unsigned char>(code[i]);
    shown.text[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  return shown;
}
