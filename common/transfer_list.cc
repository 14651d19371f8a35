// The transfer list: the name records, names from a list file, upper-casing, and the
// PC-side name.
#include "transfer_list.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "encoding.h"
#include "listing.h"
#include "messages.h"
#include "platform.h"
#include "refusal.h"
#include "run_end.h"
#include "tool_hooks.h"

namespace {

bool listFileLoaded = false;

// The list file as read, and how far it has been taken. A pipe or a FIFO can be read
// only once, so the file is read whole first and everything is decided from that.
struct ListReader {
  std::string text;
  size_t at = 0;
  bool utf8 = false;
  bool started = false;
  std::string pending;                // UTF-8: the CP932 form read ahead
  std::vector<unsigned long> unheld;  // per byte of pending: a character CP932 has not, else 0
};

// A list file names at most 256 names; far more than any listing is refused rather
// than read into memory without end (-f/dev/zero).
constexpr size_t kMaxListFileBytes = 16 << 20;

// The whole file; a file too large to be a list, or one whose reading fails, ends
// the run naming it.
void ReadWhole(FILE* file, std::string* text) {
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) {
    if (text->size() + n > kMaxListFileBytes) {
      FailRunFormat(kMsgListFileTooLarge, UserTextShown(state.listFilePath).c_str());
    }
    text->append(chunk, n);
  }
  // A read that fails part way would leave the run with fewer names than the file holds.
  if (ferror(file)) FailFileRead(UserTextShown(state.listFilePath).c_str());
}

// One UTF-8 character from the text at *at: 1 when taken, 0 at the end of the text,
// -1 when the bytes are no UTF-8.
int TakeUtf8Character(const std::string& text, size_t* at, std::string* bytes, unsigned long* codePoint) {
  bytes->clear();
  for (;;) {
    if (*at == text.size()) return bytes->empty() ? 0 : -1;
    *bytes += text[(*at)++];
    int n = Utf8Decode(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size(), codePoint);
    if (n != 0) return n > 0 ? 1 : -1;
  }
}

// True when the whole text is valid UTF-8 and holds a character beyond ASCII.
bool IsUtf8Text(const std::string& text) {
  std::string bytes;
  unsigned long codePoint = 0;
  bool beyondAscii = false;
  size_t at = 0;
  int got;
  while ((got = TakeUtf8Character(text, &at, &bytes, &codePoint)) > 0) beyondAscii |= codePoint >= 0x80;
  return got == 0 && beyondAscii;
}

// The list file is taken as the handheld's bytes, a line at a time; a line without
// the listing's layout in the pieces that a read of at most 127 bytes takes, ending
// early after a line feed.
constexpr size_t kPieceBytes = 127;

// A UTF-8 file is converted a character at a time until a line feed is at hand. A
// character CP932 cannot hold stands as "?", with its code point kept.
void ReadAheadUtf8(ListReader* r) {
  std::string bytes;
  unsigned long codePoint = 0;
  while (bytes != "\n") {
    int got = TakeUtf8Character(r->text, &r->at, &bytes, &codePoint);
    if (got == 0) return;
    bool first = !r->started;
    r->started = true;
    if (first && codePoint == 0xFEFF) continue;  // a byte-order mark is no part of a name
    if (got < 0 || !Utf8CharacterToCp932(bytes.data(), bytes.size(), &r->pending)) {
      r->pending += '?';
      r->unheld.push_back(got < 0 ? 0xFFFD : codePoint);
      continue;
    }
    r->unheld.resize(r->pending.size(), 0);
  }
}

// The next line, through its line feed or to the end of the file, as CP932; for
// each of its bytes, the character CP932 has not that it stands for, else 0.
bool NextLine(ListReader* r, std::string* line, std::vector<unsigned long>* unheld) {
  line->clear();
  unheld->clear();
  if (!r->utf8) {
    if (r->at == r->text.size()) return false;
    size_t lineFeed = r->text.find('\n', r->at);
    size_t n = lineFeed == std::string::npos ? r->text.size() - r->at : lineFeed + 1 - r->at;
    line->assign(r->text, r->at, n);
    r->at += n;
    unheld->assign(n, 0);
    return true;
  }
  ReadAheadUtf8(r);
  line->swap(r->pending);
  unheld->swap(r->unheld);
  return !line->empty();
}

