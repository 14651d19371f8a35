// The lines of a listing (the handheld's answer to RFF, or a list file, which is
// often a saved listing): the name by the list-file rules, and the size, date and
// time fields that MuList's lines carry behind it. Pure text work; owns nothing,
// calls only the C library's local-time conversion.
#ifndef LISTING_H
#define LISTING_H

#include <cstddef>
#include <ctime>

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
  char name[20] = {};            // the name field, or name "." extension
  bool joined = false;           // the extension field is part of the name
  size_t nameStart = 0, nameEnd = 0, extensionStart = 0, extensionEnd = 0;
  ListingFacts facts;
};
// False when the piece gives no name.
bool ReadListedName(const char* piece, ListedName* out);

// The fields behind a name, as MuList's lines carry them: white space, the size in
// decimal digits, the date YY-MM-DD and the time HH:MM (24 hours), each set off by
// white space; anything after them is not looked at. A size without a readable date
// gives the size alone; text that does not begin with white space gives nothing.
ListingFacts ReadListingFacts(const char* rest);

// The moment a readable date and time name, read as local time. False when the
// facts carry none, or the local time does not exist.
bool ListingLocalTime(const ListingFacts& facts, time_t* out);
// True when the PC time, in local time, falls in the minute the facts name.
bool ListingSameMinute(const ListingFacts& facts, time_t pcTime);

#endif
