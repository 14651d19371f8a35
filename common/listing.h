// The lines of a listing (the handheld's answer to RFF, or a list file, which is
// often a saved listing): a line in the listing's layout read by its columns, any
// other line by the list-file rules, and the size, date and time fields behind the
// name. Pure text work.
// Owns: nothing.
// Calls: the OS (the C library's local-time conversion).
#ifndef LISTING_H
#define LISTING_H

#include <cstddef>
#include <ctime>
#include <string>

// What a listing line says about its file beyond the name.
struct ListingFacts {
  bool sizeKnown = false;
  long long size = 0;
  bool timeKnown = false;  // the date and time below were readable
  int year = 0;            // four digits: 80 to 99 are 1980 to 1999, 00 to 79 2000 to 2079
  int month = 0, day = 0, hour = 0, minute = 0;
};

// One piece of a list (at most 127 bytes, a read that a line feed ends early) read
// by the list-file rules: the name field and the extension field as "%15s %3s" reads
// them; a line whose first byte is a blank, whose name begins with "." or whose
// extension begins with "<" gives no name. The byte offsets let a caller look at the
// bytes each field came from.
struct ListedName {
  const char* drivePrefix = "";  // "S1:" when the name holds no ":"
  std::string name;              // the name field, or name "." extension
  bool joined = false;           // the extension field is part of the name
  size_t nameStart = 0, nameEnd = 0, extensionStart = 0, extensionEnd = 0;
  ListingFacts facts;
};
// False when the piece gives no name.
bool ReadListedName(const char* piece, ListedName* out);

// The listing's layout, as a DOS listing has it and the handheld writes it: the
// name; its extension column, or a blank one; the size (1 to 15 decimal digits) or
// "<DIR>"; the date YY-MM-DD; the time HH:MM. The columns are set off by white
// space, however wide, and each is read whole; what follows the time is not looked
// at. An empty extension column is no extension ("README  12 ..." is README, and a
// name written whole, such as A.B.TXT, stands alone too); "<DIR>" is a folder
// whatever stands before it.
bool HasListingLayout(const char* line);
// One line, however long (a NUL ends its text): by its columns where it has the
// listing's layout, else by the list-file rules as ReadListedName reads a piece. A
// folder, a name that begins with "." and a line whose first byte is a blank give
// no name (false).
bool ReadListingLine(const char* line, ListedName* out);

// The fields behind a name, as MuList's lines carry them: white space, the size in
// decimal digits, the date YY-MM-DD and the time HH:MM (24 hours), each set off by
// white space; anything after them is not looked at. A size without a readable date
// gives the size alone; text that does not begin with white space gives nothing.
ListingFacts ReadListingFacts(const char* rest);

// The moment a readable date and time name, read as local time; a minute that the
// clock skips (summer time begins) is taken as the first one after the gap. False
// when the facts carry none.
bool ListingLocalTime(const ListingFacts& facts, time_t* out);
// True when the PC time, in local time, falls in the minute the facts name (in a
// skipped minute: the one ListingLocalTime gives).
bool ListingSameMinute(const ListingFacts& facts, time_t pcTime);

#endif
