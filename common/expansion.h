// Names that hold "*" or "?" behind their drive, replaced before any transfer by the
// names they match: on the handheld through the listing exchange MuList uses, on the
// PC from the folder's regular files; the handheld's codes for converted names with
// a character CP932 writes with two codes, from the same exchange; and the -d folder
// and -n's lines.
// Owns: the listing being read for either, which the reply reader hands to a sink
// of its own (the tools' ReplySink never sees it).
// Calls: block_protocol, transfer_list, refusal, run_end, run_state, console,
// messages, listing, pattern, encoding and platform (the folder calls).
#ifndef EXPANSION_H
#define EXPANSION_H

#include <cstdint>
#include <string>
#include <vector>

#include "listing.h"
#include "run_state.h"

struct NameMatch {
  std::string name;  // CP932, with its drive
  ListingFacts facts;
  std::string pcFile;      // a PC match: the file's own name in its folder, letters as they are
  bool converted = false;  // a PC match whose name was converted to CP932
};

// Finds the names that the pattern of one record matches, in the order they are to
// be handled. False when the pattern could not be looked up (the message is shown).
typedef bool (*MatchFinder)(const NameRecord& pattern, std::vector<NameMatch>* matches);

// Where the handheld holds a name with a character that CP932 writes with two
// codes (encoding.h), which a converted name cannot tell apart, which of its files
// a name stands for.
enum TwinChoice {
  // MuGet and MuErase: the file the handheld has; where it has both, the first
  // such name takes the first listed, the next the next (a saved listing's lines
  // come in the listing's order), and so on.
  kTwinsInListingOrder,
  // MuPut: the file the handheld has, the one of the name's own codes first.
  kOwnFormFirst,
};

// The names after expansion, upper-cased: each record whose name holds a pattern is
// replaced by a record per match, in place, keeping the order of all names; a match
// has the pattern's PC folder and what the finder found (its facts, its PC file).
// Records without a pattern stay as they are. A pattern that matches nothing is
// refused: its message is shown, the run goes on and ends with exit code 1. More
// than 256 names end the run with a message naming the pattern that passed the limit.
std::vector<NameRecord> ExpandRecords(const NameRecord* records, int32_t count, MatchFinder finder);
// The transfer list's names expanded, when any holds a pattern; then each name
// converted from the user's encoding that holds a character CP932 writes with two
// codes takes the codes of the handheld's file of that name, as the choice picks
// it, from one listing of each drive such names are on ("RFF" with "S1:*.*"; none
// when no name holds such a character). A name the handheld has no file of, and
// every name on a drive it will not list, keeps CP932's usual codes.
void ExpandWildcardNames(MatchFinder finder, TwinChoice choice);

// The handheld's matches: "CFF", then "RFF" with the pattern; each line of the reply
// is read as ReadListingLine reads it, by its columns where it has the listing's
// layout ("." and "..", folder lines and headings give no name), and the names that
// match the pattern are kept, in the listing's order, with the size, date and time
// their lines carry. A converted pattern holding a character CP932 writes with two
// codes asks for the drive's "*.*" instead and matches either code of it, since the
// handheld compares bytes. Every match is on the pattern's drive: a listed name on another
// drive, or hidden behind its drive ("S1:.X"), is none. A matching name that holds
// "*" or "?", or is too long for a slot, is refused by name and never sent. A
// refused listing is a refusal of the pattern; false then, and when every match
// was refused.
bool FindHandheldMatches(const NameRecord& pattern, std::vector<NameMatch>* matches);
// The PC's matches: the current folder's regular files, without hidden names,
// sorted by name, as CP932 with the pattern's drive. MuPut's pattern is looked for
// in its PC folder. A matching name that cannot be a handheld name (CP932 cannot
// hold it, it holds a control character, or it is too long for a slot) is refused
// by name and the others are kept; false when every match was refused.
bool FindPcMatches(const NameRecord& pattern, std::vector<NameMatch>* matches);

// -n: a name the run would handle, on a line of its own on standard output.
void ShowPlannedName(const char* name);

// -d: makes the folder the current one, made with its parents when create is set.
// A folder that is missing gives false when missingIsEmpty is set (a dry run that
// must not make it) and it could be made; any other failure ends the run with a
// message naming it.
bool EnterPcFolder(bool create, bool missingIsEmpty);

#endif
