// The transfer list: names from a list file, upper-casing, and the PC-side name.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "encoding.h"
#include "linkcommon.h"
#include "messages.h"

namespace {

bool IsScanSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// One field of the line pattern "%15s %3s": skip white space, then take at most max
// bytes up to the next white space. Returns where it stopped, or nullptr when the
// line has no field left. Written out rather than left to sscanf so that no locale
// can make a Shift-JIS byte count as white space.
const char* ScanField(const char* p, char* out, int max) {
  while (IsScanSpace(*p)) ++p;
  int n = 0;
  while (*p != '\0' && !IsScanSpace(*p) && n < max) out[n++] = *p++;
  out[n] = '\0';
  return n > 0 ? p : nullptr;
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
  ++state.count;
}

void LoadListFile() {
  if (state.listFilePath[0] == '\0') return;
  FILE* file = fopen(state.listFilePath, "r");
  if (file == nullptr) {
    ReportFileError(2, UserTextShown(state.listFilePath).c_str());
    exit(1);
  }
  state.openFile = file;
  state.count = 0;
  char line[128];
  while (fgets(line, sizeof line, file) != nullptr) {
    char name[16], extension[4];
    const char* rest = ScanField(line, name, 15);
    if (rest == nullptr) continue;  // nothing but white space
    bool hasExtension = ScanField(rest, extension, 3) != nullptr;
    if (line[0] == ' ' || name[0] == '.' || (hasExtension && extension[0] == '<')) continue;
    const char* prefix = strchr(name, ':') != nullptr ? "" : "S1:";
    if (!hasExtension || strchr(name, '.') != nullptr) {
      AppendNameSlot(prefix, name);
    } else {
      char joined[20];
      snprintf(joined, sizeof joined, "%s.%s", name, extension);
      AppendNameSlot(prefix, joined);
    }
  }
  fclose(file);
  state.openFile = nullptr;
}

void PrepareTransferList() {
  LoadListFile();
  UpperCaseNames(state.transferList, state.count);
  if (state.count == 0) {
    ShowToolUsage();
    exit(1);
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
  if (!Cp932ToUserText(NameWithoutDrive(slotIndex), &name) || name.size() >= outSize) return false;
  memcpy(out, name.c_str(), name.size() + 1);
  return true;
}

bool PcNamesAreCp932() { return !EncodingConverts(); }
