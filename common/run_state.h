// The run's state record: what the command line asked for, the names the run works
// on and what it holds open, one record for the whole process. Which module writes
// which field is said beside it.
// Owns: the record and the type of its names.
// Calls: listing (its ListingFacts is a type only).
#ifndef RUN_STATE_H
#define RUN_STATE_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "listing.h"

constexpr int kNameSlotSize = 128;  // a ZAURUS path with its drive and a NUL
constexpr int kTransferListSize = 256;
constexpr int kListPathSize = 256;
constexpr int kNoPort = -1;  // port handle when no port is open

typedef char NameSlot[kNameSlotSize];

// Where a name came from.
enum NameOrigin : uint8_t {
  kNameTyped,    // an argument of the command line
  kNameListed,   // a line of the list file (-f)
  kNameMatched,  // a match of a pattern, in the pattern's place
};

// One name the run works on, with all the run knows of it. Only the transfer list
// (transfer_list.h) puts records into the list and changes them there, and each one
// goes in whole: a name added from the command line or a list file starts from a
// fresh record, and a pattern's expansion (expansion.h) hands the transfer list a
// whole new list of records, so nothing of an earlier name in a place stays with
// it. Everyone else reads them in list order, state.transferList[0] to
// state.transferList[state.count - 1].
struct NameRecord {
  // The handheld name with its drive ("S1:MEMO.TXT"), CP932, NUL-terminated; its
  // bytes as they came until UpperCaseNames.
  NameSlot slot = {};
  // The PC file's name as it was given, in the user's encoding, letters as typed:
  // the PC file the name stands for is the one of exactly this name where there is
  // one. A typed name's own bytes behind its drive (and MuPut's folder), which no
  // conversion to CP932 and back may change; a list-file name converted from the
  // slot. Empty for a pattern's match (given by no one: its PC file or its slot
  // stands for it) and for a name with no form in the user's encoding.
  std::string givenPcName;
  NameOrigin origin = kNameTyped;
  // The slot was converted to CP932 from the user's encoding (a typed name, a UTF-8
  // list file's line, a PC file's name in a converting locale): a character CP932
  // writes with two codes stands in it for either of them.
  bool converted = false;
  // What a listing line said of the file: a list-file line with MuList's fields, or
  // the handheld's listing for a pattern. Nothing known for a typed name or a PC match.
  ListingFacts facts;
  // MuPut: the folder part of a typed PC path, as typed and ending in "/", which a
  // pattern's matches keep; "" for the folder the run works in.
  std::string pcFolder;
  // A PC pattern's match: the file's own name in its folder, letters as they are
  // (the slot holds it upper-cased, which another file may have); "" otherwise.
  std::string pcFile;
};

struct ToolState {
  int portHandle = kNoPort;
  int32_t speed = 8;  // SpeedCode; 8 is 19,200 bps
  char listFilePath[kListPathSize] = {};
  char devicePath[kListPathSize] = {};  // -p/dev/...; empty: the port number names it
  NameRecord transferList[kTransferListSize];
  int32_t count = 0;  // records in use, from 0
  int32_t yFlag = 0;
  int32_t linkEndFlag = 0;
  FILE* openFile = nullptr;
  int64_t byteCounter = 0;
  int32_t waitMs = -1;                // -w value; -1 when not given
  char pcFolder[kListPathSize] = {};  // -d: the folder PC files are in; empty: the current one
  int32_t updateOnly = 0;             // -u
  int32_t dryRun = 0;                 // -n
  int32_t refusedNames = 0;           // names the run could not do (refusal.h)
};

extern ToolState state;

#endif
