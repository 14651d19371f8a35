// MuGet -u's record of its fetches.
#include "fetch_record.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "console.h"
#include "messages.h"
#include "pc_copy.h"
#include "texts.h"
#include "transfer_list.h"

const char kFetchRecordName[] = ".muget-fetched";

namespace {

struct FetchRecordEntry {
  long long listedSize = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  long long pcSize = 0;
  long long pcTime = 0;
};

const char kHeading[] = "MuGet fetched 1";
constexpr size_t kRecordLimit = 1 << 20;

std::map<std::string, FetchRecordEntry> entries;
std::string readText;  // the record as it was read; nothing is written when it stays so
bool foreign = false;  // a file of the record's name that is no record of this form: left alone

// Digits from at to the first byte that is none, at least one and at most 18; the
// value, and at moved past them.
bool ReadNumber(const std::string& line, size_t* at, long long* value) {
  size_t start = *at;
  long long n = 0;
  while (*at < line.size() && line[*at] >= '0' && line[*at] <= '9' && *at - start < 18)
    n = n * 10 + (line[(*at)++] - '0');
  *value = n;
  return *at > start && (*at == line.size() || line[*at] < '0' || line[*at] > '9');
}

bool ReadField(const std::string& line, size_t* at, long long* value, char end, int minimum,
               long long maximum) {
  if (!ReadNumber(line, at, value) || *value < minimum || *value > maximum) return false;
  if (*at >= line.size() || line[*at] != end) return false;
  ++*at;
  return true;
}

std::string LineOf(const std::string& name, const FetchRecordEntry& e) {
  char fields[160];
  (void)snprintf(fields, sizeof fields, "%lld %04d-%02d-%02d %02d:%02d %lld %lld ", e.listedSize, e.year,
                 e.month, e.day, e.hour, e.minute, e.pcSize, e.pcTime);
  return fields + name + "\n";
}

std::string TextOf(const std::map<std::string, FetchRecordEntry>& all) {
  std::string text = std::string(kHeading) + "\n";
  for (const auto& [name, entry] : all) text += LineOf(name, entry);
  return text;
}

bool SameListing(const FetchRecordEntry& e, const ListingFacts& facts) {
  return facts.sizeKnown && facts.timeKnown && e.listedSize == facts.size && e.year == facts.year &&
         e.month == facts.month && e.day == facts.day && e.hour == facts.hour && e.minute == facts.minute;
}

bool PcFileAsLeft(const std::string& target, const FetchRecordEntry& e) {
  long long size = 0;
  time_t mtime = 0;
  return PcFileSizeAndTime(target.c_str(), &size, &mtime) && size == e.pcSize &&
         static_cast<long long>(mtime) == e.pcTime;
}

// One line of the record: its fields and the name behind them; false for a line of
// any other form, or a name that is no plain PC name.
bool ReadFetchRecordLine(const std::string& line, std::string* name, FetchRecordEntry* entry) {
  size_t at = 0;
  long long v[8];
  if (!ReadField(line, &at, &v[0], ' ', 0, 999999999999999LL) ||
      !ReadField(line, &at, &v[1], '-', 1980, 2079) || !ReadField(line, &at, &v[2], '-', 1, 12) ||
      !ReadField(line, &at, &v[3], ' ', 1, 31) || !ReadField(line, &at, &v[4], ':', 0, 23) ||
      !ReadField(line, &at, &v[5], ' ', 0, 59) ||
      !ReadField(line, &at, &v[6], ' ', 0, 999999999999999999LL) ||
      !ReadField(line, &at, &v[7], ' ', 0, 999999999999999999LL)) {
    return false;
  }
  *name = line.substr(at);
  if (name->size() >= static_cast<size_t>(kPcNameSize) || !IsPlainPcName(name->c_str())) return false;
  *entry = {v[0],
            static_cast<int>(v[1]),
            static_cast<int>(v[2]),
            static_cast<int>(v[3]),
            static_cast<int>(v[4]),
            static_cast<int>(v[5]),
            v[6],
            v[7]};
  return true;
}

}  // namespace

void LoadFetchRecord() {
  entries.clear();
  readText.clear();
  std::string text;
  long long size = 0;
  time_t mtime = 0;
  if (!ReadOwnPcFile(kFetchRecordName, kRecordLimit, &text)) {
    foreign = PcFileSizeAndTime(kFetchRecordName, &size, &mtime);
    return;
  }
  readText = text;
  foreign = text.compare(0, sizeof kHeading, std::string(kHeading) + "\n") != 0 && !text.empty();
  size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // a last line cut short is none
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (first) {
      first = false;
      if (line != kHeading) break;
      continue;
    }
    std::string name;
    FetchRecordEntry entry;
    if (ReadFetchRecordLine(line, &name, &entry)) entries[name] = entry;
  }
}

RecordSays FetchRecordSays(const char* target, const ListingFacts& facts) {
  auto it = entries.find(target);
  if (it == entries.end() || !PcFileAsLeft(target, it->second)) return kRecordSaysNothing;
  return SameListing(it->second, facts) ? kRecordSaysUpToDate : kRecordSaysRefetch;
}

void NoteFetched(const char* target, const ListingFacts& facts) {
  long long size = 0;
  time_t mtime = 0;
  if (!facts.sizeKnown || !facts.timeKnown || PcFileAsListed(facts, target) ||
      !PcFileSizeAndTime(target, &size, &mtime)) {
    entries.erase(target);
    return;
  }
  entries[target] = {facts.size, facts.year,   facts.month, facts.day,
                     facts.hour, facts.minute, size,        static_cast<long long>(mtime)};
}

void SaveFetchRecord() {
  for (auto it = entries.begin(); it != entries.end();) {
    it = PcFileAsLeft(it->first, it->second) ? std::next(it) : entries.erase(it);
  }
  std::string text = TextOf(entries);
  // No record where none is needed; one that is as it was is left alone.
  if (text == readText || (readText.empty() && entries.empty())) return;
  if (!foreign && WriteOwnPcFile(kFetchRecordName, text)) return;
  ConsoleFinishNameLine();
  ConsoleFlush(kConsoleOut);
  ConsolePrintf(kConsoleErr, TextShown(kMsgFetchRecordUnwritten), kFetchRecordName);
  ConsoleFlush(kConsoleErr);
}
