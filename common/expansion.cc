// Wildcard names expanded before any transfer.
#include "expansion.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "block_protocol.h"
#include "console.h"
#include "encoding.h"
#include "messages.h"
#include "pattern.h"
#include "platform.h"
#include "refusal.h"
#include "run_end.h"
#include "run_state.h"
#include "transfer_list.h"

namespace {

// The listing of one expansion, read a line at a time as its bytes arrive, so that
// only the matches are kept however long the handheld's answer is.
struct ListingRead {
  std::string line;      // the line being read, up to its line feed
  bool lineCut = false;  // the line ran past kLineBytes: no name of a handheld
  const char* drive = "";
  size_t driveLength = 0;
  const char* pattern = "";
  // A converted pattern with a character CP932 writes with two codes matches either
  // code: pattern and names are compared in their usual codes.
  bool twinsAsOne = false;
  // The drive's listing for names with twin codes: the names sought, as NameKey
  // gives them; every listed name with one of these keys is kept. nullptr: the
  // pattern's matches are kept.
  const std::vector<std::string>* sought = nullptr;
  std::vector<NameMatch>* matches = nullptr;
  bool tooMany = false;
  // Names the pattern matches that cannot be handled: the message and the name, for
  // a listing that comes whole and accepted.
  std::vector<std::pair<const char*, std::string>> refusals;
};
ListingRead listing;

// A listing line is one line however long; far past any name and its columns, the
// rest of a line is not kept.
constexpr size_t kLineBytes = 1024;

// True when a listed drive (with its ":") is the pattern's, letters without regard
// to case.
bool SameDrive(const char* drive, size_t length) {
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; };
  if (length != listing.driveLength) return false;
  for (size_t i = 0; i < length; ++i) {
    if (upper(drive[i]) != upper(listing.drive[i])) return false;
  }
  return true;
}

// A name behind its drive as names are compared with the listing's: each character
// CP932 writes with two codes in its usual code, ASCII letters upper-cased.
std::string NameKey(const char* bare) {
  std::string key = Cp932UsualCodes(bare);
  for (size_t i = 0; i < key.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(key[i]);
    if (IsCp932LeadByte(c) && i + 1 < key.size()) {
      ++i;  // a second byte is no letter
    } else if (c >= 'a' && c <= 'z') {
      key[i] = static_cast<char>(c - 0x20);
    }
  }
  return key;
}

void TakeLine() {
  ListedName listed;
  bool named = !listing.lineCut && ReadListingLine(listing.line.c_str(), &listed);
  listing.line.clear();
  listing.lineCut = false;
  if (!named) return;
  const char* listedName = listed.name.c_str();
  const char* colon = strchr(listedName, ':');
  const char* bare = colon != nullptr ? colon + 1 : listedName;
  // The handheld answers for the pattern's drive: a name it gives on another drive
  // was not asked for (MuErase would erase it), and a hidden name behind a drive is
  // as hidden as one without.
  if (colon != nullptr && !SameDrive(listedName, static_cast<size_t>(bare - listedName))) return;
  if (bare[0] == '.') return;
  std::string name = std::string(listing.drive, listing.driveLength) + bare;
  if (listing.sought != nullptr) {
    const std::vector<std::string>& sought = *listing.sought;
    if (name.size() < static_cast<size_t>(kNameSlotSize) && listing.matches->size() < kTransferListSize &&
        std::find(sought.begin(), sought.end(), NameKey(bare)) != sought.end()) {
      listing.matches->push_back(NameMatch{name, listed.facts, "", false});
    }
    return;
  }
  if (!MatchesDosPattern(listing.pattern, listing.twinsAsOne ? Cp932UsualCodes(bare).c_str() : bare)) return;
  // Only a typed name is a pattern: a listed "*.*" would erase every file.
  if (HasWildcard(bare)) {
    listing.refusals.emplace_back(kMsgWildcardName, name);
    return;
  }
  if (name.size() >= static_cast<size_t>(kNameSlotSize)) {
    listing.refusals.emplace_back(kMsgNameTooLong, name);
    return;
  }
  if (listing.matches->size() >= static_cast<size_t>(kTransferListSize)) {
    listing.tooMany = true;
    return;
  }
  NameMatch match;
  match.name = name;
  match.facts = listed.facts;
  listing.matches->push_back(match);
}

// The listing's sink: its bytes, a line at a time.
void TakeListingByte(uint8_t byte) {
  if (byte == '\n') {
    TakeLine();
  } else if (listing.line.size() < kLineBytes) {
    listing.line += static_cast<char>(byte);
  } else {
    listing.lineCut = true;
  }
}

// The reply to the opening command carries no part of the listing, nor of any file.
void DropByte(uint8_t) {}

