// The user's encoding, taken from the locale, and the conversions between it and
// CP932, the encoding of the system's texts and of the handheld's names. When the
// user's encoding is CP932 (Shift-JIS) itself or plain ASCII, nothing is converted.
// Owns: the locale's encoding and its converters; the table of the characters CP932
// writes with two codes.
// Calls: the OS (the locale and iconv).
#ifndef ENCODING_H
#define ENCODING_H

#include <iconv.h>

#include <cstddef>
#include <string>

// Reads the codeset of the locale the environment asks for (LC_ALL, LC_CTYPE, LANG),
// then puts the process back into the "C" locale, so that nothing else (number
// formats, character classes, system messages) changes with it. A locale that is
// named but not installed still names its codeset (ja_JP.UTF-8). Runs once; every
// function below calls it first.
void EncodingStartFromLocale();
// Makes codeset the user's encoding, as the locale would have.
void EncodingSelect(const char* codeset);
// The codeset part of a locale name: "UTF-8" for ja_JP.UTF-8@euro. False when the
// name has none (C, POSIX, ja_JP).
bool LocaleNameCodeset(const char* localeName, char* codeset, size_t size);

// True when names and console text are converted: the user's encoding is neither
// CP932 nor ASCII, and the conversions between it and CP932 are available.
bool EncodingConverts();
// The codeset the conversions use: the locale's, but EUC-JP-MS for an EUC-JP locale,
// whose plain table maps six common characters (～ ∥ － ￠ ￡ ￢) differently from CP932.
const char* EncodingCodeset();
bool CodesetIsCp932OrAscii(const char* codeset);
// True when the user's encoding is plain ASCII (the C and POSIX locales): names are
// then written as the handheld's CP932 bytes.
bool EncodingIsAscii();
// True when the user's encoding is UTF-8, and names are converted.
bool EncodingIsUtf8();

// 0x81 to 0x9F and 0xE0 to 0xFC begin a double-byte CP932 character.
inline bool IsCp932LeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
// 0x40 to 0xFC but DEL end one.
inline bool IsCp932TrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// Text in the user's encoding as CP932 (a JIS form as CP932's form of it, as
// Utf8CharacterToCp932 takes it). Each byte that is not valid there becomes
// "\xNN" and each character that CP932 cannot hold exactly becomes "<U+NNNN>", so
// out can always be shown; the result is true when nothing had to be replaced.
bool UserTextToCp932(const char* text, std::string* out);
// A character that CP932 cannot hold, as messages show it: "<U+00E9>".
std::string CodePointShown(unsigned long codePoint);
// User text (a path, say) as it is shown inside a CP932 message.
std::string UserTextShown(const char* text);
// CP932 text in the user's encoding. False when a byte or a character does not
// convert.
bool Cp932ToUserText(const char* text, std::string* out);
// A CP932 name as a message shows it: each byte of a character that has no form in
// the user's encoding becomes "\xNN".
std::string Cp932NameShown(const char* text);

// CP932 writes some characters with two or three codes: the NEC row and JIS X 0208
// both hold ≒ (87 90 and 81 E0), ∵ and √; the NEC-selected IBM rows and the IBM
// rows both hold 髙 (EE E0 and FB FC), ¬ and the IBM kanji. A name converted from
// another encoding gets CP932's usual code (the one iconv gives for the character),
// so it cannot tell which of them a handheld's file has.
// True when a CP932 name holds such a character, in either of its codes.
bool Cp932HasTwinCodes(const char* name);
// The name with each such character in its usual code: two names that differ only
// in which code of a character they hold give the same text.
std::string Cp932UsualCodes(const char* name);
// Each byte of a name in hex, as a message shows names that print alike:
// "53 31 3A FB FC".
std::string BytesInHex(const char* name);

// One UTF-8 character at the start of bytes: its length, with its code point; 0 when
// length bytes are a valid beginning that needs more; -1 when they are no UTF-8.
int Utf8Decode(const unsigned char* bytes, size_t length, unsigned long* codePoint);
// One UTF-8 character in CP932, held exactly (it comes back as it was), or for a
// character that JIS and CP932 write differently (WAVE DASH, EM DASH, ...), as
// CP932's form of it. False when CP932 has no such character. UserTextToCp932 takes
// these forms likewise.
bool Utf8CharacterToCp932(const char* bytes, size_t length, std::string* out);

// CP932 bytes to a codeset as a stream: a double-byte character whose second byte
// comes in a later call still converts. ASCII passes unchanged; a byte or character
// that does not convert is shown as "?".
struct Cp932Decoder {
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  unsigned char lead = 0;  // a lead byte waiting for its second byte; 0: none
};
bool Cp932DecoderOpen(Cp932Decoder* decoder, const char* codeset);
void Cp932DecoderFeed(Cp932Decoder* decoder, const char* bytes, size_t length, std::string* out);
// The end of the stream: a lead byte still waiting is shown as "?".
void Cp932DecoderFinish(Cp932Decoder* decoder, std::string* out);

#endif
