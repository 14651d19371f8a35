// PC files: finding one by name, opening one to send or a list file, and the copy
// that takes a file's place at the end (MuGet's fetched file, MuList's saved
// listing).
//
// A PC file is only ever replaced by a complete copy, flushed to the disk: the copy
// is written beside the target (or, where the target's folder cannot be written, in
// the temporary folder), and once it is whole takes the target's place in one step,
// by a rename or a swap of names, or, where the target must keep its inode (other
// links, an owner or attributes the copy cannot be given), is written into it, the
// space reserved first. Where the file system allows, the copy has no name until it
// is placed, so a run that ends before that in any way, SIGKILL included, leaves
// nothing behind; elsewhere it has a hidden name beside the target that the
// clean-up removes (platform_signals.h). The ending signals are held while a copy is
// placed, so that a run ends either before the target changes or once it is
// complete. Every call says what happened; the caller decides what the run does.
// The calls that only some systems have (unnamed files, swapping names, extended
// attributes) come through platform_files_os.h.
//
// Owns: the copy under way.
// Calls: encoding (the CP932 lead-byte test), ending_signals, platform_files_os,
// platform_signals and the OS.
#ifndef PLATFORM_FILES_H
#define PLATFORM_FILES_H

#include <cstddef>
#include <cstdio>
#include <ctime>

enum FileLookup { kLookupNone, kLookupFound, kLookupAmbiguous };
// What a letter is when names are compared without regard to case: any byte a to z
// or A to Z, or, in CP932 names, only such a byte that is not the second byte of a
// double-byte character. In UTF-8 names the JIS form of a character that CP932 has
// under another code point (WAVE DASH for FULLWIDTH TILDE, EM DASH for HORIZONTAL
// BAR, ...) is that character, as case is.
enum NameBytes { kNameBytesPlain, kNameBytesCp932, kNameBytesUtf8 };
// The exact name if anything has it, else the one entry whose name equals it when
// ASCII letters are compared without regard to case (and JIS forms as CP932's).
FileLookup PlatformFindFile(const char* name, NameBytes bytes, char* found, size_t foundSize);
// A file to send: opened for binary reading without blocking (a FIFO's open waits
// for a writer), and only when it is a regular file once links are followed.
// nullptr otherwise.
FILE* PlatformOpenRegularFile(const char* path);
// A list file, opened for reading as text; nullptr when it cannot be, or is a folder.
FILE* PlatformOpenListFile(const char* path);
// True when nothing has the name, or it is a regular file of one link that is no
// symbolic link: a file the run may read as its own and replace without reaching
// any other (MuGet's record of its fetches).
bool PlatformLoneFileOrNone(const char* path);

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
  // The target holds the copy, but the folder could not be flushed, so that the
  // change is not known to be on the disk, and the old file could not be brought
  // back from the hidden name it was moved to (keptPath).
  kCopyUnflushedOldKept,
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
// True when the copy, as far as it is written, holds exactly the bytes of its
// target, and the target is still the file it was when the copy began: placing it
// would change nothing but the file's inode and times. False when there was no
// target, or when either cannot be read.
bool PlatformCopyEqualsTarget();

#endif
