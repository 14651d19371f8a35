// The user's encoding and the conversions to and from CP932, with glibc's iconv.
// CP932 rather than SHIFT_JIS: only CP932 gives the handheld's names back byte for
// byte.
#include "encoding.h"

#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

const iconv_t kNoConversion = reinterpret_cast<iconv_t>(-1);

// The three conversions between one codeset and CP932.
struct Conversions {
  iconv_t toCp932 = kNoConversion;    // the codeset to CP932
  iconv_t fromCp932 = kNoConversion;  // CP932 to the codeset
  iconv_t toUcs4 = kNoConversion;     // the codeset to UTF-32LE, to name a character
};

bool started = false;
char codesetName[64] = "ANSI_X3.4-1968";
bool converts = false;
Conversions user;  // the user's encoding
Conversions utf8;  // UTF-8, for list files written in it; opened when first needed

void Close(iconv_t* cd) {
  if (*cd != kNoConversion) iconv_close(*cd);
  *cd = kNoConversion;
}

void CloseAll(Conversions* c) {
  Close(&c->toCp932);
  Close(&c->fromCp932);
  Close(&c->toUcs4);
}

bool OpenAll(Conversions* c, const char* codeset) {
  c->toCp932 = iconv_open("CP932", codeset);
  c->fromCp932 = iconv_open(codeset, "CP932");
  c->toUcs4 = iconv_open("UTF-32LE", codeset);
  return c->toCp932 != kNoConversion && c->fromCp932 != kNoConversion && c->toUcs4 != kNoConversion;
}

// A codeset's name without case, "-", "_" and blanks: "utf-8" and "UTF8" are one.
void PlainCodesetName(const char* codeset, char* name, size_t size) {
  size_t n = 0;
  for (const char* p = codeset; *p != '\0' && n + 1 < size; ++p) {
    if (*p == '-' || *p == '_' || *p == ' ') continue;
    name[n++] = (*p >= 'a' && *p <= 'z') ? static_cast<char>(*p - 0x20) : *p;
  }
  name[n] = '\0';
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
  iconv_t toUcs4 = user.toUcs4;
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

// One character of a codeset in CP932, kept only when it comes back as it was: CP932
// has some characters only approximately (WAVE DASH as FULLWIDTH TILDE, YEN SIGN as
// 0x5C).
bool CharacterToCp932(const Conversions& c, const char* bytes, size_t length, std::string* out) {
  std::string cp932, back;
  if (!ConvertWhole(c.toCp932, bytes, length, &cp932) ||
      !ConvertWhole(c.fromCp932, cp932.data(), cp932.size(), &back) ||
      back.compare(0, std::string::npos, bytes, length) != 0) {
    return false;
  }
  *out += cp932;
  return true;
}

// The characters that JIS and CP932 write with different code points, each with the
// one CP932 has, which it is converted to as nkf and Japanese Windows convert it:
// Japanese input on Linux gives the JIS form.
struct JisForm {
  unsigned long jis, cp932;
};
constexpr JisForm kJisForms[] = {
    {0x301C, 0xFF5E},  // WAVE DASH, FULLWIDTH TILDE
    {0x2016, 0x2225},  // DOUBLE VERTICAL LINE, PARALLEL TO
    {0x2212, 0xFF0D},  // MINUS SIGN, FULLWIDTH HYPHEN-MINUS
    {0x2014, 0x2015},  // EM DASH, HORIZONTAL BAR
    {0x00A2, 0xFFE0},  // CENT SIGN, FULLWIDTH CENT SIGN
    {0x00A3, 0xFFE1},  // POUND SIGN, FULLWIDTH POUND SIGN
    {0x00AC, 0xFFE2},  // NOT SIGN, FULLWIDTH NOT SIGN
};

std::string Utf8Encode(unsigned long codePoint) {
  std::string out;
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
  return out;
}

bool Utf8ToCp932Exactly(const char* bytes, size_t length, std::string* out);

// A JIS form in CP932, as CP932's form of it. False for any other character.
bool JisFormToCp932(unsigned long codePoint, std::string* out) {
  for (const JisForm& form : kJisForms) {
    if (form.jis != codePoint) continue;
    std::string cp932Form = Utf8Encode(form.cp932);
    return Utf8ToCp932Exactly(cp932Form.data(), cp932Form.size(), out);
  }
  return false;
}

void AppendOne(iconv_t cd, const char* bytes, size_t length, std::string* out) {
  std::string converted;
  if (ConvertWhole(cd, bytes, length, &converted)) {
    *out += converted;
  } else {
    *out += '?';
  }
}

}  // namespace

