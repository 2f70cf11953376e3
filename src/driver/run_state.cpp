#include "driver/run_state.h"

RunState* NewRunState() { return new RunState(); }
