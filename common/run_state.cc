// The run's state record.
#include "run_state.h"

ToolState state;