// Bytes from to to of a piece as a message shows them: each character CP932 has not
// as <U+NNNN>.
std::string UnheldShown(const std::string& piece, const std::vector<unsigned long>& unheld, size_t from,
                        size_t to) {
  std::string shown;
  for (size_t i = from; i < to; ++i)
    shown += unheld[i] == 0 ? std::string(1, piece[i]) : CodePointShown(unheld[i]);
  return shown;
}

// The name a piece or a whole line gives, read by the reader given, as the next
// record. A name holding a wildcard is refused by name: only a typed name is a
// pattern. So is one too long for a slot, which only a listing's line can give.
void TakeListedName(const std::string& text, const std::vector<unsigned long>& unheld,
                    bool (*reader)(const char*, ListedName*)) {
  ListedName listed;
  if (!reader(text.c_str(), &listed)) return;
  // Only the fields that make the name count: the rest of a line is never used.
  auto from = unheld.begin() + static_cast<long>(listed.nameStart);
  auto to = unheld.begin() + static_cast<long>(listed.joined ? listed.extensionEnd : listed.nameEnd);
  // A name the handheld cannot be given is one odd name among the others: the
  // rest of a backup goes on.
  if (std::any_of(from, to, [](unsigned long codePoint) { return codePoint != 0; })) {
    std::string shown = UnheldShown(text, unheld, listed.nameStart, listed.nameEnd);
    if (listed.joined) shown += "." + UnheldShown(text, unheld, listed.extensionStart, listed.extensionEnd);
    NoteRefusal(kMsgNameNotCp932, shown.c_str());
    return;
  }
  std::string name = listed.drivePrefix + listed.name;
  if (name.find_first_of("*?") != std::string::npos) {
    NoteRefusal(kMsgWildcardName, name.c_str());
  } else if (name.size() >= static_cast<size_t>(kNameSlotSize)) {
    NoteRefusal(kMsgNameTooLong, name.c_str());
  } else {
    AppendNameSlot(listed.drivePrefix, listed.name.c_str(), kNameListed).facts = listed.facts;
  }
}

}  // namespace

NameRecord& AppendNameSlot(const char* prefix, const char* text, NameOrigin origin) {
  if (state.count >= kTransferListSize) FailRun(kMsgTooManyNames);
  if (strlen(prefix) + strlen(text) >= static_cast<size_t>(kNameSlotSize)) {
    FailRunFormat(kMsgNameTooLong, text);
  }
  NameRecord& record = state.transferList[state.count++];
  record = NameRecord{};
  record.origin = origin;
  strcpy(record.slot, prefix);
  strcat(record.slot, text);
  const char* colon = strchr(record.slot, ':');
  if (!Cp932ToUserText(colon != nullptr ? colon + 1 : record.slot, &record.givenPcName)) {
    record.givenPcName.clear();  // PcFileName names the fault where the name is used
  }
  return record;
}

void ReplaceTransferList(const NameRecord* records, int32_t count) {
  if (count > kTransferListSize) FailRun(kMsgTooManyNames);
  for (int32_t i = 0; i < count; ++i) state.transferList[i] = records[i];
  for (int32_t i = count; i < state.count; ++i) state.transferList[i] = NameRecord{};
  state.count = count;
}

