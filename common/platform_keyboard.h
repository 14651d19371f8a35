// The keyboard and job control.
//
// The keyboard is standard input, and it is the run's only while it is a terminal in
// whose foreground process group this process is, and standard output is that
// terminal, a file or /dev/null. Then the keyboard is taken (keys without echo and
// without Enter) the first time a wait or the key prompt needs it, and a lone ESC
// read during a wait breaks the run off. A pipe or a file as standard input, a
// terminal that belongs to another job, or one whose output goes to a pipe or a
// socket (`| less`, whose keys they are) or to another terminal is never read during
// a wait and never changed.
//
// Job control follows the terminal: Ctrl-Z gives it its own settings back before the
// process stops, and a continue in the foreground takes the keyboard again, one in
// the background leaves it alone. Settings are only ever changed from the
// foreground (from the background the change would stop the process with SIGTTOU).
// Each saved setting is complete before the flag that says it is there is set, so a
// signal in between never puts back half-written settings. Once the run's clean-up
// has begun (EndKeyboard), nothing takes the keyboard again.
//
// Owns: the keyboard's saved settings, whether they are in force, and whether a
// question's answer is being typed.
// Calls: wait_result and the OS.
#ifndef PLATFORM_KEYBOARD_H
#define PLATFORM_KEYBOARD_H

#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <cstdio>

#include "wait_result.h"

// Takes the keyboard, if it is one: keys without echo and without Enter. Every wait
// does it first; the key prompt does it before it shows, so that a key pressed at
// once is taken the same way.
void PlatformStartKeyboard();
// The key prompt: one key, no echo, no Enter. kWaitEscape for ESC; kWaitReady for
// any other key, and at end of input.
WaitResult PlatformReadKey();

// After PlatformStartKeyboard: true when the keyboard is a terminal left as it is, so
// that a key reaches the prompt only with Enter.
bool PlatformKeyNeedsEnter();

// True when the stream (standard input, output or error) is a terminal.
bool PlatformIsTerminal(FILE* stream);
// The terminal's width in columns; 0 where the stream is none or does not say.
int PlatformTerminalColumns(FILE* stream);

// A question's answer, a line typed at the keyboard. PlatformStartAnswer gives the
// terminal its own settings back (echo, line editing), before the question is
// shown, so that what is typed after it shows as typed; PlatformReadAnswer reads
// up to the line feed (at most size - 1 bytes of the line are kept, NUL-ended)
// and then takes the keyboard again where it was taken. False at end of input
// (Ctrl-D) or when reading fails: no answer. A job stopped meanwhile leaves the
// terminal as it is until the answer has been read.
void PlatformStartAnswer();
bool PlatformReadAnswer(char* answer, size_t size);

// ---- For the platform layer's other files ----

// True while a wait is to read the keyboard: it is taken and has not ended.
bool KeyboardWatched();
// Takes what was typed. True when it was a lone ESC (a terminal sends a function key
// as a sequence that begins with ESC).
bool TakeKeys();
// The run's clean-up: the terminal gets its settings back, and nothing takes it
// again. Async-signal-safe.
void EndKeyboard();
// Ctrl-Z (SIGTSTP) and any continue (SIGCONT), for the clean-up to install.
void OnJobStop(int sig);
void OnJobContinue(int sig);
// Puts terminal settings back, again where a signal interrupts the call.
// Async-signal-safe.
void SetTerminalSettings(int fd, const struct termios* settings);

// Blocks the job-control signals, whose handlers change the keyboard's state, for as
// long as one object lives.
class JobSignalsBlocked {
 public:
  JobSignalsBlocked();
  ~JobSignalsBlocked();
  JobSignalsBlocked(const JobSignalsBlocked&) = delete;
  JobSignalsBlocked& operator=(const JobSignalsBlocked&) = delete;
  // The mask from before, for a wait to put in force while it sleeps.
  const sigset_t* Before() const { return &before_; }

 private:
  sigset_t before_;
  bool blocked_;
};

#endif
