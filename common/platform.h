// The thin layer between linkcommon and the operating system, one header and one
// file per job: the serial port and its termios (platform_port.h, with its lock in
// port_lock.h, the driver's queue counts in port_queues.h and its low-latency
// request in port_latency.h); the
// keyboard and job control (platform_keyboard.h); the waits (platform_wait.h);
// signals and the clean-up at the end of a run (platform_signals.h); PC files and
// the copy that takes a file's place (platform_files.h); folders (platform_folder.h).
// Nothing else in the system calls the OS for these. Every call returns what
// happened; the caller decides what the run does.
//
// The *_posix.cc files hold only POSIX calls. What only some systems have is in
// files of its own, named for what they need or for their system, and CMake chooses
// one of each kind: the port's lock (port_lock_flock.cc, port_lock_fcntl.cc), the
// queue counts (port_queues_ioctl.cc, port_queues_poll.cc), the poll that changes
// the signal mask (signal_poll_ppoll.cc, signal_poll_sigprocmask.cc), the
// low-latency request (port_latency_linux.cc, port_latency_none.cc), the system's
// own ending signals (ending_signals_linux.cc, ending_signals_none.cc), the
// program's folder (program_folder_linux.cc, program_folder_none.cc) and the PC
// files' own calls (platform_files_linux.cc, platform_files_fallback.cc).
//
// Owns: nothing of its own.
// Calls: platform_files, platform_folder, platform_keyboard, platform_port,
// platform_signals, platform_wait, port_queues.
#ifndef PLATFORM_H
#define PLATFORM_H

#include "platform_files.h"
#include "platform_folder.h"
#include "platform_keyboard.h"
#include "platform_port.h"
#include "platform_signals.h"
#include "platform_wait.h"
#include "port_queues.h"

#endif
