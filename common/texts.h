// The run's language for the system's texts. Where the user's language is Japanese
// (the first of LANGUAGE's list that is Japanese or English, else the locale that
// LC_ALL, LC_MESSAGES or LANG names), in the C and POSIX locales, and in C.UTF-8 and
// the like without LANGUAGE, a text of the table (messages.h) is the system's own
// CP932 text, byte for byte. Every other setting shows English, whether its locale is
// installed or not: a row of the English catalogue where gettext finds one whose
// printf conversions are the text's own, else the English built in from the table.
// The catalogue is looked for beside the program (its folder's ../share/locale, so
// build/bin and an installed bin/ alike), else under the install prefix.
// Owns: the run's language.
// Calls: encoding (which settles the locale first), printf_conversions and platform
// (the program's folder).
#ifndef TEXTS_H
#define TEXTS_H

#include <cstddef>

// One row of the table: the CP932 bytes, the text as it reads (UTF-8), which is the
// catalogue's key, and its English.
struct TextRow {
  const char* bytes;
  const char* asItReads;
  const char* english;
};
extern const TextRow kTextRows[];
extern const size_t kTextRowCount;

// The text to show for text: its English where the run shows English and text is a
// row of the table (known by its address, never by its content), else text itself.
const char* TextShown(const char* text);
// True when the run shows English (decided once, from the environment).
bool TextsInEnglish();

#endif
