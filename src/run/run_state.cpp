#include "run/run_state.h"

#include <cstdlib>
#include <new>

#include "base/stop.h"

namespace surfproj {

void* RunState::operator new(std::size_t size) {
  void* memory = std::calloc(1, size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void* RunState::operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::calloc(1, size);
}

void RunState::operator delete(void* memory) noexcept { std::free(memory); }

RunState* NewRunState() {
  // Default-initialised on the zeroed storage: the members without an
  // initialiser keep its zeros, without a second pass over 100 MB.
  RunState* state = new (std::nothrow) RunState;
  if (state == nullptr) StopWithError(HeapOverflow, LocRunStateMemory);
  return state;
}

}  // namespace surfproj
