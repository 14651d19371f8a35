// Wildcard names expanded before any transfer.
#include "expansion.h"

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
#include "transfer_list.h"

namespace {

// The listing of one expansion, read a piece at a time as its bytes arrive, so that
// only the matches are kept however long the handheld's answer is.
struct ListingRead {
  bool active = false;
  std::string piece;  // the piece being read: up to 127 bytes, ending after a line feed
  const char* drive = "";
  size_t driveLength = 0;
  const char* pattern = "";
  std::vector<NameMatch>* matches = nullptr;
  bool tooMany = false;
};
ListingRead listing;

std::string matchedPcFiles[kTransferListSize];  // beside the slots; see MatchedPcFile

constexpr size_t kPieceBytes = 127;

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

void TakePiece() {
  ListedName listed;
  bool named = ReadListedName(listing.piece.c_str(), &listed);
  listing.piece.clear();
  if (!named) return;
  const char* listedName = listed.name.c_str();
  const char* colon = strchr(listedName, ':');
  const char* bare = colon != nullptr ? colon + 1 : listedName;
  // The handheld answers for the pattern's drive: a name it gives on another drive
  // was not asked for (MuErase would erase it), and a hidden name behind a drive is
  // as hidden as one without.
  if (colon != nullptr && !SameDrive(listedName, static_cast<size_t>(bare - listedName))) return;
  if (bare[0] == '.') return;
  if (!MatchesDosPattern(listing.pattern, bare)) return;
  if (listing.matches->size() >= static_cast<size_t>(kTransferListSize)) {
    listing.tooMany = true;
    return;
  }
  NameMatch match;
  match.name = std::string(listing.drive, listing.driveLength) + bare;
  match.facts = listed.facts;
  listing.matches->push_back(match);
}

// The slot's drive with its ":" (or none) and the pattern behind it.
void SplitSlot(int slotIndex, const char** drive, size_t* driveLength, const char** pattern) {
  *drive = state.transferList[slotIndex];
  *pattern = NameWithoutDrive(slotIndex);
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
      if (missingIsEmpty) return false;
      break;
    case kFolderFailed: break;
  }
  if (osError == 0) FailRunFormat(kMsgFolderMissing, UserTextShown(state.pcFolder).c_str());
  FailRunFormat(kMsgFolderFailed, UserTextShown(state.pcFolder).c_str(), strerror(osError));
}

const char* MatchedPcFile(int slotIndex) { return matchedPcFiles[slotIndex].c_str(); }

bool ExpansionTakesByte(uint8_t byte) {
  if (!listing.active) return false;
  if (listing.matches == nullptr) return true;
  listing.piece += static_cast<char>(byte);
  if (byte == '\n' || listing.piece.size() == kPieceBytes) TakePiece();
  return true;
}

bool FindHandheldMatches(int slotIndex, std::vector<NameMatch>* matches) {
  const char* slot = state.transferList[slotIndex];
  ReplyCode code = {'-', '-', '-'};
  char request[256];
  (void)snprintf(request, sizeof request, "RFF%s", slot);  // a slot holds at most 127 bytes
  // A damaged reply is listed again from "CFF", as MuList does; what it brought is
  // dropped.
  bool accepted = false;
  for (int tryNumber = 1;; ++tryNumber) {
    matches->clear();
    // Payload on the opening's reply is no part of the listing, nor of any file.
    listing = ListingRead{};
    listing.active = true;
    LinkSendCommand("CFF");
    bool whole = LinkReceiveWholeReply(code);
    accepted = whole && IsAccepted(code);
    if (accepted) {
      LinkSendRequest(request);
      SplitSlot(slotIndex, &listing.drive, &listing.driveLength, &listing.pattern);
      listing.matches = matches;
      whole = LinkReceiveWholeReply(code);
      if (!listing.piece.empty()) TakePiece();
    }
    bool tooMany = listing.tooMany;
    listing = ListingRead{};
    if (whole) {
      if (tooMany) FailTooMany(slot);
      break;
    }
    NoteDamagedFetch(tryNumber);
  }
  // A listing that does not end in acceptance may be an explanation, not names.
  if (!accepted || !IsAccepted(code)) {
    matches->clear();
    NoteRefusal(kMsgListingRefused, slot);
    return false;
  }
  return true;
}

