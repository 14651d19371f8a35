// The transfer list: the names a run works on (from the command line, a list file
// or a pattern's matches), upper-casing, and each name's PC file name.
// Owns: the name records of the state record (run_state.h): it alone makes and
// changes them, each one whole; and whether the list file has been read.
// Calls: run_end, run_state, refusal, encoding, messages, listing, platform (to open
// the list file) and tool_hooks (ShowToolUsage).
#ifndef TRANSFER_LIST_H
#define TRANSFER_LIST_H

#include <cstddef>
#include <cstdint>

#include "run_state.h"

constexpr int kPcNameSize = 512;  // a slot's name in the user's encoding, with room to grow

// Reads the list file once (a second call does nothing). In a locale whose encoding
// is converted, a list file that is valid UTF-8 and holds a non-ASCII byte is taken
// as UTF-8 (a saved listing, being Shift-JIS, never is) and its names converted to
// CP932; a name CP932 cannot hold ends the run with a message naming it. A line in
// the listing's layout (a saved listing) is read whole, by its columns; any other
// line by the list-file rules, in pieces of 127 bytes. A name holding "*" or "?" is
// never a pattern here: it is refused by name (the run goes on and ends with exit
// code 1), as is a listed name too long for a slot, or one CP932 cannot hold.
void LoadListFile();
// Empties the list and forgets that a list file was read, for a new run in the same
// process.
void StartTransferList();
// Adds prefix + text as the next name, in a fresh record of the origin given, and
// gives that record for the caller to complete; a 257th name or one longer than a
// slot holds ends the run with a message.
NameRecord& AppendNameSlot(const char* prefix, const char* text, NameOrigin origin = kNameTyped);
// The list from now on: the records given, in their order (a pattern's expansion).
// More than 256 end the run as AppendNameSlot does.
void ReplaceTransferList(const NameRecord* records, int32_t count);
void UpperCaseNames(NameRecord* list, int32_t count);
// MuPut, MuGet and MuErase: LoadListFile, UpperCaseNames, and when no name is left
// the tool's usage text and exit code 1.
void PrepareTransferList();
const char* NameWithoutDrive(int slotIndex);
// The PC file's name for a slot: the name behind the drive, in the user's encoding
// (so a Shift-JIS name is a UTF-8 file name in a UTF-8 locale). A name that has no
// form there ends the run with a message naming it. False when it does not fit.
bool PcFileName(int slotIndex, char* out, size_t outSize);
// The PC file's name as the name was given, its letters as typed (the record's
// givenPcName); where there is none, PcFileName's.
bool GivenPcFileName(int slotIndex, char* out, size_t outSize);
// A PC file must lie in the current folder and be no hidden file, and its name
// must hold no control byte: a name from the handheld (or a saved listing) may
// reach nothing else, such as .profile or .netrc, and put nothing on a terminal
// when a file list is shown. False for an empty name, a name that begins with "."
// (so also "." and ".."), or one that holds "/" or a byte below 0x20 or 0x7F.
bool IsPlainPcName(const char* name);
// MuGet: a name whose PC file cannot be written in the folder the run works in (its
// name has no form in the user's encoding, or is no plain PC name) is refused by
// name, and true is given: the run goes on with the next name and ends with exit
// code 1.
bool RefuseNameWithoutPcFile(int slotIndex);
// Forgets the last name added (one AddName refused after it was made whole).
void DropLastName();
// True when PC file names are left in CP932, as the slots hold them.
bool PcNamesAreCp932();

#endif
