// Reading the command line: the arguments in, the options and names out (into the
// state record), or the run ended with the usage or a message about an argument.
// Opens no port or file, sets no signal and writes nothing but the usage, --help,
// --version and those messages.
// Owns: what sets each program's command line apart and where the usage goes.
// Calls: transfer_list (the names), run_end (the messages and the end), run_state,
// console, encoding, messages, platform_home (what a leading "~" names) and
// tool_hooks (ShowToolUsage).
#ifndef ARGUMENTS_H
#define ARGUMENTS_H

#include <cstdint>

#include "console.h"

// What sets a program's command line apart, fixed for each program.
struct ToolDescription {
  bool readsListFile;  // -f names a list file of names (MuPut, MuGet, MuErase)
  bool waitAllowed;    // -w is an option (MuQuit)
  bool namesIgnored;   // names on the command line are passed over (MuQuit)
  // The letters among d (-d<Folder>), u (-u) and n (-n) that the program takes; to
  // any other program they are letters it does not know.
  const char* ownOptions = "";
  const char* name = "";         // as --version shows it
  bool namesArePcPaths = false;  // a name may hold a PC folder, kept beside it (MuPut)
  bool foldersMade = false;      // a -d folder that is missing is made (MuGet)
};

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

// Where ShowToolUsage writes: standard error for an option the program does not know
// or a missing name, standard output for --help.
ConsoleStream UsageStream();

#endif
