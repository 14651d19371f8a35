// The one place where the system's text reaches standard output and standard error.
// In a locale whose encoding is neither CP932 nor ASCII the text is written in that
// encoding, to a terminal, a pipe or a file alike; elsewhere the CP932 bytes go out
// themselves. Text from outside (names, the listing) can hold control bytes, which a
// terminal is shown in caret form (^[ for ESC) rather than obeying them.
#include "console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "encoding.h"
#include "platform.h"
#include "texts.h"

namespace {

struct Channel {
  bool decided = false;
  bool converts = false;
  bool terminal = false;
  Cp932Decoder decoder;
};

Channel channels[2];

// Where the run's text on a terminal left the cursor: inside a line of that stream.
bool lineOpen = false;
ConsoleStream lineStream = kConsoleOut;
// A name's line on standard output (ShowNameLine) that no line feed has ended yet,
// whatever standard output is.
bool nameLineOpen = false;

FILE* StreamOf(ConsoleStream stream) { return stream == kConsoleOut ? stdout : stderr; }

// Standard output's first failed write: its errno; 0 while every write has gone out.
// Recorded here and looked at by the run at a point where it can end cleanly.
int outputError = 0;

void NoteFailure(ConsoleStream stream) {
  int error = errno;
  if (stream == kConsoleOut && outputError == 0) outputError = error != 0 ? error : EIO;
}

// Every write of the console goes out here.
void Emit(ConsoleStream stream, const char* bytes, size_t length) {
  if (length != 0 && fwrite(bytes, 1, length, StreamOf(stream)) != length) NoteFailure(stream);
}

// A lead byte that never got its second byte is still shown.
void FinishChannels() {
  for (ConsoleStream stream : {kConsoleOut, kConsoleErr}) {
    Channel& c = channels[stream];
    if (!c.converts) continue;
    std::string shown;
    Cp932DecoderFinish(&c.decoder, &shown);
    Emit(stream, shown.data(), shown.size());
  }
}

Channel& ChannelOf(ConsoleStream stream) {
  Channel& c = channels[stream];
  if (!c.decided) {
    c.decided = true;
    c.converts = EncodingConverts() && Cp932DecoderOpen(&c.decoder, EncodingCodeset());
    c.terminal = PlatformIsTerminal(StreamOf(stream));
    static bool finishRegistered = false;
    if (c.converts && !finishRegistered) {
      finishRegistered = true;
      (void)atexit(FinishChannels);  // without it only a lone lead byte at the end is lost
    }
  }
  return c;
}

bool OnTerminal(ConsoleStream stream) { return ChannelOf(stream).terminal; }

void NoteLineEnd(ConsoleStream stream, const char* bytes, size_t length) {
  if (length == 0 || !OnTerminal(stream)) return;
  lineOpen = bytes[length - 1] != '\n';
  lineStream = stream;
  // The signal message goes to standard error and ends with a line feed: on a
  // terminal it ends the line itself; elsewhere standard output's line is left open.
  PlatformSetSignalLineEnd(lineOpen && lineStream == kConsoleOut && !OnTerminal(kConsoleErr));
}

// Tab, CR and LF lay text out; every other byte below 0x20, and DEL, would make a
// terminal do something.
bool IsControlByte(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F; }

void AppendCaretForm(unsigned char c, std::string* out) {
  *out += '^';
  *out += static_cast<char>(c ^ 0x40);
}

}  // namespace

std::string ConsoleShown(ConsoleStream stream, const char* text) {
  if (!ChannelOf(stream).terminal) return text;
  std::string shown;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
    if (IsCp932LeadByte(*p) && IsControlByte(p[1])) {
      shown += '?';  // its second byte is missing; "^" must not be taken for it
    } else if (IsCp932LeadByte(*p) && p[1] != '\0') {
      shown.append(reinterpret_cast<const char*>(p), 2);
      ++p;
    } else if (IsControlByte(*p)) {
      AppendCaretForm(*p, &shown);
    } else {
      shown += static_cast<char>(*p);
    }
  }
  return shown;
}

void ConsoleWriteShown(ConsoleStream stream, const char* bytes, size_t length) {
  Channel& c = ChannelOf(stream);
  if (!c.terminal) {
    ConsoleWrite(stream, bytes, length);
    return;
  }
  for (size_t i = 0; i < length; ++i) {
    unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (!IsControlByte(byte)) {
      ConsoleWrite(stream, bytes + i, 1);
      continue;
    }
    std::string shown;
    if (c.converts) Cp932DecoderFinish(&c.decoder, &shown);  // a lead byte waiting is no character
    Emit(stream, shown.data(), shown.size());
    std::string caret;
    AppendCaretForm(byte, &caret);
    ConsoleWrite(stream, caret.data(), caret.size());
  }
}

void ShowNameLine(const char* name, const char* doing) {
  ConsolePrintf(kConsoleOut, "\n%s\t%s", ConsoleShown(kConsoleOut, name).c_str(), TextShown(doing));
  ConsoleFlush(kConsoleOut);
  nameLineOpen = true;
}

void ConsoleFinishNameLine() {
  if (nameLineOpen) {
    ConsoleText(kConsoleOut, "\n");
  } else {
    ConsoleEndLine();
  }
}

void ConsoleWrite(ConsoleStream stream, const char* bytes, size_t length) {
  NoteLineEnd(stream, bytes, length);
  if (stream == kConsoleOut && length > 0 && bytes[length - 1] == '\n') nameLineOpen = false;
  Channel& c = ChannelOf(stream);
  if (!c.converts) {
    Emit(stream, bytes, length);
    return;
  }
  std::string shown;
  Cp932DecoderFeed(&c.decoder, bytes, length, &shown);
  Emit(stream, shown.data(), shown.size());
}

void ConsoleText(ConsoleStream stream, const char* text) {
  const char* shown = TextShown(text);
  ConsoleWrite(stream, shown, strlen(shown));
}

void ConsolePrintf(ConsoleStream stream, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(text, sizeof text, TextShown(format), args);
  va_end(args);
  if (n < 0) return;
  ConsoleWrite(stream, text, static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1);
}

void ConsoleFlush(ConsoleStream stream) {
  if (fflush(StreamOf(stream)) != 0) NoteFailure(stream);
}

OutputState ConsoleOutputState(int* osError) {
  *osError = outputError;
  if (outputError == 0) return kOutputWritten;
  return outputError == EPIPE ? kOutputNoReader : kOutputFailed;
}

void ConsoleEndLine() {
  if (lineOpen) ConsoleText(lineStream, "\n");
}

void ConsoleRender(ConsoleStream stream, const char* text, char* out, size_t outSize) {
  const char* cp932 = TextShown(text);
  std::string shown = cp932;
  Cp932Decoder own;  // the stream's own decoder may hold half a character
  if (ChannelOf(stream).converts && Cp932DecoderOpen(&own, EncodingCodeset())) {
    shown.clear();
    Cp932DecoderFeed(&own, cp932, strlen(cp932), &shown);
    Cp932DecoderFinish(&own, &shown);
    iconv_close(own.cd);
  }
  (void)snprintf(out, outSize, "%s", shown.c_str());  // cut to fit, as said
}
