#include "core/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace fluxcanopy {
namespace {

TEST(ThreadPool, RunsEveryTaskOnceForAnyThreadCount) {
  for (int threads : {1, 2, 4}) {
    ThreadPool pool(threads);
    EXPECT_EQ(pool.size(), threads);
    // Several jobs on the same threads, of sizes around the thread count.
    for (std::size_t count : {0u, 1u, 3u, 100u}) {
      std::vector<std::atomic<int>> runs(count);
      pool.parallel_for(count, [&](std::size_t i) { ++runs[i]; });
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << threads << " " << i;
    }
  }
  EXPECT_GE(ThreadPool(0).size(), 1);
}

TEST(ThreadPool, RethrowsATaskExceptionAfterTheOtherTasks) {
  ThreadPool pool(2);
  std::atomic<int> finished{0};
  EXPECT_THROW(pool.parallel_for(10,
                                 [&](std::size_t i) {
                                   if (i == 3) throw std::runtime_error("task 3");
                                   ++finished;
                                 }),
               std::runtime_error);
  EXPECT_EQ(finished.load(), 9);
  // The pool stays usable.
  std::atomic<int> after{0};
  pool.parallel_for(5, [&](std::size_t) { ++after; });
  EXPECT_EQ(after.load(), 5);
}

}  // namespace
}  // namespace fluxcanopy
