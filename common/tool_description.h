// What sets each program's command line apart: the argument reader reads by it, and
// the usage shows it.
// Owns: nothing.
// Calls: nothing.
#ifndef TOOL_DESCRIPTION_H
#define TOOL_DESCRIPTION_H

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
  bool namesArePcFiles = false;  // each name is written as a PC file of its own (MuGet)
};

#endif