void LoadListFile() {
  if (state.listFilePath[0] == '\0' || listFileLoaded) return;
  listFileLoaded = true;
  FILE* file = PlatformOpenListFile(state.listFilePath);
  if (file == nullptr) {
    FailFileRead(UserTextShown(state.listFilePath).c_str());
  }
  state.openFile = file;
  ListReader reader;
  ReadWhole(file, &reader.text);
  (void)fclose(file);
  state.openFile = nullptr;
  ReplaceTransferList(nullptr, 0);  // the command line's names go, with all they held
  reader.utf8 = EncodingConverts() && IsUtf8Text(reader.text);
  std::string line;
  std::vector<unsigned long> unheld;
  while (NextLine(&reader, &line, &unheld)) {
    // A saved listing's line is read whole, by its columns; any other in pieces.
    std::string text = line.substr(0, strlen(line.c_str()));  // a NUL ends the line's text
    if (HasListingLayout(text.c_str())) {
      TakeListedName(text, unheld, ReadListingLine);
      continue;
    }
    for (size_t at = 0; at < line.size(); at += kPieceBytes) {
      std::string piece = line.substr(at, kPieceBytes);
      std::vector<unsigned long> pieceUnheld(unheld.begin() + static_cast<long>(at),
                                             unheld.begin() + static_cast<long>(at + piece.size()));
      piece.resize(strlen(piece.c_str()));  // a NUL ends the piece's text, as it does for a read
      TakeListedName(piece, pieceUnheld, ReadListedName);
    }
  }
  // A UTF-8 file's names were converted; a Shift-JIS file's bytes are the names.
  for (int32_t i = 0; i < state.count; ++i) state.transferList[i].converted = reader.utf8;
}

void StartTransferList() {
  for (NameRecord& record : state.transferList) record = NameRecord{};
  state.count = 0;
  listFileLoaded = false;
}

void PrepareTransferList() {
  LoadListFile();
  UpperCaseNames(state.transferList, state.count);
  if (state.count == 0) {
    // Names were given, and each one has been named as refused: no usage is due.
    if (state.refusedNames == 0) ShowToolUsage();
    ExitFailed();
  }
}

void UpperCaseNames(NameRecord* list, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    for (unsigned char* p = reinterpret_cast<unsigned char*>(list[i].slot); *p != '\0'; ++p) {
      if (IsCp932LeadByte(*p)) {
        // The second byte of a double-byte character is no letter, whatever its value.
        if (p[1] == '\0') break;
        ++p;
      } else if (*p >= 'a' && *p <= 'z') {
        *p = static_cast<unsigned char>(*p - 0x20);
      }
    }
  }
}

const char* NameWithoutDrive(int slotIndex) {
  const char* text = state.transferList[slotIndex].slot;
  const char* colon = strchr(text, ':');
  return colon != nullptr ? colon + 1 : text;
}

bool PcFileName(int slotIndex, char* out, size_t outSize) {
  std::string name;
  const char* slotName = NameWithoutDrive(slotIndex);
  if (!Cp932ToUserText(slotName, &name)) {
    FailRunFormat(kMsgNameNotLocal, Cp932NameShown(slotName).c_str(), EncodingCodeset());
  }
  if (name.size() >= outSize) return false;
  memcpy(out, name.c_str(), name.size() + 1);
  return true;
}

bool GivenPcFileName(int slotIndex, char* out, size_t outSize) {
  const std::string& given = state.transferList[slotIndex].givenPcName;
  if (given.empty()) return PcFileName(slotIndex, out, outSize);
  if (given.size() >= outSize) return false;
  memcpy(out, given.c_str(), given.size() + 1);
  return true;
}

bool IsPlainPcName(const char* name) {
  if (name[0] == '\0' || name[0] == '.') return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != '\0'; ++p) {
    if (*p < 0x20 || *p == 0x7F || *p == '/') return false;
  }
  return true;
}

bool RefuseNameWithoutPcFile(int slotIndex) {
  const NameRecord& record = state.transferList[slotIndex];
  const char* slotName = NameWithoutDrive(slotIndex);
  std::string name;
  if (!Cp932ToUserText(slotName, &name)) {
    NoteRefusal(kMsgNameNotLocal, Cp932NameShown(slotName).c_str(), EncodingCodeset());
    return true;
  }
  if (!IsPlainPcName(name.c_str()) ||
      (!record.givenPcName.empty() && !IsPlainPcName(record.givenPcName.c_str()))) {
    NoteRefusal(kMsgNotPcName, record.slot);
    return true;
  }
  return false;
}

void DropLastName() {
  if (state.count > 0) state.transferList[--state.count] = NameRecord{};
}

bool PcNamesAreCp932() { return !EncodingConverts(); }