namespace {

bool CodesetIsAscii(const char* codeset) {
  char name[64];
  PlainCodesetName(codeset, name, sizeof name);
  for (const char* ascii : {"", "ASCII", "USASCII", "ANSIX3.41968", "646"}) {
    if (strcmp(name, ascii) == 0) return true;
  }
  return false;
}

}  // namespace

bool CodesetIsCp932OrAscii(const char* codeset) {
  char name[64];
  PlainCodesetName(codeset, name, sizeof name);
  for (const char* cp932 : {"CP932", "SHIFTJIS", "SJIS", "MSKANJI", "WINDOWS31J", "CSSHIFTJIS"}) {
    if (strcmp(name, cp932) == 0) return true;
  }
  return CodesetIsAscii(codeset);
}

bool EncodingIsAscii() {
  EncodingStartFromLocale();
  return CodesetIsAscii(codesetName);
}

void EncodingSelect(const char* codeset) {
  started = true;
  char plain[64];
  PlainCodesetName(codeset, plain, sizeof plain);
  bool eucJp = strcmp(plain, "EUCJP") == 0 || strcmp(plain, "UJIS") == 0;
  (void)snprintf(codesetName, sizeof codesetName, "%s", eucJp ? "EUC-JP-MS" : codeset);
  CloseAll(&user);
  converts = false;
  if (CodesetIsCp932OrAscii(codesetName)) return;
  converts = OpenAll(&user, codesetName);
}

bool LocaleNameCodeset(const char* localeName, char* codeset, size_t size) {
  const char* dot = strchr(localeName, '.');
  if (dot == nullptr) return false;
  size_t length = strcspn(dot + 1, "@");
  if (length == 0 || length >= size) return false;
  memcpy(codeset, dot + 1, length);
  codeset[length] = '\0';
  return true;
}

void EncodingStartFromLocale() {
  if (started) return;
  char codeset[64] = "ANSI_X3.4-1968";
  // LC_CTYPE alone still names the encoding when another category names a locale
  // that is not installed.
  if (setlocale(LC_ALL, "") != nullptr || setlocale(LC_CTYPE, "") != nullptr) {
    (void)snprintf(codeset, sizeof codeset, "%s", nl_langinfo(CODESET));
  } else {
    // The name the C library would have looked up for LC_CTYPE.
    const char* name = "";
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = getenv(variable);
      if (value != nullptr && *value != '\0') {
        name = value;
        break;
      }
    }
    LocaleNameCodeset(name, codeset, sizeof codeset);
  }
  (void)setlocale(LC_ALL, "C");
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

std::string CodePointShown(unsigned long codePoint) {
  char mark[24];
  (void)snprintf(mark, sizeof mark, "<U+%04lX>", codePoint);
  return mark;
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
      (void)snprintf(mark, sizeof mark, "\\x%02X", static_cast<unsigned char>(text[at]));
      *out += mark;
      whole = false;
      ++at;
      continue;
    }
    if (!CharacterToCp932(user, text + at, n, out) && !JisFormToCp932(codePoint, out)) {
      *out += CodePointShown(codePoint);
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
  return ConvertWhole(user.fromCp932, text, strlen(text), out);
}

std::string Cp932NameShown(const char* text) {
  if (!EncodingConverts()) return text;
  std::string shown;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0';) {
    size_t n = IsCp932LeadByte(*p) && IsCp932TrailByte(p[1]) ? 2 : 1;
    std::string converted;
    if (*p < 0x80 || ConvertWhole(user.fromCp932, reinterpret_cast<const char*>(p), n, &converted)) {
      shown.append(reinterpret_cast<const char*>(p), n);
    } else {
      for (size_t i = 0; i < n; ++i) {
        char mark[8];
        (void)snprintf(mark, sizeof mark, "\\x%02X", p[i]);
        shown += mark;
      }
    }
    p += n;
  }
  return shown;
}

int Utf8Decode(const unsigned char* bytes, size_t length, unsigned long* codePoint) {
  if (length == 0) return 0;
  unsigned char c = bytes[0];
  if (c < 0x80) {
    *codePoint = c;
    return 1;
  }
  // The bytes a lead byte needs, and the range its first continuation byte must lie
  // in: this keeps out overlong forms, surrogates and code points past U+10FFFF.
  int need;
  unsigned char low = 0x80, high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  unsigned long value = c & (0x7F >> need);
  for (int i = 1; i < need; ++i) {
    if (static_cast<size_t>(i) >= length) return 0;
    unsigned char b = bytes[i];
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return -1;
    value = value << 6 | (b & 0x3F);
  }
  *codePoint = value;
  return need;
}

namespace {

bool Utf8ToCp932Exactly(const char* bytes, size_t length, std::string* out) {
  static bool opened = false;
  if (!opened) {
    opened = true;
    OpenAll(&utf8, "UTF-8");
  }
  return CharacterToCp932(utf8, bytes, length, out);
}

}  // namespace

