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

#endif
