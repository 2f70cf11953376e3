#include "run/run_state.h"

#include <new>

#include "base/stop.h"

RunState* NewRunState() {
  RunState* state = new (std::nothrow) RunState();
  if (state == nullptr) StopWithError(HeapOverflow, LocRunStateMemory);
  return state;
}
