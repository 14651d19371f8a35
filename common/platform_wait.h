// The waits: every wait of the system (for the port's input, for room to write, a
// pause) is one bounded sleep in the kernel that ends at the first of four things:
// the port is ready, the time given has passed, the user pressed ESC, or the line is
// gone. A wait takes the keyboard first (platform_keyboard.h) and watches it
// throughout, so that ESC breaks any wait off at once; the job-control signals are
// held except while it sleeps, so that Ctrl-Z, fg and bg can never change whether
// the keyboard is watched between the poll and the read that follows it. Time is
// the monotonic clock in 64-bit microseconds everywhere, so that the longest
// time-out a run can be given is long on a 32-bit system too, never none.
//
// Owns: nothing.
// Calls: platform_keyboard, port_queues (a hung-up line may still hold bytes),
// signal_poll, wait_result and the OS.
#ifndef PLATFORM_WAIT_H
#define PLATFORM_WAIT_H

#include <cstdint>

#include "wait_result.h"

// Blocks until the port has input, ESC is pressed, the line goes, or timeoutUs passes.
// ESC is looked for only while standard input and standard output are one terminal
// and this process is in its foreground process group.
WaitResult PlatformWaitInput(int handle, int64_t timeoutUs);
// Blocks until the port can take a byte; same outcomes.
WaitResult PlatformWaitWritable(int handle, int64_t timeoutUs);
// Pauses for timeoutUs while watching the keyboard: kWaitTimeout or kWaitEscape.
WaitResult PlatformPause(int64_t timeoutUs);

int64_t PlatformNowUs();  // monotonic clock, in microseconds: 64 bits everywhere

#endif
