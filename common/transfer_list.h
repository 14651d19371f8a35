// The transfer list: the names a run works on (from the command line or a list
// file), upper-casing, and each name's PC file name. The names live in the state
// record; this module owns whether the list file has been read. Calls run_end,
// the encoding, the platform layer (to open the list file) and the ShowToolUsage
// hook.
#ifndef TRANSFER_LIST_H
#define TRANSFER_LIST_H

#include <cstddef>
#include <cstdint>

#include "run_end.h"

constexpr int kPcNameSize = 512;  // a slot's name in the user's encoding, with room to grow

// Reads the list file once (a second call does nothing). In a locale whose encoding
// is converted, a list file that is valid UTF-8 and holds a non-ASCII byte is taken
// as UTF-8 (a saved listing, being Shift-JIS, never is) and its names converted to
// CP932; a name CP932 cannot hold ends the run with a message naming it.
void LoadListFile();
// Empties the list and forgets that a list file was read, for a new run in the same
// process.
void StartTransferList();
// Adds prefix + text as the next NameSlot; a 257th name or one longer than a slot
// holds ends the run with a message.
void AppendNameSlot(const char* prefix, const char* text);
void UpperCaseNames(NameSlot* list, int32_t count);
// MuPut, MuGet and MuErase: LoadListFile, UpperCaseNames, and when no name is left
// the tool's usage text and exit code 1.
void PrepareTransferList();
const char* NameWithoutDrive(int slotIndex);
// MuPut's names are PC paths: the folder part of one, as typed and ending in "/", is
// kept beside its slot. Empty for a name without one and for the names of a list file.
void SetPcFolder(int slotIndex, const char* folder);
const char* PcFolder(int slotIndex);
// The PC file's name for a slot: the name behind the drive, in the user's encoding
// (so a Shift-JIS name is a UTF-8 file name in a UTF-8 locale). A name that has no
// form there ends the run with a message naming it. False when it does not fit.
bool PcFileName(int slotIndex, char* out, size_t outSize);
// A PC file must lie in the current folder and be no hidden file, and its name
// must hold no control byte: a name from the handheld (or a saved listing) may
// reach nothing else, such as .profile or .netrc, and put nothing on a terminal
// when a file list is shown. False for an empty name, a name that begins with "."
// (so also "." and ".."), or one that holds "/" or a byte below 0x20 or 0x7F.
bool IsPlainPcName(const char* name);
// True when PC file names are left in CP932, as the slots hold them.
bool PcNamesAreCp932();

#endif
