// linkcommon: what all five programs share, for the programs to include whole. Each
// module has its own header, which says what it owns and what it calls; from the top
// down: the front end, the wildcard expansion and the PC copies; the serial port,
// the block protocol, the transfer list; the refusals; run_end; the wire trace, the
// console, the texts, the listing and pattern readers, the encoding and the platform
// layer; the state record (run_state) under all.
// No module calls one above it. Each program defines the two hooks of tool_hooks.h.
// Owns: nothing.
// Calls: front_end, block_protocol, serial_port, transfer_list, refusal, run_end,
// run_state, console, protocol_bytes, usage and tool_hooks.
#ifndef LINKCOMMON_H
#define LINKCOMMON_H

#include "block_protocol.h"
#include "console.h"
#include "front_end.h"
#include "protocol_bytes.h"
#include "refusal.h"
#include "run_end.h"
#include "run_state.h"
#include "serial_port.h"
#include "tool_hooks.h"
#include "transfer_list.h"
#include "usage.h"

#endif
