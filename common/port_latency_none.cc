// A system whose serial drivers take no low-latency request: the port is left as
// the driver has it.
#include "port_latency.h"

LowLatency AskPortLowLatency(int) { return kLatencyNotOffered; }

void PutPortLatencyBack(int) {}
