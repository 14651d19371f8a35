// The PC files the tools read and write: which PC file a name stands for, MuPut's
// file opened for sending, and the copy that MuGet's fetched file and MuList's
// saved listing are written to before it takes its target's place, with what
// becomes of the target (placed, the old file kept, the copy kept).
// Owns: nothing beyond what the platform layer holds of the copy under way.
// Calls: transfer_list, run_end, run_state, encoding, messages, listing and
// platform (the PC-file calls).
#ifndef PC_COPY_H
#define PC_COPY_H

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>

#include "listing.h"
#include "platform.h"

// MuPut's file for a slot, opened for binary reading: the file a pattern matched, or
// in the folder typed with the name (or the current one) the file named exactly as
// the name was given, else the one file that matches it without regard to case.
// nullptr when it cannot be read, is no regular file, or more than one file
// matches without one of exactly that name.
FILE* OpenFileToSend(int slotIndex);
// What tells an open file from every other (platform.h); false when unknown.
bool PcFileIdentity(FILE* file, FileIdentity* out);

// MuGet's file to write for a slot, in the folder the run works in, by MuPut's rule:
// the file named exactly as the name was given, else the one file that matches it
// without regard to case, else a new file of the slot's (upper-cased) name. False
// when the name cannot be a PC file (IsPlainPcName, or too long) or more than one
// file matches without one of exactly that name. Without lookInFolder (a dry run's
// folder that is missing) the slot's name is the target, where it fits the file
// system the folder would be made in.
bool ChooseCopyTarget(int slotIndex, bool lookInFolder, char* target, size_t size);
// -u: the PC file already holds what the listing describes, size and minute alike.
bool PcFileAsListed(const ListingFacts& facts, const char* target);
// -u: the PC file's time is later than the listed one (the listed minute's first
// second, the time a fetch gives the file): changed on the PC since.
bool PcFileNewerThanListed(const ListingFacts& facts, const char* target);
// A regular file's size and modification time; false when it is none.
bool PcFileSizeAndTime(const char* target, long long* size, time_t* mtime);
// A small file of the run's own in the folder it works in (MuGet's record of its
// fetches): its bytes, when it is a lone regular file (no link of either kind) of
// at most limit bytes; false otherwise, or when there is none.
bool ReadOwnPcFile(const char* name, size_t limit, std::string* bytes);
// Replaces (or makes) such a file with bytes, as a fetched file is placed; false,
// with the file as it was, when it is not one of the run's own or cannot be written.
bool WriteOwnPcFile(const char* name, const std::string& bytes);

// Starts the copy for target and gives its stream, or ends the run as
// FailFileWrite does (fileName is the name messages show), or naming the temporary
// folder where that is what failed.
FILE* StartCopyOrFail(const char* target, const char* fileName);
// The modification time the file is to have once the copy is placed.
void SetCopyTime(time_t modified);
// Puts the copy in its target's place, or ends the run as FailFileWrite does (with
// the target as it was, or, where only writing into it failed, naming the complete
// copy that is kept; or, where the old file could not be removed from the hidden
// name it was moved to, or could not be brought back from it after a failed flush
// of the folder, naming that). Standard output is looked at first: a run
// that lost some of it places nothing (EndRunIfOutputLost).
void PlaceCopyOrFail(const char* fileName);
// Forgets the copy; the target stays as it was.
void DropCopy();
// The copy holds exactly what its existing target holds: placing it would change
// nothing but the target's inode and dates.
bool CopySameAsTarget();

#endif
