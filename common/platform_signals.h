// Signals and the clean-up at the end of a run.
//
// However a run ends (exit, or any signal that ends a process but SIGKILL: see
// ending_signals.h), the terminal and the port are put back and a file still named
// for discarding is removed. The handlers do only what is async-signal-safe: they
// read flags and saved settings that were complete before their flag was set, write
// with write(2), and end with _exit or with the signal itself. SIGINT, SIGTERM,
// SIGHUP and SIGQUIT end the run with the message and exit code 1; every other
// ending signal ends it with the message and then the signal itself; a fault
// (SIGSEGV and its kind) with the signal alone. A signal that the run inherited as
// ignored (nohup, `trap ''`, a shell's background job) stays ignored, as in every
// other program. Ctrl-Z and continue are the keyboard's (platform_keyboard.h); they
// are installed here with the others.
//
// Owns: the message and line end a signal writes, and the file to discard.
// Calls: ending_signals, platform_keyboard, platform_port and the OS.
#ifndef PLATFORM_SIGNALS_H
#define PLATFORM_SIGNALS_H

// The first thing a run does. Descriptors 0 to 2 that are closed are opened on
// /dev/null, so that the port can never take one of them; SIGPIPE and SIGXFSZ are
// ignored, so that a write to a closed pipe or past a file-size limit fails as a
// write instead of ending the run.
enum RunStart { kRunStarted, kRunNoDevNull, kRunNoSignals };
RunStart PlatformStartRun();

// Signals and exit: from here on, the terminal and the port are put back however the
// run ends, and a file named with PlatformDiscardOnExit is removed if the run ends
// while it is still named. The ending signals, the faults, Ctrl-Z and continue are
// taken as above. False when the system refused a handler (errno says why).
bool PlatformInstallCleanup();
void PlatformDiscardOnExit(const char* path);  // nullptr: nothing to discard
// A signal ended the run; the handler prints this before exit code 1.
void PlatformSetSignalMessage(const char* message);
// True while a signal that ends the run is to write a line feed to standard output
// after the message, so that the cursor does not stay inside a line there.
void PlatformSetSignalLineEnd(bool owed);

#endif