bool Utf8CharacterToCp932(const char* bytes, size_t length, std::string* out) {
  if (Utf8ToCp932Exactly(bytes, length, out)) return true;
  unsigned long codePoint = 0;
  return Utf8Decode(reinterpret_cast<const unsigned char*>(bytes), length, &codePoint) ==
             static_cast<int>(length) &&
         JisFormToCp932(codePoint, out);
}

namespace {

// A code CP932 has for a character beside its usual code, and that usual code.
struct TwinCode {
  uint16_t code, usual;
};
std::vector<TwinCode> twinCodes;  // by code; filled when first needed
bool twinCodesRead = false;

// The rows that hold second codes (the NEC row 87, the NEC-selected IBM rows ED and
// EE, the IBM rows FA to FC) and row 81, whose symbols are the usual codes of some
// of them. Each code is taken to its character and back, as iconv's CP932 table
// has them, so the pairs come from the table itself.
void ReadTwinCodes() {
  if (twinCodesRead) return;
  twinCodesRead = true;
  iconv_t toUcs4 = iconv_open("UTF-32LE", "CP932");
  iconv_t fromUcs4 = iconv_open("CP932", "UTF-32LE");
  if (toUcs4 != kNoConversion && fromUcs4 != kNoConversion) {
    for (unsigned lead : {0x87u, 0xEDu, 0xEEu, 0xFAu, 0xFBu, 0xFCu}) {
      for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
        if (trail == 0x7F) continue;
        const char code[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        std::string ucs4, usual;
        if (!ConvertWhole(toUcs4, code, 2, &ucs4) ||
            !ConvertWhole(fromUcs4, ucs4.data(), ucs4.size(), &usual) || usual.size() != 2 ||
            usual.compare(0, 2, code, 2) == 0) {
          continue;
        }
        twinCodes.push_back({static_cast<uint16_t>(lead << 8 | trail),
                             static_cast<uint16_t>(static_cast<unsigned char>(usual[0]) << 8 |
                                                   static_cast<unsigned char>(usual[1]))});
      }
    }
  }
  if (toUcs4 != kNoConversion) iconv_close(toUcs4);
  if (fromUcs4 != kNoConversion) iconv_close(fromUcs4);
}

// Calls take(code, length) for each character of a CP932 name: a double-byte code,
// or a single byte with 0 as its code.
template <typename Take>
void EachCp932Character(const char* name, Take take) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != '\0';) {
    if (IsCp932LeadByte(p[0]) && IsCp932TrailByte(p[1])) {
      take(static_cast<uint16_t>(p[0] << 8 | p[1]), p);
      p += 2;
    } else {
      take(static_cast<uint16_t>(0), p);
      ++p;
    }
  }
}

// Whether a name's first byte can begin a code that has a twin: rows 81, 87, ED, EE
// and FA to FC. Names without them never need the table.
bool MayHoldTwinCode(const char* name) {
  bool may = false;
  EachCp932Character(name, [&may](uint16_t code, const unsigned char*) {
    unsigned lead = code >> 8;
    if (lead == 0x81 || lead == 0x87 || lead == 0xED || lead == 0xEE || (lead >= 0xFA && lead <= 0xFC))
      may = true;
  });
  return may;
}

}  // namespace

bool Cp932HasTwinCodes(const char* name) {
  if (!MayHoldTwinCode(name)) return false;
  ReadTwinCodes();
  bool has = false;
  EachCp932Character(name, [&has](uint16_t code, const unsigned char*) {
    if (code == 0) return;
    for (const TwinCode& twin : twinCodes) {
      if (twin.code == code || twin.usual == code) has = true;
    }
  });
  return has;
}

std::string Cp932UsualCodes(const char* name) {
  if (!MayHoldTwinCode(name)) return name;
  ReadTwinCodes();
  std::string usual;
  EachCp932Character(name, [&usual](uint16_t code, const unsigned char* p) {
    if (code == 0) {
      usual += static_cast<char>(*p);
      return;
    }
    for (const TwinCode& twin : twinCodes) {
      if (twin.code == code) code = twin.usual;
    }
    usual += static_cast<char>(code >> 8);
    usual += static_cast<char>(code & 0xFF);
  });
  return usual;
}

std::string BytesInHex(const char* name) {
  std::string hex;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != '\0'; ++p) {
    char byte[4];
    (void)snprintf(byte, sizeof byte, "%02X", *p);
    if (!hex.empty()) hex += ' ';
    hex += byte;
  }
  return hex;
}

bool EncodingIsUtf8() {
  char name[64];
  PlainCodesetName(EncodingCodeset(), name, sizeof name);
  return EncodingConverts() && strcmp(name, "UTF8") == 0;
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
      if (IsCp932TrailByte(c)) {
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
