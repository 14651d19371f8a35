// Names the handheld would not take. A refusal is no error that ends the run: the
// name is named on standard error, the run goes on with the next name, and the run
// ends with exit code 1 after the last (after LinkEnd with -e), since not every name
// was done. Any flow that finds a name it cannot do (an answer whose last code is
// not "DOK", a pattern that matches nothing) calls NoteRefusal; Quit gives exit
// code 1 once any name was refused.
// Owns: nothing of its own; its count is in the state record (run_state).
// Calls: console, texts, wire_trace, run_end and run_state.
#ifndef REFUSAL_H
#define REFUSAL_H

#include <cstdint>

// Ends the line a name's console line left open, writes the message (a printf
// format) on standard error, with names from outside shown safely, and records that
// the run must end with exit code 1.
void NoteRefusal(const char* format, ...) __attribute__((format(printf, 1, 2)));
// How many names this run has refused so far.
int32_t RefusedNames();

// A reply code as it can stand in a message: its 3 bytes, each one outside
// printable ASCII shown as "?".
struct ShownCode {
  char text[4];
};
ShownCode ShowReplyCode(const char* code);

#endif
