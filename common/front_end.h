// The front end every program shares: the banner, the usage text, the command line
// (which also opens the port and waits for the user) and the end of a run that went
// well. The top of the library: calls the serial port, the transfer list, the wire
// trace, run_end, the console, the encoding and the platform layer.
#ifndef FRONT_END_H
#define FRONT_END_H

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
};

void ShowBanner(const char* toolName, const char* version, const char* year);
// ownOptions: the program's letters among d, u and n, listed after the shared options.
// Writes to UsageStream().
void ShowUsage(const char* toolName, bool namesOptional, const char* ownOptions = "");
// Where ShowToolUsage writes: standard error for an option the program does not know
// or a missing name, standard output for --help.
ConsoleStream UsageStream();
void ParseOptions(const ToolDescription& tool, int argc, char** argv);
int32_t CurrentSpeedCode();
[[noreturn]] void Quit(int exitCode);

#endif
