// The counter and the run's closing line. A terminal gets the count redrawn in
// place, with the rate and the time left; anything else gets the final count only,
// so that a log holds one line per name.
#include "progress.h"

#include <cstdio>

#include "console.h"
#include "messages.h"
#include "platform.h"
#include "refusal.h"

namespace {

constexpr int64_t kRedrawUs = 250000;  // a few times a second at most
constexpr int kRateWidth = 11;         // "999,999 B/s"
constexpr int kLeftWidth = 12;         // "ETA 99:59:59"

struct Transfer {
  bool active = false;
  int room = -1;       // the columns the counter may take; -1: as many as it needs
  bool rate = true;    // the rate is shown: it fits
  bool left = true;    // the time left is shown: it fits
  bool drawn = false;  // a count was drawn since the transfer began
  long long size = -1;
  int64_t startUs = 0;
  int64_t drawnUs = 0;
};
Transfer transfer;

struct Tally {
  int done = 0;
  int upToDate = 0;
  int newerOnPc = 0;
  long long bytes = 0;
  int64_t startUs = 0;
  bool started = false;
};
Tally tally;

std::string Padded(const std::string& text, int width, bool right) {
  if (static_cast<int>(text.size()) >= width) return text;
  std::string blanks(static_cast<size_t>(width) - text.size(), ' ');
  return right ? blanks + text : text + blanks;
}

std::string Clock(long long seconds) {
  char text[32];
  if (seconds >= 3600) {
    (void)snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  } else {
    (void)snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
  }
  return text;
}

// The count, and beside it the rate and the time left as far as they fit the line:
// a column that does not fit once is left out for the rest of the transfer, so that
// each draw covers the one before.
void Draw(long long count, int64_t now) {
  int64_t elapsedUs = now - transfer.startUs;
  std::string text = CountColumns(count, transfer.size);
  std::string rate = RateColumns(count, -1, elapsedUs);
  std::string left = transfer.size >= 0 ? RateColumns(count, transfer.size, elapsedUs).substr(rate.size())
                                        : "";
  int room = transfer.room;
  if (room >= 0 && static_cast<int>(text.size() + rate.size() + left.size()) > room) transfer.left = false;
  if (room >= 0 && static_cast<int>(text.size() + rate.size()) > room) transfer.rate = false;
  if (transfer.rate) text += rate;
  if (transfer.rate && transfer.left) text += left;
  ConsolePrintf(kConsoleOut, "%s\x1b[%dD", text.c_str(), static_cast<int>(text.size()));
  ConsoleFlush(kConsoleOut);
  transfer.drawn = true;
  transfer.drawnUs = now;
}

}  // namespace

std::string GroupedDigits(long long value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return value < 0 ? "-" + grouped : grouped;
}

std::string Seconds(int64_t us) {
  long long tenths = (us + 50000) / 100000;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::string CountColumns(long long count, long long size) {
  char text[48];
  if (size >= 0) {
    (void)snprintf(text, sizeof text, "%8lld/%-8lld", count, size);
  } else {
    (void)snprintf(text, sizeof text, "%8lld", count);
  }
  return text;
}

std::string RateColumns(long long count, long long size, int64_t elapsedUs) {
  std::string rate;
  std::string left;
  if (elapsedUs >= kRedrawUs) {
    long long perSecond = static_cast<long long>(static_cast<double>(count) * 1e6 /
                                                 static_cast<double>(elapsedUs));
    rate = GroupedDigits(perSecond) + " B/s";
    if (size > count && perSecond > 0) left = "ETA " + Clock((size - count + perSecond - 1) / perSecond);
  }
  std::string columns = "  " + Padded(rate, kRateWidth, true);
  if (size >= 0) columns += "  " + Padded(left, kLeftWidth, false);
  return columns;
}

void ProgressStart(long long size) {
  transfer = Transfer();
  transfer.active = true;
  transfer.size = size;
  if (ConsoleIsTerminal(kConsoleOut)) {
    transfer.startUs = PlatformNowUs();
    transfer.room = ConsoleNameLineRoom();
  }
}

void ProgressShow(long long count) {
  if (!transfer.active || !ConsoleIsTerminal(kConsoleOut)) return;
  int64_t now = PlatformNowUs();
  if (transfer.drawn && now - transfer.drawnUs < kRedrawUs) return;
  Draw(count, now);
}

void ProgressEnd(long long count) {
  if (!transfer.active) return;
  transfer.active = false;
  if (ConsoleIsTerminal(kConsoleOut)) {
    Draw(count, PlatformNowUs());
    return;
  }
  std::string text = CountColumns(count, transfer.size);
  text.erase(text.find_last_not_of(' ') + 1);
  ConsoleWrite(kConsoleOut, text.data(), text.size());
  ConsoleFlush(kConsoleOut);
}

void TallyDone(long long bytes) {
  ++tally.done;
  tally.bytes += bytes;
}

void TallyUpToDate() { ++tally.upToDate; }

void TallyNewerOnPc() { ++tally.newerOnPc; }

void ProgressStartRun() {
  tally.startUs = PlatformNowUs();
  tally.started = true;
}

void ShowRunSummary(RunKind kind) {
  int refused = RefusedNames();
  if (tally.done + tally.upToDate + tally.newerOnPc + refused <= 1) return;
  ConsoleFinishNameLine();
  const char* one = kind == kRunSent      ? kTxtSummarySentOne
                    : kind == kRunFetched ? kTxtSummaryFetchedOne
                                          : kTxtSummaryErasedOne;
  const char* many = kind == kRunSent      ? kTxtSummarySent
                     : kind == kRunFetched ? kTxtSummaryFetched
                                           : kTxtSummaryErased;
  if (tally.done == 1) {
    ConsoleText(kConsoleOut, one);
  } else {
    ConsolePrintf(kConsoleOut, many, tally.done);
  }
  if (tally.upToDate > 0) ConsolePrintf(kConsoleOut, kTxtSummaryUpToDate, tally.upToDate);
  if (tally.newerOnPc > 0) ConsolePrintf(kConsoleOut, kTxtSummaryNewerOnPc, tally.newerOnPc);
  if (refused > 0) ConsolePrintf(kConsoleOut, kTxtSummaryRefused, static_cast<int>(refused));
  std::string time = Seconds(tally.started ? PlatformNowUs() - tally.startUs : 0);
  if (kind == kRunErased) {
    ConsolePrintf(kConsoleOut, kTxtSummaryTime, time.c_str());
  } else {
    ConsolePrintf(kConsoleOut, kTxtSummaryBytes, GroupedDigits(tally.bytes).c_str(), time.c_str());
  }
  ConsoleFlush(kConsoleOut);
}
