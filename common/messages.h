// The system's texts: the banner's tool names, the speed line, the key prompt, the
// usage, the per-name lines and every message that ends a run. The rows are in
// texts.def (the system's own Japanese as it reads, and the English); this header
// declares each one as the CP932 bytes the build made of it. Where a text reaches the
// console (console.h, FailRun) it is shown in the run's language (texts.h).
// A new text is a new row in texts.def, nowhere else.
// Owns: the texts table.
// Calls: nothing.
#ifndef MESSAGES_H
#define MESSAGES_H

#define TEXT(name, system, english) extern const char name[];
#include "texts.def"
#undef TEXT

#endif
