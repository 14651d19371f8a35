// Looks the table's texts up in the English catalogue once, at the first text shown,
// and keeps what it found: the messages category is set from the environment only for
// that moment, so that nothing else (strerror's reasons) changes with it.
#include "texts.h"

#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "encoding.h"
#include "platform.h"

namespace {

constexpr char kDomain[] = "zaurus-link";

bool started = false;
const char** english = nullptr;  // per row; nullptr where the row shows its own text

// The C and POSIX locales, C.UTF-8 and the like: gettext there would still follow
// LANGUAGE, but these locales promise the program's own texts.
bool IsPlainLocale(const char* name) {
  return strcmp(name, "C") == 0 || strcmp(name, "POSIX") == 0 || strncmp(name, "C.", 2) == 0;
}

// Japanese is the texts' own language and so has no catalogue, which gettext takes
// as a language to pass over: LANGUAGE=ja:en, as Japanese desktops set it, would give
// English. A Japanese entry before any English one keeps the system's own texts.
bool JapaneseBeforeEnglish() {
  const char* list = getenv("LANGUAGE");
  for (const char* p = list != nullptr ? list : ""; *p != '\0'; p += strcspn(p, ":")) {
    if (*p == ':') ++p;
    if (strcspn(p, "_.@:") != 2) continue;
    if (strncmp(p, "ja", 2) == 0) return true;
    if (strncmp(p, "en", 2) == 0) return false;
  }
  return false;
}

// Beside the program (build/bin, or an installed bin/), else the install prefix's.
std::string CatalogueFolder() {
  char folder[4096];
  if (PlatformProgramFolder(folder, sizeof folder)) {
    std::string beside = std::string(folder) + "/../share/locale";
    if (PlatformIsFolder(beside.c_str())) return beside;
  }
  return ZL_LOCALEDIR;
}

void LookUpTexts() {
  started = true;
  EncodingStartFromLocale();  // it sets every category back to C when it is done
  const char* name = setlocale(LC_MESSAGES, "");
  if (name != nullptr && !IsPlainLocale(name) && !JapaneseBeforeEnglish() &&
      bindtextdomain(kDomain, CatalogueFolder().c_str()) != nullptr &&
      bind_textdomain_codeset(kDomain, "UTF-8") != nullptr) {
    english = new const char*[kTextRowCount]();
    for (size_t i = 0; i < kTextRowCount; ++i) {
      const char* found = dgettext(kDomain, kTextRows[i].asItReads);
      if (found != kTextRows[i].asItReads) english[i] = strdup(found);
    }
  }
  (void)setlocale(LC_MESSAGES, "C");  // back as the encoding module left it
}

}  // namespace

const char* TextShown(const char* text) {
  if (!started) LookUpTexts();
  if (english == nullptr) return text;
  for (size_t i = 0; i < kTextRowCount; ++i) {
    if (kTextRows[i].bytes == text) return english[i] != nullptr ? english[i] : text;
  }
  return text;
}
