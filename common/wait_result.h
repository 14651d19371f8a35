// What ended a wait of the platform layer: the port's waits, the pauses and the key
// prompt all answer with one of these.
// Owns: nothing.
// Calls: nothing.
#ifndef WAIT_RESULT_H
#define WAIT_RESULT_H

enum WaitResult {
  kWaitReady,    // the port has input (or can take output)
  kWaitTimeout,  // the time given passed
  kWaitEscape,   // the user pressed ESC
  kWaitHangup,   // the line is gone
};

#endif
