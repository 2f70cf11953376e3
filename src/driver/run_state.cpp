/*
 * Makes the run's record on the heap; the empty parentheses zero its plain fields, raster
 * included.
 */
#include "driver/run_state.h"

#include <new>

#include "driver/stop.h"

namespace {

constexpr uint32_t LocRunStateMemory = 0x00011001u;

}  // namespace

RunState* NewRunState() {
  RunState* state = new (std::nothrow) RunState();
  if (state == nullptr) StopWithError(HeapOverflow, LocRunStateMemory);
  return state;
}
