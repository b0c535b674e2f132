// A fixed set of worker threads, started once per run and reused by every
// parallel stage (the per-day light threshold, the windows of the windowed
// inversion). A job is a count of independent tasks; the calling thread
// works on the job too, and parallel_for returns when every task is done.
// Which thread runs which task is left to chance, so a task writes only its
// own results; callers combine them in task order afterwards.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace fluxcanopy {

class ThreadPool {
 public:
  // `threads` threads in all, the caller included (at least 1; 0 means the
  // machine's hardware threads).
  explicit ThreadPool(int threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Threads that work on a job, the caller included.
  int size() const { return static_cast<int>(workers_.size()) + 1; }

  // Runs task(i) for every i in [0, count) and returns when all are done.
  // The first exception thrown by a task is rethrown here (the remaining
  // tasks still run). Not reentrant: a task must not call parallel_for.
  void parallel_for(std::size_t count, const std::function<void(std::size_t)>& task);

 private:
  void work(std::stop_token stop);
  void run_tasks();

  std::mutex mutex_;
  std::condition_variable_any wake_;  // a new job, or the end
  std::condition_variable done_;      // the last task of a job finished
  const std::function<void(std::size_t)>* task_ = nullptr;
  std::size_t count_ = 0;
  std::size_t next_ = 0;      // next task to hand out
  std::size_t finished_ = 0;  // tasks finished in this job
  unsigned long job_ = 0;     // job number, so a worker joins each job once
  std::exception_ptr error_;
  std::vector<std::jthread> workers_;
};

// Threads of the `Threads` setting: the value (at most 256), or the
// hardware threads when it is 0 (at least 1).
int resolve_thread_count(int threads);

}  // namespace fluxcanopy
