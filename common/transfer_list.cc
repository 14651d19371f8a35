// The transfer list: names from a list file, upper-casing, and the PC-side name.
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
#include "tool_hooks.h"

namespace {

bool listFileLoaded = false;

// One UTF-8 character from the file: 1 when read, 0 at the end of the file, -1 when
// the bytes are no UTF-8.
int ReadUtf8Character(FILE* file, std::string* bytes, unsigned long* codePoint) {
  bytes->clear();
  for (;;) {
    int c = fgetc(file);
    if (c == EOF) return bytes->empty() ? 0 : -1;
    *bytes += static_cast<char>(c);
    int n = Utf8Decode(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size(), codePoint);
    if (n != 0) return n > 0 ? 1 : -1;
  }
}

// True when the whole file is valid UTF-8 and holds a character beyond ASCII. Reads
// it through, then goes back to its start.
bool IsUtf8Text(FILE* file) {
  std::string bytes;
  unsigned long codePoint = 0;
  bool beyondAscii = false;
  int got;
  while ((got = ReadUtf8Character(file, &bytes, &codePoint)) > 0) beyondAscii |= codePoint >= 0x80;
  rewind(file);
  return got == 0 && beyondAscii;
}

// The list file as the handheld's bytes, in the pieces that a read of at most 127
// bytes takes, ending early after a line feed.
struct ListReader {
  FILE* file = nullptr;
  bool utf8 = false;
  bool started = false;
  std::string pending;                // UTF-8: the CP932 form read ahead
  std::vector<unsigned long> unheld;  // per byte of pending: a character CP932 has not, else 0
};

constexpr size_t kPieceBytes = 127;

// A UTF-8 file is converted a character at a time until a line feed or a whole piece
// is at hand. A character CP932 cannot hold stands as "?", with its code point kept.
void ReadAheadUtf8(ListReader* r) {
  std::string bytes;
  unsigned long codePoint = 0;
  while (r->pending.find('\n') == std::string::npos && r->pending.size() < kPieceBytes) {
    int got = ReadUtf8Character(r->file, &bytes, &codePoint);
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

bool NextPiece(ListReader* r, std::string* piece, std::vector<unsigned long>* unheld) {
  if (!r->utf8) {
    char line[kPieceBytes + 1];
    if (fgets(line, sizeof line, r->file) == nullptr) return false;
    *piece = line;
    unheld->assign(piece->size(), 0);
    return true;
  }
  ReadAheadUtf8(r);
  if (r->pending.empty()) return false;
  size_t lineFeed = r->pending.find('\n');
  size_t n = std::min(lineFeed == std::string::npos ? r->pending.size() : lineFeed + 1, kPieceBytes);
  piece->assign(r->pending, 0, n);
  unheld->assign(r->unheld.begin(), r->unheld.begin() + static_cast<long>(n));
  r->pending.erase(0, n);
  r->unheld.erase(r->unheld.begin(), r->unheld.begin() + static_cast<long>(n));
  piece->resize(strlen(piece->c_str()));  // a NUL ends the line's text, as it does for a read
  return true;
}

// Bytes from to to of a piece as a message shows them: each character CP932 has not
// as <U+NNNN>.
std::string UnheldShown(const std::string& piece, const std::vector<unsigned long>& unheld, size_t from,
                        size_t to) {
  std::string shown;
  for (size_t i = from; i < to; ++i) shown += unheld[i] == 0 ? std::string(1, piece[i]) : CodePointShown(unheld[i]);
  return shown;
}

}  // namespace

void AppendNameSlot(const char* prefix, const char* text) {
  if (state.count >= kTransferListSize) FailRun(kMsgTooManyNames);
  if (strlen(prefix) + strlen(text) >= static_cast<size_t>(kNameSlotSize)) {
    FailRunFormat(kMsgNameTooLong, text);
  }
  char* slot = state.transferList[state.count];
  strcpy(slot, prefix);
  strcat(slot, text);
  state.listingFacts[state.count] = ListingFacts{};
  ++state.count;
}

void LoadListFile() {
  if (state.listFilePath[0] == '\0' || listFileLoaded) return;
  listFileLoaded = true;
  FILE* file = PlatformOpenListFile(state.listFilePath);
  if (file == nullptr) {
    FailFileRead(UserTextShown(state.listFilePath).c_str());
  }
  state.openFile = file;
  state.count = 0;
  ListReader reader;
  reader.file = file;
  reader.utf8 = EncodingConverts() && IsUtf8Text(file);
  std::string piece;
  std::vector<unsigned long> unheld;
  while (NextPiece(&reader, &piece, &unheld)) {
    ListedName listed;
    if (!ReadListedName(piece.c_str(), &listed)) continue;
    // Only the fields that make the name count: the rest of a line is never used.
    auto from = unheld.begin() + static_cast<long>(listed.nameStart);
    auto to = unheld.begin() + static_cast<long>(listed.joined ? listed.extensionEnd : listed.nameEnd);
    if (std::any_of(from, to, [](unsigned long codePoint) { return codePoint != 0; })) {
      std::string shown = UnheldShown(piece, unheld, listed.nameStart, listed.nameEnd);
      if (listed.joined) shown += "." + UnheldShown(piece, unheld, listed.extensionStart, listed.extensionEnd);
      FailRunFormat(kMsgNameNotCp932, shown.c_str());
    }
    AppendNameSlot(listed.drivePrefix, listed.name);
    state.listingFacts[state.count - 1] = listed.facts;
  }
  fclose(file);
  state.openFile = nullptr;
}

void StartTransferList() {
  memset(state.transferList, 0, sizeof state.transferList);
  state.count = 0;
  listFileLoaded = false;
}

void PrepareTransferList() {
  LoadListFile();
  UpperCaseNames(state.transferList, state.count);
  if (state.count == 0) {
    ShowToolUsage();
    ExitFailed();
  }
}

void UpperCaseNames(NameSlot* list, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    for (unsigned char* p = reinterpret_cast<unsigned char*>(list[i]); *p != '\0'; ++p) {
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
  const char* text = state.transferList[slotIndex];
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

bool IsPlainPcName(const char* name) {
  if (name[0] == '\0' || name[0] == '.') return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != '\0'; ++p) {
    if (*p < 0x20 || *p == 0x7F || *p == '/') return false;
  }
  return true;
}

bool PcNamesAreCp932() { return !EncodingConverts(); }