// The slot's text behind its first ":", or all of it.
const char* WithoutDrive(const char* slot) {
  const char* colon = strchr(slot, ':');
  return colon != nullptr ? colon + 1 : slot;
}

// The record's drive with its ":" (or none) and the pattern behind it.
void SplitSlot(const NameRecord& record, const char** drive, size_t* driveLength, const char** pattern) {
  *drive = record.slot;
  *pattern = WithoutDrive(record.slot);
  *driveLength = static_cast<size_t>(*pattern - *drive);
}

// A name as UserTextToCp932 shows it when CP932 cannot hold all of it, in the form
// a pattern is matched against: each "<U+NNNN>" or "\\xNN" it put in stands as one
// byte 0x7F, which no typed name holds, so that only a wildcard matches it.
std::string MatchForm(const std::string& shown) {
  auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  std::string form;
  for (size_t at = 0; at < shown.size();) {
    if (IsCp932LeadByte(static_cast<unsigned char>(shown[at])) && at + 1 < shown.size()) {
      form.append(shown, at, 2);
      at += 2;
    } else if (shown.compare(at, 3, "<U+") == 0 && shown.find('>', at) != std::string::npos) {
      form += '\x7f';
      at = shown.find('>', at) + 1;
    } else if (shown.compare(at, 2, "\\x") == 0 && at + 3 < shown.size() && isHex(shown[at + 2]) &&
               isHex(shown[at + 3])) {
      form += '\x7f';
      at += 4;
    } else {
      form += shown[at++];
    }
  }
  return form;
}

[[noreturn]] void FailTooMany(const char* pattern) { FailRunFormat(kMsgTooManyMatches, pattern); }

}  // namespace

void ShowPlannedName(const char* name) {
  ConsolePrintf(kConsoleOut, "%s\n", ConsoleShown(kConsoleOut, name).c_str());
  ConsoleFlush(kConsoleOut);
}

bool EnterPcFolder(bool create, bool missingIsEmpty) {
  if (state.pcFolder[0] == '\0') return true;
  int osError = 0;
  switch (PlatformEnterFolder(state.pcFolder, create, &osError)) {
    case kFolderEntered: return true;
    case kFolderMissing:
      // As the run would fail to make it, so does the dry run.
      if (missingIsEmpty && PlatformFolderCanBeMade(state.pcFolder, &osError)) return false;
      break;
    case kFolderFailed: break;
  }
  if (osError == 0) FailRunFormat(kMsgFolderMissing, UserTextShown(state.pcFolder).c_str());
  FailRunFormat(kMsgFolderFailed, UserTextShown(state.pcFolder).c_str(), strerror(osError));
}

namespace {

// The handheld's listing for a pattern ("CFF", then "RFF" with the slot), its lines
// read as TakeLine reads them: the names kept go to matches, those that cannot be
// handled to refusals. A damaged reply is listed again from "CFF", as MuList does;
// what it brought is dropped. False when the listing was refused.
bool ListHandheldNames(const NameRecord& pattern, const std::vector<std::string>* sought,
                       std::vector<NameMatch>* matches,
                       std::vector<std::pair<const char*, std::string>>* refusals) {
  const char* slot = pattern.slot;
  ReplyCode code = {'-', '-', '-'};
  char request[256];
  // The handheld compares a pattern's bytes: one that converted to a character
  // CP932 writes with two codes would miss its files of the other code, so the
  // whole drive is listed and matched here.
  bool twinsAsOne = sought == nullptr && pattern.converted && Cp932HasTwinCodes(WithoutDrive(slot));
  std::string usualPattern = Cp932UsualCodes(WithoutDrive(slot));
  if (twinsAsOne) {
    (void)snprintf(request, sizeof request, "RFF%.*s*.*", static_cast<int>(WithoutDrive(slot) - slot), slot);
  } else {
    (void)snprintf(request, sizeof request, "RFF%s", slot);  // a slot holds at most 127 bytes
  }
  bool accepted = false;
  for (int tryNumber = 1;; ++tryNumber) {
    matches->clear();
    listing = ListingRead{};
    LinkSendCommand("CFF");
    bool whole = LinkReceiveWholeReply(code, DropByte);
    accepted = whole && IsAccepted(code);
    if (accepted) {
      LinkSendRequest(request);
      SplitSlot(pattern, &listing.drive, &listing.driveLength, &listing.pattern);
      if (twinsAsOne) listing.pattern = usualPattern.c_str();
      listing.twinsAsOne = twinsAsOne;
      listing.sought = sought;
      listing.matches = matches;
      whole = LinkReceiveWholeReply(code, TakeListingByte);
      if (!listing.line.empty()) TakeLine();
    }
    bool tooMany = listing.tooMany;
    refusals->swap(listing.refusals);
    listing = ListingRead{};
    if (whole) {
      if (tooMany) FailTooMany(slot);
      break;
    }
    NoteDamagedFetch(tryNumber);
  }
  // A listing that does not end in acceptance may be an explanation, not names.
  if (accepted && IsAccepted(code)) return true;
  matches->clear();
  refusals->clear();
  return false;
}

}  // namespace

