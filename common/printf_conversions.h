// The printf conversions of a text, for the checks that a text used as a format
// takes the arguments its callers pass: the build's check of texts.def and the
// run's check of each catalogue row.
// Owns: nothing.
// Calls: the OS (the C library).
#ifndef PRINTF_CONVERSIONS_H
#define PRINTF_CONVERSIONS_H

#include <cstring>
#include <string>

// Each conversion of text in order, as written ("%s%ld"); "%%" is none. Flags,
// widths, "*" and "n$" stay part of a conversion, so "%*d" or "%1$s" is not "%d" or
// "%s"; a "%" that ends the text counts as one.
inline std::string PrintfConversions(const char* text) {
  std::string out;
  for (const char* p = strchr(text, '%'); p != nullptr; p = strchr(p, '%')) {
    if (p[1] == '%') {
      p += 2;
      continue;
    }
    size_t length = 1 + strspn(p + 1, "-+ #0123456789.*$'hlLqjzt");
    if (p[length] != '\0') ++length;  // the conversion's letter
    out.append(p, length);
    p += length;
  }
  return out;
}

#endif
