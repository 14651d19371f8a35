// Preloaded (LD_PRELOAD) into a tool under test: right after the call that gives
// standard input its canonical settings back, as a run's end does for its keyboard,
// raises the signal whose number RESTORE_SIGNAL holds, once: a signal that arrives
// in the middle of the clean-up.
#include <signal.h>
#include <stdlib.h>
#include <termios.h>

#include "support/preload.h"

extern "C" int tcsetattr(int fd, int action, const struct termios* settings) {
  using Tcsetattr = int (*)(int, int, const struct termios*);
  static Tcsetattr real = NextDefinition<Tcsetattr>("tcsetattr");
  static bool raised = false;
  int result = real(fd, action, settings);
  const char* sig = getenv("RESTORE_SIGNAL");
  if (fd == 0 && sig != nullptr && !raised && (settings->c_lflag & ICANON) != 0) {
    raised = true;
    raise(atoi(sig));
  }
  return result;
}
