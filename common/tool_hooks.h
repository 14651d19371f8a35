// The two hooks every program defines; they are bound when the program is linked.
// The library calls them and nothing else of a program.
// Owns: nothing.
// Calls: nothing (what the programs' definitions call counts as their callers' calls).
#ifndef TOOL_HOOKS_H
#define TOOL_HOOKS_H

#include <cstdint>

// The program's usage text, on standard error.
void ShowToolUsage();
// One byte of a reply's payload, in order, as the block protocol hands it on.
void ReplySink(uint8_t byte);

#endif