bool FindHandheldMatches(const NameRecord& pattern, std::vector<NameMatch>* matches) {
  std::vector<std::pair<const char*, std::string>> refusals;
  if (!ListHandheldNames(pattern, nullptr, matches, &refusals)) {
    NoteRefusal(kMsgListingRefused, pattern.slot);
    return false;
  }
  for (const auto& [message, name] : refusals) NoteRefusal(message, name.c_str());
  // A pattern whose matches were all refused has said so.
  return !matches->empty() || refusals.empty();
}

bool FindPcMatches(const NameRecord& record, std::vector<NameMatch>* matches) {
  const char *drive, *pattern;
  size_t driveLength;
  SplitSlot(record, &drive, &driveLength, &pattern);
  std::vector<std::string> files;
  // MuPut's PC path: the pattern is looked for in its folder.
  const char* folder = record.pcFolder.c_str();
  if (!PlatformListRegularFiles(folder, &files))
    FailFileRead(*folder != '\0' ? UserTextShown(folder).c_str() : ".");
  int32_t refused = 0;
  for (const std::string& file : files) {
    if (file[0] == '.') continue;  // hidden, as a shell's * leaves it out
    std::string name;
    bool whole = UserTextToCp932(file.c_str(), &name);
    // A name that cannot be a handheld name (CP932 cannot hold it, or it is too long
    // for a slot) is refused by name when the pattern matches it, and the others are
    // sent: another file in the folder is none of the run's business.
    if (!MatchesDosPattern(pattern, whole ? name.c_str() : MatchForm(name).c_str())) continue;
    std::string slot = std::string(drive, driveLength) + name;
    // A control character can be in a PC name but in no handheld name.
    if (!IsPlainPcName(file.c_str())) {
      NoteRefusal(kMsgNotHandheldName, name.c_str());
      ++refused;
      continue;
    }
    if (!whole || slot.size() >= static_cast<size_t>(kNameSlotSize)) {
      if (!whole) NoteRefusal(kMsgNameNotCp932, name.c_str());
      if (whole) NoteRefusal(kMsgNameTooLong, slot.c_str());
      ++refused;
      continue;
    }
    if (matches->size() >= static_cast<size_t>(kTransferListSize)) FailTooMany(record.slot);
    NameMatch match;
    match.name = slot;
    match.pcFile = file;
    match.converted = EncodingConverts();
    matches->push_back(match);
  }
  // A pattern whose matches were all refused has said so.
  return !matches->empty() || refused == 0;
}

std::vector<NameRecord> ExpandRecords(const NameRecord* records, int32_t count, MatchFinder finder) {
  std::vector<std::vector<NameMatch>> found(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    std::vector<NameMatch>& matches = found[static_cast<size_t>(i)];
    if (HasWildcard(WithoutDrive(records[i].slot)) && finder(records[i], &matches) && matches.empty()) {
      NoteRefusal(kMsgNoMatch, records[i].slot);
    }
  }
  std::vector<NameRecord> expanded;
  const char* lastPattern = "";  // a plain name can pass the limit only behind a pattern
  auto add = [&expanded](const NameRecord& record, const char* pattern) {
    if (expanded.size() >= static_cast<size_t>(kTransferListSize)) FailTooMany(pattern);
    expanded.push_back(record);
  };
  for (int32_t i = 0; i < count; ++i) {
    const NameRecord& record = records[i];
    if (!HasWildcard(WithoutDrive(record.slot))) {
      add(record, lastPattern);
      continue;
    }
    lastPattern = record.slot;
    for (const NameMatch& match : found[static_cast<size_t>(i)]) {
      if (expanded.size() >= static_cast<size_t>(kTransferListSize)) FailTooMany(record.slot);
      if (match.name.size() >= static_cast<size_t>(kNameSlotSize))
        FailRunFormat(kMsgNameTooLong, match.name.c_str());
      NameRecord matched;
      memcpy(matched.slot, match.name.c_str(), match.name.size() + 1);
      matched.origin = kNameMatched;
      matched.facts = match.facts;
      matched.pcFolder = record.pcFolder;  // MuPut's folder part goes to every match
      matched.pcFile = match.pcFile;
      matched.converted = match.converted;
      add(matched, record.slot);
    }
  }
  UpperCaseNames(expanded.data(), static_cast<int32_t>(expanded.size()));
  return expanded;
}

