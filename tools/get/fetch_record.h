// MuGet -u's record of its fetches: for each PC file that a fetch left with another
// date than the listed one (a fetched file identical to the PC file leaves that file
// as it was, its date with it, as after a restore, when the handheld dates the file
// on its arrival), what the handheld listed then and what the PC file was after the
// fetch. A later -u takes the file as up to date while the listing and the PC file
// both still say so, where size and date alone would fetch it on every run.
//
// The record is the file .muget-fetched in the folder the run works in (the -d
// folder), text, one line per file after a first line "MuGet fetched 1":
//   <listed size> <listed date YYYY-MM-DD> <listed time HH:MM> <PC size>
//   <PC modification time, seconds since 1970 UTC> <the PC file's name>
// each field set off by one blank, the name to the end of the line. The file is
// input from a stranger: a line that is not of this form, or names a file that is
// not a plain PC name, is passed over; a file larger than 1 MiB, a link or anything
// but a regular file is no record, and is never written over.
// Owns: the record as read and as it is to be written.
// Calls: pc_copy, transfer_list (IsPlainPcName), listing (its facts), console, texts and
// messages (the note when it cannot be written).
#ifndef FETCH_RECORD_H
#define FETCH_RECORD_H

#include <string>

#include "listing.h"

// The record's file name in the folder the run works in.
extern const char kFetchRecordName[];

// Reads the record, once, before the first name.
void LoadFetchRecord();
// What the record says of the PC file target, for a file listed with facts.
enum RecordSays {
  kRecordSaysNothing,   // no entry, or the PC file changed since the fetch it names
  kRecordSaysUpToDate,  // the PC file is as a fetch of the file listed so left it
  kRecordSaysRefetch,   // the PC file is as a fetch left it, but the listing changed since
};
RecordSays FetchRecordSays(const char* target, const ListingFacts& facts);
// After target was fetched of a file listed with facts: recorded where its size and
// date do not show the listing's, forgotten where they do.
void NoteFetched(const char* target, const ListingFacts& facts);
// Writes the record when it changed, without the files that are gone or changed
// since; where it cannot be written, a note on standard error (the run's files are
// as fetched, so the exit code stays).
void SaveFetchRecord();

#endif
