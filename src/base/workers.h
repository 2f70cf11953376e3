// A small pool of worker threads, owned by the run: it takes jobs of numbered
// tasks and runs them one job after another, every task of a job done before
// any task of the next begins. The thread that posts the jobs works on them
// too while it waits for them, so a pool of N threads has N - 1 workers.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace surfproj {

// A condition that threads wait for under a mutex, spinning for a short
// while before they sleep: waking a sleeping thread takes far longer than a
// short job (some 200 us for fourteen of them), and the jobs of a stage
// often follow one another within that time. Whoever changes what the
// waiters wait for calls Notify, with the mutex held.
struct SpinningWait {
  std::condition_variable Wake;
  std::atomic<uint64_t> Changes{0};
};

// How long a waiter spins before it sleeps.
constexpr std::chrono::microseconds SpinTime{250};

inline void Notify(SpinningWait& wait) {
  wait.Changes.fetch_add(1, std::memory_order_release);
  wait.Wake.notify_all();
}

// For a change that one waiter can take up: the spinning ones all see it,
// of the sleeping ones one wakes.
inline void NotifyOne(SpinningWait& wait) {
  wait.Changes.fetch_add(1, std::memory_order_release);
  wait.Wake.notify_one();
}

// Returns, with the lock held, once `ready` holds (checked with the lock).
template <typename Ready>
void WaitUntil(SpinningWait& wait, std::unique_lock<std::mutex>& held, Ready ready);

// Returns, with the lock held, after the next Notify or NotifyOne (or
// later): for a waiter that looks at everything again once anything changes.
inline void WaitForChange(SpinningWait& wait, std::unique_lock<std::mutex>& held) {
  const uint64_t seen = wait.Changes.load(std::memory_order_relaxed);
  WaitUntil(wait, held, [&wait, seen] { return wait.Changes.load(std::memory_order_relaxed) != seen; });
}

template <typename Ready>
void WaitUntil(SpinningWait& wait, std::unique_lock<std::mutex>& held, Ready ready) {
  if (ready()) return;
  const uint64_t seen = wait.Changes.load(std::memory_order_acquire);
  held.unlock();
  const auto until = std::chrono::steady_clock::now() + SpinTime;
  while (wait.Changes.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
  held.lock();
  wait.Wake.wait(held, ready);
}

// One task of a job: its number, 0..tasks - 1.
using TaskFunction = std::function<void(int32_t task)>;

struct PoolJob {
  int32_t Tasks;
  int32_t Next;  // the next task to hand out
  int32_t Done;
  TaskFunction Run;
};

struct WorkerPool {
  // threads counts the posting thread; at least 1. A worker that cannot be
  // started leaves the pool smaller.
  explicit WorkerPool(int32_t threads);
  // Waits for every posted job, then ends the workers.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int32_t Threads = 1;  // the workers and the posting thread

  std::mutex Lock;
  SpinningWait Wake;           // a task to take, or the end
  SpinningWait Finished;       // a job done
  std::deque<PoolJob> Jobs;    // the front one hands out its tasks
  std::exception_ptr Failure;  // the first exception of a task
  bool Stopping = false;
  std::vector<std::thread> Workers;
};

// Every hardware thread of the machine (1 when it cannot be told).
int32_t HardwareThreads();

// Queues a job of `tasks` tasks (none for 0 or fewer); it starts once every
// job posted before it is done.
void PostJob(WorkerPool& pool, int32_t tasks, TaskFunction run);

// Works on the posted jobs until all are done; then throws the first
// exception that a task threw, if any.
void FinishJobs(WorkerPool& pool);

// Runs tasks 0 .. tasks - 1 on the pool and the calling thread, and returns
// once every one is done (throwing the first exception of a task): the one
// parallel loop of the dialogue's imaging and of the designer's tracing and
// drawing.
void ParallelFor(WorkerPool& pool, int32_t tasks, TaskFunction run);

// ParallelFor on the pool when it has more than one thread; otherwise (no
// pool, or one thread) the tasks run in order on the calling thread. For the
// routines that the run calls with or without its pool.
void ForEachTask(WorkerPool* pool, int32_t tasks, const TaskFunction& run);

// Waits for the posted jobs like FinishJobs, but drops their exceptions: for
// leaving a stage on a stop while jobs still use its storage.
void DrainJobs(WorkerPool& pool) noexcept;

// Drains the pool's jobs when it leaves its scope: declared after the storage
// that the jobs use, so that a stop never frees it under them.
struct JobsDrain {
  explicit JobsDrain(WorkerPool& pool) : Pool(pool) {}
  ~JobsDrain() { DrainJobs(Pool); }
  JobsDrain(const JobsDrain&) = delete;
  JobsDrain& operator=(const JobsDrain&) = delete;
  WorkerPool& Pool;
};

}  // namespace surfproj
