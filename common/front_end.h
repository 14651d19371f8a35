// The front end every program shares: the start of a run, the banner, the command
// line (the arguments read, then the link started: the port opened and the user
// waited for) and the end of a run that went well. The top of the library.
// Owns: nothing of its own.
// Calls: arguments, serial_port, transfer_list, progress (the run's clock),
// wire_trace, run_end, run_state, console, messages, encoding and platform.
#ifndef FRONT_END_H
#define FRONT_END_H

#include <cstdint>

#include "arguments.h"
#include "console.h"

// A run's first step, before anything is written: a standard descriptor that is
// closed is opened on /dev/null, and a write to a pipe without reader or past the
// file size limit fails instead of ending the process.
void StartRun();
void ShowBanner(const char* toolName, const char* version, const char* year);
// ReadArguments, then StartLink with the port PortToOpen gives; a run whose typed
// names were all refused ends with exit code 1 before the port opens.
void ParseOptions(const ToolDescription& tool, int argc, char** argv);
// In this order: the signals that end a run caught, the wire trace started (program
// is argv[0]), where names are converted the list file read, the port opened, the
// speed announced and, unless -y, a key awaited.
void StartLink(const ToolDescription& tool, const char* program, int16_t portNumber);
int32_t CurrentSpeedCode();
// A question for the user at the keyboard, as rm -I asks one: only where standard
// input is a terminal (CanAsk). StartQuestion comes before the question is shown,
// so that the answer is echoed as it is typed; AnsweredYes reads the answer's line
// and is true for y or yes, in either case, blanks around it aside. No answer (end
// of input) is no yes.
bool CanAsk();
void StartQuestion();
bool AnsweredYes();
[[noreturn]] void Quit(int exitCode);

#endif
