// Reading listing lines: the list-file rules for the name, then the fields behind it.
#include "listing.h"

#include <cstdio>
#include <cstring>

namespace {

bool IsScanSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// One field of the line pattern "%15s %3s": skip white space, then take at most max
// bytes up to the next white space. Returns where it stopped, or nullptr when the
// line has no field left; start is where the field began. Written out rather than
// left to sscanf so that no locale can make a Shift-JIS byte count as white space.
const char* ScanField(const char* p, char* out, int max, const char** start) {
  while (IsScanSpace(*p)) ++p;
  *start = p;
  int n = 0;
  while (*p != '\0' && !IsScanSpace(*p) && n < max) out[n++] = *p++;
  out[n] = '\0';
  return n > 0 ? p : nullptr;
}

// The next white-space-separated token: where it begins and its length; false at
// the end of the text.
bool NextToken(const char** p, const char** token, size_t* length) {
  while (IsScanSpace(**p)) ++*p;
  if (**p == '\0') return false;
  *token = *p;
  while (**p != '\0' && !IsScanSpace(**p)) ++*p;
  *length = static_cast<size_t>(*p - *token);
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A token of the form given: "9" for a digit, any other byte for itself.
bool TokenHasForm(const char* token, size_t length, const char* form) {
  if (length != strlen(form)) return false;
  for (size_t i = 0; i < length; ++i) {
    if (form[i] == '9' ? !IsDigit(token[i]) : token[i] != form[i]) return false;
  }
  return true;
}

int TwoDigits(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

ListingFacts ReadListingFacts(const char* rest) {
  ListingFacts facts;
  if (!IsScanSpace(*rest)) return facts;  // the last field was cut inside a word
  const char* p = rest;
  const char* token;
  size_t length;
  if (!NextToken(&p, &token, &length) || length > 15) return facts;
  long long size = 0;
  for (size_t i = 0; i < length; ++i) {
    if (!IsDigit(token[i])) return facts;
    size = size * 10 + (token[i] - '0');
  }
  facts.sizeKnown = true;
  facts.size = size;
  const char* date;
  const char* time;
  size_t dateLength, timeLength;
  if (!NextToken(&p, &date, &dateLength) || !TokenHasForm(date, dateLength, "99-99-99") ||
      !NextToken(&p, &time, &timeLength) || !TokenHasForm(time, timeLength, "99:99")) {
    return facts;
  }
  int yy = TwoDigits(date);
  int year = yy >= 80 ? 1900 + yy : 2000 + yy;
  int month = TwoDigits(date + 3), day = TwoDigits(date + 6);
  int hour = TwoDigits(time), minute = TwoDigits(time + 3);
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59) {
    return facts;
  }
  facts.timeKnown = true;
  facts.year = year;
  facts.month = month;
  facts.day = day;
  facts.hour = hour;
  facts.minute = minute;
  return facts;
}

bool ReadListedName(const char* piece, ListedName* out) {
  *out = ListedName{};
  char name[16], extension[4];
  const char *nameStart, *extensionStart;
  const char* rest = ScanField(piece, name, 15, &nameStart);
  if (rest == nullptr) return false;  // nothing but white space
  const char* extensionEnd = ScanField(rest, extension, 3, &extensionStart);
  bool hasExtension = extensionEnd != nullptr;
  if (piece[0] == ' ' || name[0] == '.' || (hasExtension && extension[0] == '<')) return false;
  out->drivePrefix = strchr(name, ':') != nullptr ? "" : "S1:";
  out->joined = hasExtension && strchr(name, '.') == nullptr;
  if (out->joined) {
    (void)snprintf(out->name, sizeof out->name, "%s.%s", name, extension);  // 15 + 1 + 3 bytes fit
  } else {
    (void)snprintf(out->name, sizeof out->name, "%s", name);
  }
  out->nameStart = static_cast<size_t>(nameStart - piece);
  out->nameEnd = static_cast<size_t>(rest - piece);
  out->extensionStart = static_cast<size_t>((hasExtension ? extensionStart : rest) - piece);
  out->extensionEnd = static_cast<size_t>((hasExtension ? extensionEnd : rest) - piece);
  out->facts = ReadListingFacts(out->joined ? extensionEnd : rest);
  return true;
}

bool ListingLocalTime(const ListingFacts& facts, time_t* out) {
  if (!facts.timeKnown) return false;
  struct tm local = {};
  local.tm_year = facts.year - 1900;
  local.tm_mon = facts.month - 1;
  local.tm_mday = facts.day;
  local.tm_hour = facts.hour;
  local.tm_min = facts.minute;
  local.tm_isdst = -1;  // the zone's rule for that day decides
  time_t t = mktime(&local);
  // A minute that the clock skips when summer time begins comes back as another.
  if (t == static_cast<time_t>(-1) || local.tm_hour != facts.hour || local.tm_min != facts.minute)
    return false;
  *out = t;
  return true;
}

bool ListingSameMinute(const ListingFacts& facts, time_t pcTime) {
  struct tm local;
  if (!facts.timeKnown || localtime_r(&pcTime, &local) == nullptr) return false;
  return local.tm_year + 1900 == facts.year && local.tm_mon + 1 == facts.month &&
         local.tm_mday == facts.day && local.tm_hour == facts.hour && local.tm_min == facts.minute;
}
