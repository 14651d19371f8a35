// The usage text, which every program's ShowToolUsage shows, and where it goes:
// standard error for an option the program does not know or a missing name,
// standard output for --help. Below the argument reader and the transfer list,
// which show it through the hook, so that the hook calls nothing above them.
// Owns: where the usage goes.
// Calls: console, messages and tool_description.
#ifndef USAGE_H
#define USAGE_H

#include "console.h"
#include "tool_description.h"

// Where ShowToolUsage writes: standard error until SendUsageToOutput.
ConsoleStream UsageStream();
// --help: the usage goes to standard output from here on.
void SendUsageToOutput();
// The usage of the program named in tool: its own options (among d, u and n) listed
// after the shared ones. Writes to UsageStream().
void ShowUsage(const ToolDescription& tool, bool namesOptional);

#endif
