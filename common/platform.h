// The thin layer between linkcommon and the operating system (POSIX, with files per
// system where they differ): termios, poll, the keyboard, signals and the clean-up at
// the end of a run. Nothing else in the system calls the OS for these. Every call
// returns what happened; the caller decides what the run does.
#ifndef PLATFORM_H
#define PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "line_settings.h"

enum PortError {
  kPortOk,
  kPortMissing,    // no such device
  kPortNoAccess,   // permission denied
  kPortInUse,      // another program holds the port's lock
  kPortNotSerial,  // not a terminal device
  kPortRefused,    // the driver did not take the settings
  kPortOtherError,
};

// Opens the device exclusively and non-blocking, in raw mode with the given settings,
// asks the driver for low latency where it offers that, and drops stale input. Keeps
// the settings and driver flags it found, to put them back at close.
PortError PlatformOpenPort(const char* path, const LineSettings& settings, int* handle, int* osError);
// Waits (bounded) for the transmit queue to drain, puts the old settings back, closes.
void PlatformClosePort(int handle);

// What the last PlatformOpenPort did about the driver's low-latency flag.
enum LowLatency {
  kLatencyNotOffered,  // the driver has no such request (a pty, most plain UARTs)
  kLatencyAlreadyLow,  // it was on already
  kLatencyAsked,       // turned on; it goes off again at close
  kLatencyRefused,     // the driver did not take it
};
LowLatency PlatformPortLatency();

enum WaitResult {
  kWaitReady,    // the port has input (or can take output)
  kWaitTimeout,  // the time given passed
  kWaitEscape,   // the user pressed ESC
  kWaitHangup,   // the line is gone
};

int PlatformInputCount(int handle);   // bytes waiting to be read; -1 on error
int PlatformOutputCount(int handle);  // bytes written but not yet sent; -1 on error
// Reads what is waiting, up to max bytes, into buffer. Where nothing is there after
// all, it waits as PlatformWaitInput does, for timeoutUs at most. kWaitReady with
// *got > 0 bytes read; otherwise *got is 0 and the result says why.
WaitResult PlatformRead(int handle, uint8_t* buffer, int max, int64_t timeoutUs, int* got);
enum WriteResult { kWriteDone, kWriteFull, kWriteGone };
// Writes up to count bytes (at least 1) without blocking, in one call. kWriteDone
// with *written > 0 bytes taken by the driver; kWriteFull: the queue has no room
// just now (a pseudo-terminal whose reader lags); kWriteGone: the line is gone.
WriteResult PlatformWriteSome(int handle, const uint8_t* bytes, uint32_t count, uint32_t* written);

// Blocks until the port has input, ESC is pressed, the line goes, or timeoutUs passes.
// ESC is looked for only while standard input and standard output are one terminal
// and this process is in its foreground process group.
WaitResult PlatformWaitInput(int handle, int64_t timeoutUs);
// Blocks until the port can take a byte; same outcomes.
WaitResult PlatformWaitWritable(int handle, int64_t timeoutUs);
// Pauses for timeoutUs while watching the keyboard: kWaitTimeout or kWaitEscape.
WaitResult PlatformPause(int64_t timeoutUs);

int64_t PlatformNowUs();  // monotonic clock, in microseconds: 64 bits everywhere

// Takes the keyboard, if it is one (see PlatformWaitInput): keys without echo and
// without Enter. Every wait does it first; the key prompt does it before it shows,
// so that a key pressed at once is taken the same way.
void PlatformStartKeyboard();
// The key prompt: one key, no echo, no Enter. kWaitEscape for ESC; kWaitReady for
// any other key, and at end of input.
WaitResult PlatformReadKey();

// True when the stream (standard output, standard error) is a terminal.
bool PlatformIsTerminal(FILE* stream);

// The first thing a run does. Descriptors 0 to 2 that are closed are opened on
// /dev/null, so that the port can never take one of them; SIGPIPE and SIGXFSZ are
// ignored, so that a write to a closed pipe or past a file-size limit fails as a
// write instead of ending the run.
enum RunStart { kRunStarted, kRunNoDevNull, kRunNoSignals };
RunStart PlatformStartRun();

// Signals and exit: from here on, the terminal and the port are put back however the
// run ends (exit, any signal that ends a process but SIGKILL: see ending_signals.h),
// and a file named with PlatformDiscardOnExit is removed if the run ends while it is
// still named. SIGINT, SIGTERM, SIGHUP and SIGQUIT end the run with the message and
// exit code 1; every other signal ends it with the message and then the signal
// itself; a fault (SIGSEGV and its kind) with the signal alone. A signal that the
// run inherited as ignored stays ignored. Ctrl-Z gives the terminal its settings
// back before the process stops; a continue in the foreground takes the keyboard
// again, one in the background leaves it alone. False when the system refused a
// handler (errno says why).
bool PlatformInstallCleanup();
void PlatformDiscardOnExit(const char* path);  // nullptr: nothing to discard
// A signal ended the run; the handler prints this before exit code 1.
void PlatformSetSignalMessage(const char* message);
// True while a signal that ends the run is to write a line feed to standard output
// after the message, so that the cursor does not stay inside a line there.
void PlatformSetSignalLineEnd(bool owed);

