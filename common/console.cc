// The one place where the system's text reaches standard output and standard error.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "linkcommon.h"

namespace {
FILE* StreamOf(ConsoleStream stream) { return stream == kConsoleOut ? stdout : stderr; }
}  // namespace

void ConsoleWrite(ConsoleStream stream, const char* bytes, size_t length) {
  fwrite(bytes, 1, length, StreamOf(stream));
}

void ConsoleText(ConsoleStream stream, const char* text) {
  ConsoleWrite(stream, text, strlen(text));
}

void ConsolePrintf(ConsoleStream stream, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  ConsoleWrite(stream, text, static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n)
                                                                  : sizeof text - 1);
}

void ConsoleFlush(ConsoleStream stream) { fflush(StreamOf(stream)); }
