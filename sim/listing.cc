#include "listing.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace zsim {
namespace {

uint8_t U8(char c) { return static_cast<uint8_t>(c); }

bool IsLeadByte(char c) { return (U8(c) >= 0x81 && U8(c) <= 0x9F) || (U8(c) >= 0xE0 && U8(c) <= 0xFC); }

// The length of the character at i: 2 for a double-byte character that is whole.
size_t CharAt(const std::string& s, size_t i) { return IsLeadByte(s[i]) && i + 1 < s.size() ? 2 : 1; }

// "*" and "?" stand for characters, a double-byte one as one, never half of it.
bool Glob(const std::string& p, const std::string& s) {
  size_t pi = 0, si = 0, star = std::string::npos, mark = 0;
  while (si < s.size()) {
    size_t sn = CharAt(s, si);
    size_t pn = pi < p.size() ? CharAt(p, pi) : 0;
    if (pi < p.size() && (p[pi] == '?' || (p[pi] != '*' && p.compare(pi, pn, s, si, sn) == 0))) {
      pi += pn;
      si += sn;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = si;
    } else if (star != std::string::npos) {
      pi = star + 1;
      mark += CharAt(s, mark);
      si = mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

std::string Pad(const std::string& s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// Local time with a two-digit year, which stands for 1980 to 2079; a time outside
// those years has no such form and shows as no date at all.
std::string Date(int64_t mtime) {
  time_t t = static_cast<time_t>(mtime);
  struct tm tm;
  if (localtime_r(&t, &tm) == nullptr || tm.tm_year < 80 || tm.tm_year > 179) return "00-00-00  00:00";
  char buf[32];
  (void)std::snprintf(buf, sizeof buf, "%02d-%02d-%02d  %02d:%02d", tm.tm_year % 100, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min);
  return buf;
}

// The DOS look: a base of 1 to 8 bytes without a dot, a dot, an extension
// of 1 to 3 bytes.
bool SplitDos(const std::string& name, std::string* base, std::string* ext) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  *base = name.substr(0, dot);
  *ext = name.substr(dot + 1);
  return !base->empty() && base->size() <= 8 && base->find('.') == std::string::npos && !ext->empty() &&
         ext->size() <= 3;
}

// The name columns of a line, 12 wide: base, blank, extension where the name has
// the DOS look; a name of at most 8 bytes without a dot has a blank extension
// column; any other name is written whole, as long as it is.
std::string NameColumns(const std::string& upper) {
  std::string base, ext;
  if (SplitDos(upper, &base, &ext)) return Pad(base, 8) + " " + Pad(ext, 3);
  return Pad(upper, 12);
}

std::string DirLine(const std::string& upper, int64_t mtime) {
  return NameColumns(upper) + " " + Pad("<DIR>", 9) + " " + Date(mtime) + "\r\n";
}

std::string FileLine(const std::string& upper, uint64_t size, int64_t mtime) {
  char buf[32];
  (void)std::snprintf(buf, sizeof buf, " %9llu ", static_cast<unsigned long long>(size));
  return NameColumns(upper) + buf + Date(mtime) + "\r\n";
}

// Bytes a name never holds outside a double-byte character: the drive's ":", the
// separators of paths, the wildcards and the marks a DOS name cannot hold.
bool IsReservedByte(char c) { return std::strchr("\"*/:<>?\\|", c) != nullptr && c != '\0'; }

}  // namespace

std::string Upper(std::string s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (IsLeadByte(s[i])) {
      ++i;
    } else if (s[i] >= 'a' && s[i] <= 'z') {
      s[i] = static_cast<char>(s[i] - 'a' + 'A');
    }
  }
  return s;
}

bool IsPlainName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name[0] == '.') return false;
  for (char c : name) {
    if (c == '/' || U8(c) < 0x20 || U8(c) == 0x7F) return false;
  }
  return true;
}

bool IsStoredName(const std::string& name) {
  if (!IsPlainName(name)) return false;
  for (size_t i = 0; i < name.size(); i += CharAt(name, i)) {
    if (CharAt(name, i) == 1 && (name[i] == ' ' || IsReservedByte(name[i]))) return false;
  }
  return true;
}

bool MatchesPattern(const std::string& name, const std::string& pattern) {
  size_t pdot = pattern.rfind('.');
  std::string pbase = pattern.substr(0, pdot);
  std::string pext = pdot == std::string::npos ? "*" : pattern.substr(pdot + 1);
  size_t ndot = name.rfind('.');
  std::string nbase = name.substr(0, ndot);
  std::string next = ndot == std::string::npos ? "" : name.substr(ndot + 1);
  return Glob(Upper(pbase), Upper(nbase)) && Glob(Upper(pext), Upper(next));
}

std::string Listing(std::vector<Entry> entries, int64_t folder_time, const std::string& pattern) {
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return Upper(a.name) < Upper(b.name); });

  // Heading and summary lines begin with a blank, and there is no empty line.
  std::string out = " Volume in drive S1 has no label\r\n Directory of S1:\\\r\n \r\n";
  out += DirLine(".", folder_time);
  out += DirLine("..", folder_time);
  int files = 0;
  uint64_t bytes = 0;
  for (const Entry& e : entries) {
    // An entry put into the folder by hand under a name the handheld cannot hold
    // is left out of the listing, as a hidden one is.
    if (!IsStoredName(e.name) || !MatchesPattern(e.name, pattern)) continue;
    std::string upper = Upper(e.name);
    if (e.folder) {
      out += DirLine(upper, e.mtime);
      continue;
    }
    out += FileLine(upper, e.size, e.mtime);
    ++files;
    bytes += e.size;
  }
  char buf[80];
  (void)std::snprintf(buf, sizeof buf, "%9d file(s) %10llu bytes\r\n", files,
                      static_cast<unsigned long long>(bytes));
  return out + buf;
}

}  // namespace zsim
