// The one place where the system's text reaches standard output and standard error.
// A terminal is shown the text in its locale's encoding; anything else gets the
// CP932 bytes themselves.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "encoding.h"
#include "linkcommon.h"
#include "platform.h"

namespace {

struct Channel {
  bool decided = false;
  bool converts = false;
  Cp932Decoder decoder;
};

Channel channels[2];

// Where the run's text on a terminal left the cursor: inside a line of that stream.
bool lineOpen = false;
ConsoleStream lineStream = kConsoleOut;

FILE* StreamOf(ConsoleStream stream) { return stream == kConsoleOut ? stdout : stderr; }

// A lead byte that never got its second byte is still shown.
void FinishChannels() {
  for (ConsoleStream stream : {kConsoleOut, kConsoleErr}) {
    Channel& c = channels[stream];
    if (!c.converts) continue;
    std::string shown;
    Cp932DecoderFinish(&c.decoder, &shown);
    fwrite(shown.data(), 1, shown.size(), StreamOf(stream));
  }
}

Channel& ChannelOf(ConsoleStream stream) {
  Channel& c = channels[stream];
  if (!c.decided) {
    c.decided = true;
    c.converts = EncodingConverts() && PlatformIsTerminal(StreamOf(stream)) &&
                 Cp932DecoderOpen(&c.decoder, EncodingCodeset());
    static bool finishRegistered = false;
    if (c.converts && !finishRegistered) {
      finishRegistered = true;
      atexit(FinishChannels);
    }
  }
  return c;
}

bool OnTerminal(ConsoleStream stream) {
  static int terminal[2] = {-1, -1};
  if (terminal[stream] < 0) terminal[stream] = PlatformIsTerminal(StreamOf(stream)) ? 1 : 0;
  return terminal[stream] == 1;
}

void NoteLineEnd(ConsoleStream stream, const char* bytes, size_t length) {
  if (length == 0 || !OnTerminal(stream)) return;
  lineOpen = bytes[length - 1] != '\n';
  lineStream = stream;
}

}  // namespace

void ConsoleWrite(ConsoleStream stream, const char* bytes, size_t length) {
  NoteLineEnd(stream, bytes, length);
  Channel& c = ChannelOf(stream);
  if (!c.converts) {
    fwrite(bytes, 1, length, StreamOf(stream));
    return;
  }
  std::string shown;
  Cp932DecoderFeed(&c.decoder, bytes, length, &shown);
  fwrite(shown.data(), 1, shown.size(), StreamOf(stream));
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

void ConsoleEndLine() {
  if (lineOpen) ConsoleText(lineStream, "\n");
}

void ConsoleRender(ConsoleStream stream, const char* text, char* out, size_t outSize) {
  std::string shown = text;
  Cp932Decoder own;  // the stream's own decoder may hold half a character
  if (ChannelOf(stream).converts && Cp932DecoderOpen(&own, EncodingCodeset())) {
    shown.clear();
    Cp932DecoderFeed(&own, text, strlen(text), &shown);
    Cp932DecoderFinish(&own, &shown);
    iconv_close(own.cd);
  }
  snprintf(out, outSize, "%s", shown.c_str());
}
