// The worker pool: every task of every job runs once, jobs one after another
// (no task of a job starts before the job before it is done), the posting
// thread works too, and a task's exception comes back from FinishJobs.
#include "base/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace surfproj {

namespace {

TEST(WorkerPool, RunsEveryTaskOnceAndTheJobsInOrder) {
  for (const int32_t threads : {1, 2, 3, 8}) {
    WorkerPool pool(threads);
    EXPECT_EQ(pool.Threads, threads);
    constexpr int32_t Jobs = 40;
    constexpr int32_t Tasks = 25;
    std::vector<std::atomic<int32_t>> runs(Jobs * Tasks);
    std::atomic<int32_t> finishedJobs{0};
    std::atomic<int32_t> outOfOrder{0};
    for (int32_t job = 0; job < Jobs; ++job) {
      std::atomic<int32_t>* done = new std::atomic<int32_t>{0};
      PostJob(pool, Tasks, [&, job, done](int32_t task) {
        if (finishedJobs.load() != job) ++outOfOrder;
        ++runs[static_cast<std::size_t>(job * Tasks + task)];
        if (++*done == Tasks) {
          ++finishedJobs;
          delete done;
        }
      });
    }
    PostJob(pool, 0, [](int32_t) { ADD_FAILURE() << "a job of no tasks ran"; });
    FinishJobs(pool);
    EXPECT_EQ(finishedJobs.load(), Jobs) << threads;
    EXPECT_EQ(outOfOrder.load(), 0) << threads;
    for (const std::atomic<int32_t>& n : runs) EXPECT_EQ(n.load(), 1) << threads;
  }
}

TEST(WorkerPool, HandsBackTheFirstExceptionAfterEveryTaskRan) {
  WorkerPool pool(3);
  std::atomic<int32_t> ran{0};
  PostJob(pool, 10, [&](int32_t task) {
    ++ran;
    if (task == 4) throw std::runtime_error("task 4");
  });
  PostJob(pool, 5, [&](int32_t) { ++ran; });
  EXPECT_THROW(FinishJobs(pool), std::runtime_error);
  EXPECT_EQ(ran.load(), 15);
  // The failure is handed back once.
  PostJob(pool, 2, [&](int32_t) { ++ran; });
  EXPECT_NO_THROW(FinishJobs(pool));
  EXPECT_EQ(ran.load(), 17);
}

TEST(WorkerPool, DrainsPostedJobsWhenItEnds) {
  std::atomic<int32_t> ran{0};
  {
    WorkerPool pool(4);
    for (int j = 0; j < 3; ++j) PostJob(pool, 50, [&](int32_t) { ++ran; });
  }
  EXPECT_EQ(ran.load(), 150);
}

}  // namespace

}  // namespace surfproj