namespace {

// A slot's name with each double-byte character in the code the handheld's form of
// it has: their keys are equal, so both have their characters at the same bytes;
// the slot's own letters stay.
void TakeForm(char* slot, const std::string& form) {
  char* name = slot + (WithoutDrive(slot) - slot);
  const char* formName = WithoutDrive(form.c_str());
  for (size_t i = 0; name[i] != '\0' && formName[i] != '\0' && formName[i + 1] != '\0'; ++i) {
    if (!IsCp932LeadByte(static_cast<unsigned char>(name[i]))) continue;
    name[i] = formName[i];
    name[i + 1] = formName[i + 1];
    ++i;
  }
}

// True when the record has a twin code to settle: a converted name (so the locale
// converts) holding a character that CP932 writes with two codes.
bool HasTwinToSettle(const NameRecord& record) {
  return record.converted && !HasWildcard(WithoutDrive(record.slot)) &&
         Cp932HasTwinCodes(WithoutDrive(record.slot));
}

// The slot's drive with its ":", or "" for none.
std::string DriveOf(const char* slot) { return std::string(slot, WithoutDrive(slot)); }

// The records with their twin codes settled: each such name takes the codes of the
// handheld's file of that name, as the choice picks it, from one listing of each
// drive such names are on.
std::vector<NameRecord> TakeHandheldForms(const NameRecord* records, int32_t count, TwinChoice choice) {
  std::vector<NameRecord> settled(records, records + count);
  std::vector<std::string> drives;  // in the order first named
  for (const NameRecord& record : settled) {
    std::string drive = DriveOf(record.slot);
    if (HasTwinToSettle(record) && std::find(drives.begin(), drives.end(), drive) == drives.end())
      drives.push_back(drive);
  }
  for (const std::string& drive : drives) {
    std::vector<std::string> sought;
    for (const NameRecord& record : settled) {
      if (HasTwinToSettle(record) && DriveOf(record.slot) == drive)
        sought.push_back(NameKey(WithoutDrive(record.slot)));
    }
    NameRecord wholeDrive;
    (void)snprintf(wholeDrive.slot, sizeof wholeDrive.slot, "%s*.*", drive.c_str());
    std::vector<NameMatch> forms;
    std::vector<std::pair<const char*, std::string>> refusals;
    // A drive the handheld will not list keeps its names as they are: their fetch
    // or erasure says whether there is such a file.
    if (!ListHandheldNames(wholeDrive, &sought, &forms, &refusals)) continue;
    std::vector<std::pair<std::string, size_t>> taken;  // a key, and how often its forms were handed out
    for (NameRecord& record : settled) {
      if (!HasTwinToSettle(record) || DriveOf(record.slot) != drive) continue;
      std::string key = NameKey(WithoutDrive(record.slot));
      std::vector<const NameMatch*> candidates;
      for (const NameMatch& form : forms) {
        if (NameKey(WithoutDrive(form.name.c_str())) == key) candidates.push_back(&form);
      }
      if (candidates.empty()) continue;  // a new file: CP932's usual code, as converted
      const NameMatch* chosen = candidates.front();
      if (choice == kOwnFormFirst) {
        // The handheld's file of the name's own codes, where it has that one too.
        for (const NameMatch* form : candidates) {
          NameSlot same;
          memcpy(same, record.slot, sizeof same);
          TakeForm(same, form->name);
          if (strcmp(same, record.slot) == 0) {
            chosen = form;
            break;
          }
        }
      } else {
        auto seen = std::find_if(taken.begin(), taken.end(),
                                 [&key](const std::pair<std::string, size_t>& t) { return t.first == key; });
        if (seen == taken.end()) seen = taken.insert(taken.end(), {key, 0});
        chosen = candidates[seen->second++ % candidates.size()];
      }
      TakeForm(record.slot, chosen->name);
    }
  }
  return settled;
}

}  // namespace

void ExpandWildcardNames(MatchFinder finder, TwinChoice choice) {
  bool any = false;
  for (int i = 0; i < state.count && !any; ++i) any = HasWildcard(NameWithoutDrive(i));
  if (any) {
    std::vector<NameRecord> expanded = ExpandRecords(state.transferList, state.count, finder);
    ReplaceTransferList(expanded.data(), static_cast<int32_t>(expanded.size()));
  }
  // Only names with a twin code cost the drive's listing.
  if (std::any_of(state.transferList, state.transferList + state.count, HasTwinToSettle)) {
    std::vector<NameRecord> settled = TakeHandheldForms(state.transferList, state.count, choice);
    ReplaceTransferList(settled.data(), static_cast<int32_t>(settled.size()));
  }
  // The names the run is to handle, before the first of them is handled.
  for (int i = 0; i < state.count; ++i) {
    ConsoleNoteName(state.transferList[i].slot, strlen(state.transferList[i].slot));
  }
}
