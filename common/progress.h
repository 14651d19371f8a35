// The count beside a name's line while its file goes over the line, and the line
// that closes a run of more than one name. MuPut and MuGet show their counts here;
// MuPut, MuGet and MuErase tell it how each name ended.
//
// On a terminal the count is redrawn in place (the cursor moved back over the
// columns it took), with the rate and, while the size is known, the time left, a
// few times a second at most: the first count and the last are always drawn. The
// rate and the time left are left out where the line has no room for them. A
// pipe or a file gets no cursor code: the final count once, when the transfer
// ends, and the run's standard output ends with a line feed (Quit).
//
// Owns: the current transfer's count, size and clock, and the run's tallies.
// Calls: console, messages (the closing line's texts), refusal (its count) and
// platform (the clock).
#ifndef PROGRESS_H
#define PROGRESS_H

#include <cstdint>
#include <string>

// The counter's columns, pure: the count (and "/size" where size >= 0) as the
// tools have always shown it, then on a terminal the rate and the time left.
// elapsedUs is the time since the transfer began; the rate is shown once a quarter
// of a second has passed, the time left while the size is known and not reached.
std::string CountColumns(long long count, long long size);
std::string RateColumns(long long count, long long size, int64_t elapsedUs);
// 12345 as "12,345"; a time in tenths of a second as "7.2".
std::string GroupedDigits(long long value);
std::string Seconds(int64_t us);

// A transfer begins, after the name's line: its size, or -1 where none is known.
void ProgressStart(long long size);
// The count so far; outside a transfer nothing.
void ProgressShow(long long count);
// The transfer's last count: drawn on a terminal, written once elsewhere. The
// transfer is over.
void ProgressEnd(long long count);

// How a name of the run ended, for the closing line; refusals are counted by
// refusal.
void TallyDone(long long bytes);
void TallyUpToDate();
void TallyNewerOnPc();
// The clock of the run's closing line starts here (once the link is up).
void ProgressStartRun();
// After the last name (and LinkEnd): a run that handled more than one name ends
// its standard output with one line of what became of them, the bytes and the time.
enum RunKind { kRunSent, kRunFetched, kRunErased };
void ShowRunSummary(RunKind kind);

#endif
