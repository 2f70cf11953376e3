#include "base/workers.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace surfproj {

namespace {

// Runs one task of the front job with the lock released; the job stays at
// the front until its last task is done, so the reference holds.
void RunTask(WorkerPool& pool, std::unique_lock<std::mutex>& held) {
  PoolJob& job = pool.Jobs.front();
  const int32_t task = job.Next++;
  held.unlock();
  try {
    job.Run(task);
  } catch (...) {
    const std::lock_guard<std::mutex> failure(pool.Lock);
    if (!pool.Failure) pool.Failure = std::current_exception();
  }
  held.lock();
  if (++job.Done == job.Tasks) {
    pool.Jobs.pop_front();
    Notify(pool.Wake);
    Notify(pool.Finished);
  }
}

bool TaskWaiting(const WorkerPool& pool) {
  return !pool.Jobs.empty() && pool.Jobs.front().Next < pool.Jobs.front().Tasks;
}

void WorkerLoop(WorkerPool& pool) {
  std::unique_lock<std::mutex> held(pool.Lock);
  for (;;) {
    WaitUntil(pool.Wake, held, [&pool] { return pool.Stopping || TaskWaiting(pool); });
    if (TaskWaiting(pool)) {
      RunTask(pool, held);
    } else if (pool.Stopping) {
      return;
    }
  }
}

void WaitForJobs(WorkerPool& pool) {
  std::unique_lock<std::mutex> held(pool.Lock);
  while (!pool.Jobs.empty()) {
    if (TaskWaiting(pool)) {
      RunTask(pool, held);
    } else {
      const std::size_t jobs = pool.Jobs.size();
      WaitUntil(pool.Finished, held, [&pool, jobs] { return pool.Jobs.size() != jobs || TaskWaiting(pool); });
    }
  }
}

}  // namespace

WorkerPool::WorkerPool(int32_t threads) {
  try {
    Workers.reserve(static_cast<std::size_t>(std::max(threads - 1, 0)));
    for (int32_t i = 1; i < threads; ++i) Workers.emplace_back(WorkerLoop, std::ref(*this));
  } catch (const std::exception&) {
    // A thread that the system cannot start (its stack, say), or memory
    // that runs out for its record, leaves the pool smaller.
  }
  Threads = static_cast<int32_t>(Workers.size()) + 1;
}

WorkerPool::~WorkerPool() {
  DrainJobs(*this);
  {
    const std::lock_guard<std::mutex> held(Lock);
    Stopping = true;
    Notify(Wake);
  }
  for (std::thread& worker : Workers) worker.join();
}

int32_t HardwareThreads() {
  const unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : static_cast<int32_t>(count);
}

void PostJob(WorkerPool& pool, int32_t tasks, TaskFunction run) {
  if (tasks <= 0) return;
  const std::lock_guard<std::mutex> held(pool.Lock);
  pool.Jobs.push_back(PoolJob{tasks, 0, 0, std::move(run)});
  Notify(pool.Wake);
}

void FinishJobs(WorkerPool& pool) {
  WaitForJobs(pool);
  std::exception_ptr failure;
  {
    const std::lock_guard<std::mutex> held(pool.Lock);
    std::swap(failure, pool.Failure);
  }
  if (failure) std::rethrow_exception(failure);
}

void ParallelFor(WorkerPool& pool, int32_t tasks, TaskFunction run) {
  PostJob(pool, tasks, std::move(run));
  FinishJobs(pool);
}

void ForEachTask(WorkerPool* pool, int32_t tasks, const TaskFunction& run) {
  if (pool == nullptr || pool->Threads <= 1) {
    for (int32_t task = 0; task < tasks; ++task) run(task);
    return;
  }
  ParallelFor(*pool, tasks, run);
}

void DrainJobs(WorkerPool& pool) noexcept {
  try {
    WaitForJobs(pool);
  } catch (...) {
    // Only locking can throw here, and the tasks go on without this thread.
  }
  const std::lock_guard<std::mutex> held(pool.Lock);
  pool.Failure = nullptr;
}

}  // namespace surfproj
