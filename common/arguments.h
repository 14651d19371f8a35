// Reading the command line: the arguments in, the options and names out (into the
// state record), or the run ended with the usage or a message about an argument.
// Opens no port or file, sets no signal and writes nothing but the usage, --help,
// --version, those messages and the names it refuses.
// Owns: nothing of its own.
// Calls: transfer_list (the names), refusal (a typed name that cannot be one),
// run_end (the messages and the end), run_state, console, encoding, messages,
// platform_home (what a leading "~" names), usage, tool_description and tool_hooks
// (ShowToolUsage).
#ifndef ARGUMENTS_H
#define ARGUMENTS_H

#include <cstdint>

#include "tool_description.h"

// The port the arguments named: a device path (kept in the state record) or, when
// that is empty, this number.
struct PortChoice {
  long number = 1;
  bool given = false;  // -p named one
};

// Every argument from argv[1] on, in order: options into the state record, names
// into the transfer list. --help and --version end the run here with exit 0.
PortChoice ReadArguments(const ToolDescription& tool, int argc, char** argv);
// The port to open: the one -p named, else MU_PORT's, else port 1. A value that
// names no port ends the run with a message naming it.
int16_t PortToOpen(const PortChoice& choice);

#endif
