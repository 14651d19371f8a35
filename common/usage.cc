/*
 * Writes the usage text piece by piece to one console stream. That stream is a file-wide setting:
 * it starts at standard error, and once switched to standard output nothing here switches it back,
 * so the switch has to come before the text is shown. The stream also selects the wording, since
 * the list file and port paragraphs differ for --help.
 */
#include "usage.h"

#include <cstring>

#include "messages.h"

namespace {

ConsoleStream usageStream = kConsoleErr;

}  // namespace

ConsoleStream UsageStream() { return usageStream; }

void SendUsageToOutput() { usageStream = kConsoleOut; }

void ShowUsage(const ToolDescription& tool, bool namesOptional) {
  const char* ownOptions = tool.ownOptions;
  ConsoleStream out = UsageStream();
  ConsoleText(out, "\n");
  ConsoleText(out, "\n>");
  ConsoleText(out, tool.name);
  ConsoleText(out, " [-e] [-s[<Speed>]] [-f<ExtFile>] [-p<Port>] [-y] ");
  // Each letter found adds both a bracket to the synopsis and a paragraph below: "dn" gives
  // [-d<Folder>] and [-n] but no [-u]. ownOptions must not be null, as strchr reads it.
  bool folder = strchr(ownOptions, 'd') != nullptr;
  bool updateOnly = strchr(ownOptions, 'u') != nullptr;
  bool dryRun = strchr(ownOptions, 'n') != nullptr;
  if (folder) ConsoleText(out, "[-d<Folder>] ");
  if (updateOnly) ConsoleText(out, "[-u] ");
  if (dryRun) ConsoleText(out, "[-n] ");
  ConsoleText(out, "\n        ");
  if (namesOptional) ConsoleText(out, "[");
  ConsoleText(out, "[<Drive>:]<File> ...");
  if (namesOptional) ConsoleText(out, "]");
  ConsoleText(out, "\n");
  ConsoleText(out, kTxtUsageOptions);
  // --help: MuList's -f is where the listing is saved, not a list of names.
  ConsoleText(out, out == kConsoleOut && !tool.readsListFile ? kTxtHelpListingSaved : kTxtUsageListFile);
  ConsoleText(out, out == kConsoleOut ? kTxtHelpPort : kTxtUsagePort);  // --help: every form a port takes
  ConsoleText(out, kTxtUsageKeyOption);
  if (folder) ConsoleText(out, kTxtUsageFolder);
  if (folder && tool.foldersMade) ConsoleText(out, kTxtUsageFolderMade);
  if (updateOnly) ConsoleText(out, kTxtUsageUpdateOnly);
  if (dryRun) ConsoleText(out, kTxtUsageDryRun);
  if (*ownOptions != '\0') ConsoleText(out, "\n");
  ConsoleText(out, kTxtUsageOperands);
  ConsoleText(out, namesOptional ? kTxtUsageFileOptional : kTxtUsageFileRequired);
  ConsoleText(out, "\n");
}