bool FindPcMatches(int slotIndex, std::vector<NameMatch>* matches) {
  const char *drive, *pattern;
  size_t driveLength;
  SplitSlot(slotIndex, &drive, &driveLength, &pattern);
  std::vector<std::string> files;
  // MuPut's PC path: the pattern is looked for in its folder.
  const char* folder = PcFolder(slotIndex);
  if (!PlatformListRegularFiles(folder, &files))
    FailFileRead(*folder != '\0' ? UserTextShown(folder).c_str() : ".");
  for (const std::string& file : files) {
    if (!IsPlainPcName(file.c_str())) continue;
    std::string name;
    bool whole = UserTextToCp932(file.c_str(), &name);
    // A name CP932 cannot hold cannot be sent, which ends the run only when the
    // pattern names it: another file in the folder is none of the run's business.
    if (!MatchesDosPattern(pattern, whole ? name.c_str() : MatchForm(name).c_str())) continue;
    if (!whole) FailRunFormat(kMsgNameNotCp932, name.c_str());
    if (matches->size() >= static_cast<size_t>(kTransferListSize)) FailTooMany(state.transferList[slotIndex]);
    NameMatch match;
    match.name = std::string(drive, driveLength) + name;
    match.pcFile = file;
    matches->push_back(match);
  }
  return true;
}

void ExpandWildcardNames(MatchFinder finder) {
  for (std::string& file : matchedPcFiles) file.clear();
  bool any = false;
  for (int i = 0; i < state.count && !any; ++i) any = HasWildcard(NameWithoutDrive(i));
  if (!any) return;
  // The names as they were, for the new list to be built from.
  static NameSlot before[kTransferListSize];
  static ListingFacts factsBefore[kTransferListSize];
  int32_t countBefore = state.count;
  memcpy(before, state.transferList, sizeof before);
  memcpy(factsBefore, state.listingFacts, sizeof factsBefore);
  // MuPut's folder parts go with their names, and to every match of a pattern.
  static std::string foldersBefore[kTransferListSize];
  for (int i = 0; i < countBefore; ++i) foldersBefore[i] = PcFolder(i);
  std::vector<std::vector<NameMatch>> found(static_cast<size_t>(countBefore));
  for (int i = 0; i < countBefore; ++i) {
    if (!HasWildcard(NameWithoutDrive(i))) continue;
    if (finder(i, &found[static_cast<size_t>(i)]) && found[static_cast<size_t>(i)].empty()) {
      NoteRefusal(kMsgNoMatch, before[i]);
    }
  }
  state.count = 0;
  const char* lastPattern = "";  // a plain name can pass the limit only behind a pattern
  for (int i = 0; i < countBefore; ++i) {
    const char* bare = strchr(before[i], ':') != nullptr ? strchr(before[i], ':') + 1 : before[i];
    if (!HasWildcard(bare)) {
      if (state.count >= kTransferListSize) FailTooMany(lastPattern);
      AppendNameSlot("", before[i]);
      state.listingFacts[state.count - 1] = factsBefore[i];
      SetPcFolder(state.count - 1, foldersBefore[i].c_str());
      matchedPcFiles[state.count - 1].clear();
      continue;
    }
    lastPattern = before[i];
    for (const NameMatch& match : found[static_cast<size_t>(i)]) {
      if (state.count >= kTransferListSize) FailTooMany(before[i]);
      AppendNameSlot("", match.name.c_str());
      state.listingFacts[state.count - 1] = match.facts;
      SetPcFolder(state.count - 1, foldersBefore[i].c_str());
      matchedPcFiles[state.count - 1] = match.pcFile;
    }
  }
  UpperCaseNames(state.transferList, state.count);
}
