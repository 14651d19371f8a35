// The console: every write of the system to standard output and standard error goes
// through here. The text is CP932; in a locale whose encoding is another (UTF-8,
// EUC-JP) it is written converted, to a terminal, a pipe or a file alike; in the C
// locale its bytes pass unchanged.
// Owns: the streams' conversion state and where the cursor stands.
// Calls: encoding, texts (a text of the table passed as a text or a format is shown
// in the run's language), messages (its note on Shift-JIS names) and platform.
#ifndef CONSOLE_H
#define CONSOLE_H

#include <cstddef>
#include <string>

enum ConsoleStream { kConsoleOut, kConsoleErr };
// True when the stream goes to a terminal: the one place the system decides it.
bool ConsoleIsTerminal(ConsoleStream stream);
void ConsoleWrite(ConsoleStream stream, const char* bytes, size_t length);
// Bytes from outside (the listing): a terminal is shown their control bytes other
// than tab, CR and LF in caret form (^[ for ESC), and a lead byte without its second
// byte or another byte 0x80 to 0x9F outside a Shift-JIS pair as "\x9B", in every
// locale; a pipe or a file gets every byte.
void ConsoleWriteShown(ConsoleStream stream, const char* bytes, size_t length);
// In the C and POSIX locales, where names are written as the handheld's CP932 bytes,
// the first name (or listing) met with a byte outside ASCII says so once on standard
// error, and how to set LANG; elsewhere nothing. ConsoleWriteShown calls it for a
// listing, ExpandWildcardNames for the names a run is to handle.
void ConsoleNoteName(const char* bytes, size_t length);
// A name from outside as a text on that stream shows it, by the same rule.
std::string ConsoleShown(ConsoleStream stream, const char* text);
// MuPut, MuGet and MuErase: "\n", the name, "\t" and what is being done with it, on
// standard output, flushed.
void ShowNameLine(const char* name, const char* doing);
// On a terminal: the columns left on the line of the name ShowNameLine wrote (the
// text as CP932 bytes, one column each, a tab to the next multiple of 8), less one;
// -1 where standard output is no terminal or its width is not known.
int ConsoleNameLineRoom();
// Before a message about a name: a name's line on standard output is ended with a
// line feed (to a terminal, a pipe or a file alike), so that each name keeps a line
// of its own; otherwise, as ConsoleEndLine, a terminal's open line is ended.
void ConsoleFinishNameLine();
void ConsoleText(ConsoleStream stream, const char* text);
void ConsolePrintf(ConsoleStream stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ConsoleFlush(ConsoleStream stream);
// What became of the writes to standard output so far (those still buffered count
// once flushed): all written, or the first that failed, whose errno osError gets. A
// pipe whose reader has gone is told apart: the run ends without a word for it.
enum OutputState { kOutputWritten, kOutputNoReader, kOutputFailed };
OutputState ConsoleOutputState(int* osError);
// Ends the line the cursor stands in, if the run's last text on a terminal left it
// inside one, so that the shell's prompt does not overwrite it. Pipes and files get
// nothing.
void ConsoleEndLine();
// At the end of a run: as ConsoleEndLine, and a name's line still open on a pipe or
// a file is ended too, so that standard output ends with a line feed.
void ConsoleEndOutput();
// The bytes that text becomes on that stream, for the one writer that cannot come
// here: the signal handler. Cut to fit outSize.
void ConsoleRender(ConsoleStream stream, const char* text, char* out, size_t outSize);

#endif
