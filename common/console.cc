// The one place where the system's text reaches standard output and standard error.
// In a locale whose encoding is neither CP932 nor ASCII the text is written in that
// encoding, to a terminal, a pipe or a file alike; elsewhere the CP932 bytes go out
// themselves. Text from outside (names, the listing) can hold control bytes, which a
// terminal is shown in caret form (^[ for ESC) rather than obeying them, and bytes
// outside a Shift-JIS pair, shown as "\x9B".
#include "console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "encoding.h"
#include "messages.h"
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
int nameLineColumns = 0;  // the columns the name's line took when it was written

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
  if (length == 0) return;
  if (stream == kConsoleOut && bytes[length - 1] == '\n') nameLineOpen = false;
  if (OnTerminal(stream)) {
    lineOpen = bytes[length - 1] != '\n';
    lineStream = stream;
  }
  // The signal message goes to standard error and ends with a line feed: on a
  // terminal it ends the line itself; elsewhere standard output's line is left open,
  // and a pipe's or a file's name line is ended so that standard output ends with a
  // line feed.
  PlatformSetSignalLineEnd((lineOpen && lineStream == kConsoleOut && !OnTerminal(kConsoleErr)) ||
                           (nameLineOpen && !OnTerminal(kConsoleOut)));
}

// Tab, CR and LF lay text out; every other byte below 0x20, and DEL, would make a
// terminal do something.
bool IsControlByte(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F; }

// Bytes from outside as a terminal is shown them, in every locale: a control byte in
// caret form (^[ for ESC); a lead byte without its second byte, and any other byte
// 0x80 to 0x9F outside a pair (0x9B is an 8-bit CSI, and the C locale writes bytes as
// they are), as "\x9B". Shift-JIS pairs and every other byte stay as they are.
std::string SafeForTerminal(const char* bytes, size_t length) {
  std::string shown;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (IsCp932LeadByte(c) && i + 1 < length && IsCp932TrailByte(static_cast<unsigned char>(bytes[i + 1]))) {
      shown.append(bytes + i, 2);
      ++i;
    } else if (IsControlByte(c)) {
      shown += '^';
      shown += static_cast<char>(c ^ 0x40);
    } else if (IsCp932LeadByte(c) || (c >= 0x80 && c <= 0x9F)) {
      char escaped[8];
      (void)snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

}  // namespace

bool ConsoleIsTerminal(ConsoleStream stream) { return OnTerminal(stream); }

void ConsoleNoteName(const char* bytes, size_t length) {
  static bool said = false;
  if (said || !EncodingIsAscii()) return;
  for (size_t i = 0; i < length; ++i) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) continue;
    said = true;
    ConsoleEndLine();  // a terminal's open line; pipes and files keep their bytes
    ConsoleFlush(kConsoleOut);
    ConsoleText(kConsoleErr, kMsgNamesAsShiftJis);
    ConsoleFlush(kConsoleErr);
    return;
  }
}

std::string ConsoleShown(ConsoleStream stream, const char* text) {
  if (!ChannelOf(stream).terminal) return text;
  return SafeForTerminal(text, strlen(text));
}

void ConsoleWriteShown(ConsoleStream stream, const char* bytes, size_t length) {
  ConsoleNoteName(bytes, length);
  if (!ChannelOf(stream).terminal) {
    ConsoleWrite(stream, bytes, length);
    return;
  }
  std::string shown = SafeForTerminal(bytes, length);
  ConsoleWrite(stream, shown.data(), shown.size());
}

void ShowNameLine(const char* name, const char* doing) {
  nameLineOpen = true;
  std::string shown = ConsoleShown(kConsoleOut, name);
  nameLineColumns = (static_cast<int>(shown.size()) / 8 + 1) * 8 + static_cast<int>(strlen(TextShown(doing)));
  ConsolePrintf(kConsoleOut, "\n%s\t%s", shown.c_str(), TextShown(doing));
  ConsoleFlush(kConsoleOut);
}

int ConsoleNameLineRoom() {
  if (!OnTerminal(kConsoleOut)) return -1;
  int columns = PlatformTerminalColumns(stdout);
  return columns > 0 ? columns - nameLineColumns - 1 : -1;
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

void ConsoleEndOutput() {
  if (nameLineOpen && !OnTerminal(kConsoleOut)) ConsoleText(kConsoleOut, "\n");
  ConsoleEndLine();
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