// ---- PC files in the current directory ----

enum FileLookup { kLookupNone, kLookupFound, kLookupAmbiguous };
// What a letter is when names are compared without regard to case: any byte a to z
// or A to Z, or, in CP932 names, only such a byte that is not the second byte of a
// double-byte character.
enum NameBytes { kNameBytesPlain, kNameBytesCp932 };
// The exact name if anything has it, else the one entry whose name equals it when
// ASCII letters are compared without regard to case.
FileLookup PlatformFindFile(const char* name, NameBytes bytes, char* found, size_t foundSize);
// A file to send: opened for binary reading without blocking (a FIFO's open waits
// for a writer), and only when it is a regular file once links are followed.
// nullptr otherwise.
FILE* PlatformOpenRegularFile(const char* path);
// A list file, opened for reading as text; nullptr when it cannot be, or is a folder.
FILE* PlatformOpenListFile(const char* path);

// ---- A copy that takes a file's place at the end, one at a time ----
// MuGet's fetched file and MuList's saved listing.
// The copy is written through the stream that PlatformStartCopy returns. Where the
// file system allows, it has no name until it is placed, so a run that ends before
// that in any way, SIGKILL included, leaves nothing behind; elsewhere it is a hidden
// name beside the target, removed however the run ends short of SIGKILL.
//
// Starts the copy for target, a path with or without folders (a symbolic link is
// followed to the file it names), and gives its stream.
enum CopyStart {
  kCopyStarted,
  // A plain write could not write it: it exists and is not a regular file or not
  // writable with the effective ids, it is a dangling link, or it is new and its
  // folder is missing or cannot be written.
  kCopyRefused,
  // Its folder cannot be written, so the copy is made in the temporary folder
  // (tempFolder: TMPDIR's value, else /tmp), and none can be made there.
  kCopyNoTempFolder,
};
CopyStart PlatformStartCopy(const char* target, FILE** stream, const char** tempFolder);
// The modification time the file is to have once the copy is placed (by default the
// time it is written), whichever way it is placed; for the copy being made.
void PlatformSetCopyTime(time_t modified);
// True when the file call that has just failed found no room on the disk (or the
// user's quota used up).
bool PlatformLastCallFoundNoRoom();
enum CopyEnd {
  kCopyPlaced,   // the target now holds the copy, flushed to the disk
  kCopyFailed,   // the target is as it was; the copy is gone
  kCopyNoRoom,   // the target's disk cannot take the copy; the target is as it was
  kCopyKept,     // writing into the target failed part way; the copy is kept (keptPath)
  kCopyOldKept,  // the target holds the copy, but the old file could not be removed
                 // from the hidden name it was moved to (keptPath)
};
// Closes the stream and puts the copy in the target's place. A new file is made as
// a plain create makes it. A target that nothing else shares is replaced: the copy
// takes its owner, group, extended attributes (ACLs among them), the inode flags
// its owner may set and its permission bits (without set-user-ID, set-group-ID and
// sticky), is flushed, and then takes its name, after which the folder is flushed.
// A target with other hard links, one whose folder cannot be written, or one whose
// owner, attributes or flags the process cannot give the copy, is written over in
// place instead, so that its inode, links, owner and attributes stay; the copy is
// named and flushed first, and the space the target grows by is reserved. A target
// that was replaced while the copy was made is left alone. Ending signals wait
// while the copy is placed, and end the run either before the target changes or
// once it is complete, never in between.
CopyEnd PlatformPlaceCopy(char* keptPath, size_t keptSize);
// Closes the stream and forgets the copy; the target is as it was.
void PlatformDropCopy();

// ---- The PC folder a run works in (-d), and what it holds ----

enum FolderEntry { kFolderEntered, kFolderMissing, kFolderFailed };
// Makes path the current folder; with create, a missing folder is made first, with
// its parents. kFolderMissing only without create; osError gets errno otherwise.
FolderEntry PlatformEnterFolder(const char* path, bool create, int* osError);
// The names of the folder's regular files (a link counts as what it leads to),
// hidden names left out, sorted by their bytes. folder: "" for the current one, else
// a path that ends in "/". False when it cannot be read.
bool PlatformListRegularFiles(const char* folder, std::vector<std::string>* names);
// Size and modification time of a regular file; false for anything else.
bool PlatformFileSizeAndTime(const char* path, long long* size, time_t* mtime);
// What tells an open file from every other: two streams on the same file, by
// whatever names they were opened, give the same identity. False when unknown.
struct FileIdentity {
  uint64_t device = 0, inode = 0;
};
bool PlatformFileIdentity(FILE* file, FileIdentity* out);

// The folder that holds the running program's file, without a trailing "/". False
// when the system does not say.
bool PlatformProgramFolder(char* out, size_t size);
bool PlatformIsFolder(const char* path);

#endif
