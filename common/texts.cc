// Decides the run's language from the environment once, at the first text shown, and
// then looks the table's texts up in the catalogue: the messages category is set from
// the environment only for that moment, so that nothing else (strerror's reasons)
// changes with it.
#include "texts.h"

#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "encoding.h"
#include "platform.h"
#include "printf_conversions.h"

namespace {

constexpr char kDomain[] = "zaurus-link";

bool started = false;
const char** english = nullptr;  // per row; nullptr while the run shows the system's own texts

const char* SetVariable(const char* name) {
  const char* value = getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// The language part of a locale name or a LANGUAGE entry: "ja" of ja_JP.UTF-8@x, or
// "ja" alone (strchr finds the terminating NUL too).
bool IsLanguage(const char* entry, const char* language) {
  size_t length = strlen(language);
  return strncmp(entry, language, length) == 0 && strchr("_.@:", entry[length]) != nullptr;
}

// The system's texts are Japanese, so Japanese has no catalogue, and every other
// language comes to English, the one translation built in.
bool WantsEnglish() {
  const char* locale = SetVariable("LC_ALL");
  if (locale == nullptr) locale = SetVariable("LC_MESSAGES");
  if (locale == nullptr) locale = SetVariable("LANG");
  if (locale == nullptr) locale = "C";
  // These promise the program's own texts; gettext too passes LANGUAGE over here.
  if (strcmp(locale, "C") == 0 || strcmp(locale, "POSIX") == 0) return false;
  // The first language of the list that the system has decides; one it has no texts
  // for (de of de:en) is passed over, as gettext passes over a missing catalogue.
  if (const char* list = SetVariable("LANGUAGE"); list != nullptr) {
    for (const char* p = list; *p != '\0'; p += strcspn(p, ":")) {
      if (*p == ':') ++p;
      if (IsLanguage(p, "ja")) return false;
      if (IsLanguage(p, "en")) return true;
    }
    if (strspn(list, ":") != strlen(list)) return true;  // only languages it has no texts for
  }
  if (strncmp(locale, "C.", 2) == 0) return false;  // C.UTF-8 and the like
  return !IsLanguage(locale, "ja");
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

// Each row's English: the catalogue's where gettext finds it and it takes the same
// printf arguments as the text (a row with a %n, or one %s more, would make the
// format read what was never passed), else the table's. A locale that is not
// installed, or a catalogue that cannot be read, gives the table's English alone.
void LookUpEnglish() {
  english = new const char*[kTextRowCount];
  for (size_t i = 0; i < kTextRowCount; ++i) english[i] = kTextRows[i].english;
  const char* name = setlocale(LC_MESSAGES, "");
  // The console takes every text as CP932: gettext converts the catalogue's rows to it.
  if (name != nullptr && bindtextdomain(kDomain, CatalogueFolder().c_str()) != nullptr &&
      bind_textdomain_codeset(kDomain, "CP932") != nullptr) {
    for (size_t i = 0; i < kTextRowCount; ++i) {
      const char* found = dgettext(kDomain, kTextRows[i].asItReads);
      if (found != kTextRows[i].asItReads && *found != '\0' &&
          PrintfConversions(found) == PrintfConversions(kTextRows[i].asItReads)) {
        english[i] = strdup(found);
      }
    }
  }
  (void)setlocale(LC_MESSAGES, "C");  // back as the encoding module left it
}

void Start() {
  started = true;
  EncodingStartFromLocale();  // it sets every category back to C when it is done
  if (WantsEnglish()) LookUpEnglish();
}

}  // namespace

bool TextsInEnglish() {
  if (!started) Start();
  return english != nullptr;
}

const char* TextShown(const char* text) {
  if (!TextsInEnglish()) return text;
  for (size_t i = 0; i < kTextRowCount; ++i) {
    if (kTextRows[i].bytes == text) return english[i] != nullptr ? english[i] : text;
  }
  return text;
}
