// The wire trace, for finding out what a real handheld did: with MU_TRACE=<file> in
// the environment, a run appends to that file every byte each way, decoded into
// blocks and control bytes, and the tool's own decisions, one time-stamped line
// each. Without MU_TRACE every call here returns at once, and nothing of it ever
// reaches standard output or standard error.
// Owns: the trace file and a reply decoder for each direction.
// Calls: reply_decoder, protocol_bytes and platform (these alone, so that every
// module, run_end included, can leave a note).
#ifndef WIRE_TRACE_H
#define WIRE_TRACE_H

#include <cstdint>

#include "platform.h"

// Opens the file that MU_TRACE names, for appending, and writes the first line; the
// last is written however the run ends (but for a signal). False when the file
// cannot be opened: failure then names it and says why; the run is not traced.
struct WireTraceFailure {
  const char* path;
  int osError;
};
bool WireTraceStart(const char* toolName, WireTraceFailure* failure);
// The port in use, as LinkOpen opened it.
void WireTracePort(const char* device, long bitsPerSecond, LowLatency latency);

// Bytes as they cross the port: written by the PC, read from the handheld.
void WireTraceSent(const uint8_t* bytes, uint32_t count);
void WireTraceReceived(const uint8_t* bytes, int count);

// A decision of the tool, in English, one line.
void WireTraceNote(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif
