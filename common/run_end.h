// The ways a run ends when something fails. Every module above may end the run
// here, where the failure is found; nothing here calls back up.
// Owns: nothing.
// Calls: console, texts (a message of the table is shown in the run's language),
// messages, wire_trace (for a note) and platform (whether the disk was full).
#ifndef RUN_END_H
#define RUN_END_H

#include <cstdio>

enum FileErrorKind {
  kFileUnwritable,  // the file cannot be written
  kFileUnreadable,  // the file cannot be read
};
// The message about a PC file, on standard error; standard output's pending text
// goes out first.
void ReportFileError(FileErrorKind kind, const char* fileName);
// ReportFileError, then exit code 1; a copy not yet placed goes with the run.
[[noreturn]] void FailFileWrite(const char* fileName);
// FailFileWrite for a write into a copy that just failed (MuGet's ReplySink): where
// the disk was full, the message says so.
[[noreturn]] void FailCopyWrite(const char* fileName);
[[noreturn]] void FailFileRead(const char* fileName);
// Prints a message on standard error and ends the run with exit code 1.
[[noreturn]] void FailRun(const char* message);
[[noreturn]] void FailRunFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Exit code 1 once the reason has been shown; on a terminal the line the cursor
// stands in is ended first. Every failed run ends here.
[[noreturn]] void ExitFailed();

// Standard output lost a write (the console recorded it): called where the exchange
// in progress has ended cleanly, this ends the run with exit code 1 before anything
// else is done, without a word when the pipe has no reader any more, else with a
// message naming the failure. Standard output is flushed first.
void EndRunIfOutputLost();

#endif
