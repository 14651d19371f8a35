// A system that does not say where the running program lies: the texts look for
// their catalogue under the install prefix alone.
#include "platform_folder.h"

bool PlatformProgramFolder(char*, size_t) { return false; }
