#include "run/run_state.h"

RunState* NewRunState() { return new RunState(); }
