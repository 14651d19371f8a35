// The bottom of the library: the run's state record and the ways a run ends when
// something fails. Every module above may end the run here, where the failure is
// found; nothing here calls back up. Calls the console, the encoding, the texts (a
// message of the table is shown in the run's language), the platform layer and the
// wire trace (for a note).
#ifndef RUN_END_H
#define RUN_END_H

#include <cstdint>
#include <cstdio>

#include "listing.h"

constexpr int kNameSlotSize = 128;  // a ZAURUS path with its drive and a NUL
constexpr int kTransferListSize = 256;
constexpr int kListPathSize = 256;
constexpr int kNoPort = -1;  // port handle when no port is open

typedef char NameSlot[kNameSlotSize];

// What the command line asked for and what the run holds open.
struct ToolState {
  int portHandle = kNoPort;
  int32_t speed = 8;  // SpeedCode; 8 is 19,200 bps
  char listFilePath[kListPathSize] = {};
  char devicePath[kListPathSize] = {};  // -p/dev/...; empty: the port number names it
  NameSlot transferList[kTransferListSize] = {};
  int32_t count = 0;
  int32_t yFlag = 0;
  int32_t linkEndFlag = 0;
  FILE* openFile = nullptr;
  int64_t byteCounter = 0;
  int32_t waitMs = -1;  // -w value; -1 when not given
  // What a listing said of each slot's file (a list-file line with MuList's fields,
  // or a pattern's expansion); nothing known for a name typed on the command line.
  ListingFacts listingFacts[kTransferListSize] = {};
  char pcFolder[kListPathSize] = {};  // -d: the folder PC files are in; empty: the current one
  int32_t updateOnly = 0;             // -u
  int32_t dryRun = 0;                 // -n
  int32_t refusedNames = 0;           // names the run could not do (refusal.h)
};

extern ToolState state;

enum FileErrorKind {
  kFileUnwritable,  // the file cannot be written
  kFileUnreadable,  // the file cannot be read
};
// The message about a PC file, on standard error; standard output's pending text
// goes out first.
void ReportFileError(FileErrorKind kind, const char* fileName);
// ReportFileError, then exit code 1; a copy not yet placed goes with the run.
[[noreturn]] void FailFileWrite(const char* fileName);
// FailFileWrite for a write into a copy that just failed: where the disk was full,
// the message says so.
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

// A file the run writes (MuGet's fetched file, MuList's -f listing) is a copy, which
// takes the file's place only at the end. This starts it and gives its stream, or
// ends the run as FailFileWrite does, or naming the temporary folder where that is
// what failed.
FILE* StartCopyOrFail(const char* target, const char* fileName);
// This puts the copy in its target's place, or ends the run as FailFileWrite does
// (with the target as it was, or, where only writing into it failed, naming the
// complete copy that is kept). Standard output is looked at first: a run that lost some of it places
// nothing (EndRunIfOutputLost).
void PlaceCopyOrFail(const char* fileName);

#endif
