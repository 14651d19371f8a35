// Reading listing lines: by the listing's columns where a line has them, else the
// list-file rules for the name, then the fields behind it.
#include "listing.h"

#include <cstdio>
#include <cstring>
#include <string>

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

// The white-space-separated columns at the head of a line.
struct Column {
  const char* at = nullptr;
  size_t length = 0;
};
// Enough for a folder line whose name holds a few blanks.
constexpr int kHeadColumns = 8;

int HeadColumns(const char* line, Column* columns) {
  const char* p = line;
  int n = 0;
  while (n < kHeadColumns && NextToken(&p, &columns[n].at, &columns[n].length)) ++n;
  return n;
}

bool IsFolderColumn(const Column& c) { return TokenHasForm(c.at, c.length, "<DIR>"); }

bool IsSizeColumn(const Column& c) {
  if (IsFolderColumn(c)) return true;
  if (c.length == 0 || c.length > 15) return false;
  for (size_t i = 0; i < c.length; ++i) {
    if (!IsDigit(c.at[i])) return false;
  }
  return true;
}

// Column i and the two after it are the size (or "<DIR>"), the date and the time.
bool FiguresFrom(const Column* columns, int n, int i) {
  return n >= i + 3 && IsSizeColumn(columns[i]) &&
         TokenHasForm(columns[i + 1].at, columns[i + 1].length, "99-99-99") &&
         TokenHasForm(columns[i + 2].at, columns[i + 2].length, "99:99");
}

// How many columns make the name: 1 (a blank extension column, or a name written
// whole) or 2 (name and extension); 0 when the line lacks the listing's layout.
int NameColumns(const Column* columns, int n) {
  if (FiguresFrom(columns, n, 1)) return 1;
  if (FiguresFrom(columns, n, 2)) return 2;
  return 0;
}

// A folder line: "<DIR>", a date and a time behind whatever names the folder.
bool IsFolderLine(const Column* columns, int n) {
  for (int i = 1; i < n; ++i) {
    if (IsFolderColumn(columns[i]) && FiguresFrom(columns, n, i)) return true;
  }
  return false;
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
  out->name = name;
  if (out->joined) out->name += std::string(".") + extension;
  out->nameStart = static_cast<size_t>(nameStart - piece);
  out->nameEnd = static_cast<size_t>(rest - piece);
  out->extensionStart = static_cast<size_t>((hasExtension ? extensionStart : rest) - piece);
  out->extensionEnd = static_cast<size_t>((hasExtension ? extensionEnd : rest) - piece);
  out->facts = ReadListingFacts(out->joined ? extensionEnd : rest);
  return true;
}

bool HasListingLayout(const char* line) {
  Column columns[kHeadColumns];
  int n = HeadColumns(line, columns);
  return NameColumns(columns, n) != 0 || IsFolderLine(columns, n);
}

bool ReadListingLine(const char* line, ListedName* out) {
  Column columns[kHeadColumns];
  int n = HeadColumns(line, columns);
  int nameColumns = NameColumns(columns, n);
  bool folder = IsFolderLine(columns, n);
  if (nameColumns == 0 && !folder) return ReadListedName(line, out);
  *out = ListedName{};
  if (folder || line[0] == ' ' || columns[0].at[0] == '.') return false;
  const Column& name = columns[0];
  const Column& last = columns[nameColumns - 1];
  out->name.assign(name.at, name.length);
  out->drivePrefix = out->name.find(':') != std::string::npos ? "" : "S1:";
  out->joined = nameColumns == 2;
  if (out->joined) out->name += "." + std::string(last.at, last.length);
  out->nameStart = static_cast<size_t>(name.at - line);
  out->nameEnd = out->nameStart + name.length;
  out->extensionStart = static_cast<size_t>(last.at - line) + (out->joined ? 0 : last.length);
  out->extensionEnd = static_cast<size_t>(last.at - line) + last.length;
  out->facts = ReadListingFacts(last.at + last.length);
  return true;
}

namespace {

// One minute on in the calendar, with no regard to any zone.
void NextMinute(ListingFacts* f) {
  if (++f->minute < 60) return;
  f->minute = 0;
  if (++f->hour < 24) return;
  f->hour = 0;
  if (++f->day <= DaysInMonth(f->year, f->month)) return;
  f->day = 1;
  if (++f->month <= 12) return;
  f->month = 1;
  ++f->year;
}

bool SameMinute(const struct tm& local, const ListingFacts& f) {
  return local.tm_year + 1900 == f.year && local.tm_mon + 1 == f.month && local.tm_mday == f.day &&
         local.tm_hour == f.hour && local.tm_min == f.minute;
}

}  // namespace

bool ListingLocalTime(const ListingFacts& facts, time_t* out) {
  if (!facts.timeKnown) return false;
  // A minute that the clock skips when summer time begins comes back from mktime
  // as another; the gap lasts an hour where it is not a whole day, so a minute at a
  // time, a day and an hour at most, finds its end.
  ListingFacts f = facts;
  for (int tries = 0; tries <= 25 * 60; ++tries, NextMinute(&f)) {
    struct tm local = {};
    local.tm_year = f.year - 1900;
    local.tm_mon = f.month - 1;
    local.tm_mday = f.day;
    local.tm_hour = f.hour;
    local.tm_min = f.minute;
    local.tm_isdst = -1;  // the zone's rule for that day decides
    time_t t = mktime(&local);
    if (t == static_cast<time_t>(-1)) return false;  // beyond what time_t holds
    if (SameMinute(local, f)) {
      *out = t;
      return true;
    }
  }
  return false;
}

bool ListingSameMinute(const ListingFacts& facts, time_t pcTime) {
  time_t listed = 0;
  struct tm local, pc;
  if (!ListingLocalTime(facts, &listed) || localtime_r(&listed, &local) == nullptr ||
      localtime_r(&pcTime, &pc) == nullptr) {
    return false;
  }
  // By the fields, so that either of the two minutes a clock set back shows twice is
  // the listed one.
  return pc.tm_year == local.tm_year && pc.tm_mon == local.tm_mon && pc.tm_mday == local.tm_mday &&
         pc.tm_hour == local.tm_hour && pc.tm_min == local.tm_min;
}
