#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace quillfern {

// Runs each job at once: on an idle thread, else on a new one while fewer than `max_threads`
// run; only beyond that do jobs wait their turn. Jobs that block (on the network, on an idle
// connection) therefore never hold up the others. A thread idle for `idle_lifetime` ends.
//
// A job posted by one of the pool's own jobs, the first it posts, runs on the same thread as soon
// as that job returns: a call that answers and so starts the next one hands it on without waking
// another thread. A job therefore never waits for the first job it posts.
class GrowingThreadPool {
 public:
  explicit GrowingThreadPool(std::size_t max_threads,
                             std::chrono::milliseconds idle_lifetime = std::chrono::seconds(30));
  // Runs the jobs still waiting and waits for every thread to end.
  ~GrowingThreadPool();
  GrowingThreadPool(const GrowingThreadPool&) = delete;
  GrowingThreadPool& operator=(const GrowingThreadPool&) = delete;

  void post(std::function<void()> job);
  // What the destructor does; nothing may be posted afterwards.
  void shutdown();

 private:
  void work();

  const std::size_t max_threads_;
  const std::chrono::milliseconds idle_lifetime_;
  std::mutex mutex_;
  std::condition_variable job_posted_;
  std::condition_variable thread_ended_;
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace quillfern
