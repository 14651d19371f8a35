// The run's language for the system's texts. In a locale whose messages are English
// (as gettext reads LC_ALL, LC_MESSAGES, LANG and LANGUAGE) and where the English
// catalogue is found, a text of the table (messages.h) is shown in English; in the C
// and POSIX locales, C.UTF-8, a Japanese locale (or LANGUAGE naming Japanese before
// English), or without the catalogue, it is the system's own CP932 text, byte for
// byte. The catalogue is looked for beside the program (its folder's
// ../share/locale, so build/bin and an installed bin/ alike),
// else under the install prefix. Calls the encoding module (which settles the locale
// first) and the platform layer (the program's folder); nothing above.
#ifndef TEXTS_H
#define TEXTS_H

#include <cstddef>

// One row of the table: the CP932 bytes, and the text as it reads (UTF-8), which is
// the catalogue's key.
struct TextRow {
  const char* bytes;
  const char* asItReads;
};
extern const TextRow kTextRows[];
extern const size_t kTextRowCount;

// The text to show for text: its English where the run shows English and text is a
// row of the table (known by its address, never by its content), else text itself.
const char* TextShown(const char* text);

#endif
