// The two hooks, as the library's own tests define them: they record what the
// library hands over.
#ifndef TEST_HOOKS_H
#define TEST_HOOKS_H

#include <string>

extern std::string sunkBytes;  // every byte given to ReplySink, in order

// Puts the process-wide state back to its start values.
void ResetToolState();

#endif
