// The user's encoding and the conversions to and from CP932, with glibc's iconv.
// CP932 rather than SHIFT_JIS: only CP932 gives the handheld's names back byte for
// byte.
#include "encoding.h"

#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

namespace {

const iconv_t kNoConversion = reinterpret_cast<iconv_t>(-1);

bool started = false;
char codesetName[64] = "ANSI_X3.4-1968";
bool converts = false;
iconv_t toCp932 = kNoConversion;    // user's encoding to CP932
iconv_t fromCp932 = kNoConversion;  // CP932 to the user's encoding
iconv_t toUcs4 = kNoConversion;     // user's encoding to UTF-32LE, to name a character

void Close(iconv_t* cd) {
  if (*cd != kNoConversion) iconv_close(*cd);
  *cd = kNoConversion;
}

// Converts length bytes as a whole, appending to out. False when any of them does
// not convert.
bool ConvertWhole(iconv_t cd, const char* bytes, size_t length, std::string* out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes);
  size_t inLeft = length;
  char buffer[256];
  for (bool ended = false; !ended;) {
    char* o = buffer;
    size_t oLeft = sizeof buffer;
    size_t r;
    if (inLeft != 0) {
      r = iconv(cd, &in, &inLeft, &o, &oLeft);
    } else {
      r = iconv(cd, nullptr, nullptr, &o, &oLeft);  // the closing shift sequence, if any
      ended = r != static_cast<size_t>(-1);
    }
    if (r == static_cast<size_t>(-1) && errno != E2BIG) return false;
    out->append(buffer, static_cast<size_t>(o - buffer));
  }
  return true;
}

// The number of bytes of the first character of text (in the user's encoding) and
// its code point; 0 when text does not start with a valid character.
size_t FirstCharacter(const char* text, size_t length, unsigned long* codePoint) {
  iconv(toUcs4, nullptr, nullptr, nullptr, nullptr);
  unsigned char ucs[4];
  char* in = const_cast<char*>(text);
  size_t inLeft = length;
  char* o = reinterpret_cast<char*>(ucs);
  size_t oLeft = sizeof ucs;
  iconv(toUcs4, &in, &inLeft, &o, &oLeft);  // stops after one character: E2BIG
  if (oLeft != 0) return 0;
  *codePoint = ucs[0] | ucs[1] << 8 | static_cast<unsigned long>(ucs[2]) << 16 |
               static_cast<unsigned long>(ucs[3]) << 24;
  return static_cast<size_t>(in - text);
}

bool IsTrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

void AppendOne(iconv_t cd, const char* bytes, size_t length, std::string* out) {
  std::string converted;
  if (ConvertWhole(cd, bytes, length, &converted)) {
    *out += converted;
  } else {
    *out += '?';
  }
}

}  // namespace

bool CodesetIsCp932OrAscii(const char* codeset) {
  char name[64];
  size_t n = 0;
  for (const char* p = codeset; *p != '\0' && n + 1 < sizeof name; ++p) {
    if (*p == '-' || *p == '_' || *p == ' ') continue;
    name[n++] = (*p >= 'a' && *p <= 'z') ? static_cast<char>(*p - 0x20) : *p;
  }
  name[n] = '\0';
  static const char* const kSame[] = {"",          "CP932",     "SHIFTJIS", "SJIS",       "MSKANJI",
                                      "WINDOWS31J", "CSSHIFTJIS", "ASCII",   "USASCII",    "ANSIX3.41968",
                                      "646"};
  for (const char* same : kSame) {
    if (strcmp(name, same) == 0) return true;
  }
  return false;
}

void EncodingSelect(const char* codeset) {
  started = true;
  snprintf(codesetName, sizeof codesetName, "%s", codeset);
  Close(&toCp932);
  Close(&fromCp932);
  Close(&toUcs4);
  converts = false;
  if (CodesetIsCp932OrAscii(codesetName)) return;
  toCp932 = iconv_open("CP932", codesetName);
  fromCp932 = iconv_open(codesetName, "CP932");
  toUcs4 = iconv_open("UTF-32LE", codesetName);
  converts = toCp932 != kNoConversion && fromCp932 != kNoConversion && toUcs4 != kNoConversion;
}

void EncodingStartFromLocale() {
  if (started) return;
  char codeset[64] = "ANSI_X3.4-1968";
  // LC_CTYPE alone still names the encoding when another category names a locale
  // that is not installed.
  if (setlocale(LC_ALL, "") != nullptr || setlocale(LC_CTYPE, "") != nullptr) {
    snprintf(codeset, sizeof codeset, "%s", nl_langinfo(CODESET));
  }
  setlocale(LC_ALL, "C");
  EncodingSelect(codeset);
}

bool EncodingConverts() {
  EncodingStartFromLocale();
  return converts;
}

const char* EncodingCodeset() {
  EncodingStartFromLocale();
  return codesetName;
}

bool UserTextToCp932(const char* text, std::string* out) {
  out->clear();
  if (!EncodingConverts()) {
    *out = text;
    return true;
  }
  bool whole = true;
  size_t length = strlen(text);
  for (size_t at = 0; at < length;) {
    unsigned long codePoint = 0;
    size_t n = FirstCharacter(text + at, length - at, &codePoint);
    if (n == 0) {
      char mark[8];
      snprintf(mark, sizeof mark, "\\x%02X", static_cast<unsigned char>(text[at]));
      *out += mark;
      whole = false;
      ++at;
      continue;
    }
    // Held exactly only when it comes back as it was: CP932 has some characters
    // only approximately (WAVE DASH as FULLWIDTH TILDE, YEN SIGN as 0x5C).
    std::string cp932, back;
    if (ConvertWhole(toCp932, text + at, n, &cp932) && ConvertWhole(fromCp932, cp932.data(), cp932.size(), &back) &&
        back.compare(0, std::string::npos, text + at, n) == 0) {
      *out += cp932;
    } else {
      char mark[16];
      snprintf(mark, sizeof mark, "<U+%04lX>", codePoint);
      *out += mark;
      whole = false;
    }
    at += n;
  }
  return whole;
}

std::string UserTextShown(const char* text) {
  std::string shown;
  UserTextToCp932(text, &shown);
  return shown;
}

bool Cp932ToUserText(const char* text, std::string* out) {
  out->clear();
  if (!EncodingConverts()) {
    *out = text;
    return true;
  }
  return ConvertWhole(fromCp932, text, strlen(text), out);
}

bool Cp932DecoderOpen(Cp932Decoder* decoder, const char* codeset) {
  decoder->lead = 0;
  decoder->cd = iconv_open(codeset, "CP932");
  return decoder->cd != kNoConversion;
}

void Cp932DecoderFeed(Cp932Decoder* decoder, const char* bytes, size_t length, std::string* out) {
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (decoder->lead != 0) {
      char pair[2] = {static_cast<char>(decoder->lead), static_cast<char>(c)};
      decoder->lead = 0;
      if (IsTrailByte(c)) {
        AppendOne(decoder->cd, pair, 2, out);
        continue;
      }
      *out += '?';  // a lead byte without its second byte; c stands on its own
    }
    if (c < 0x80) {
      *out += static_cast<char>(c);  // ASCII, escape sequences included
    } else if (IsCp932LeadByte(c)) {
      decoder->lead = c;
    } else {
      AppendOne(decoder->cd, bytes + i, 1, out);
    }
  }
}

void Cp932DecoderFinish(Cp932Decoder* decoder, std::string* out) {
  if (decoder->lead != 0) *out += '?';
  decoder->lead = 0;
}
