// The usage text, which every program's ShowToolUsage shows, and where it goes:
// standard error for an option the program does not know or a missing name,
// standard output for --help. Below the argument reader and the transfer list,
// which show it through the hook, so that the hook calls nothing above them.
// Owns: where the usage goes.
// Calls: console and messages.
#ifndef USAGE_H
#define USAGE_H

#include "console.h"

// Where ShowToolUsage writes: standard error until SendUsageToOutput.
ConsoleStream UsageStream();
// --help: the usage goes to standard output from here on.
void SendUsageToOutput();
// ownOptions: the program's letters among d, u and n, listed after the shared options.
// Writes to UsageStream().
void ShowUsage(const char* toolName, bool namesOptional, const char* ownOptions = "");

#endif
