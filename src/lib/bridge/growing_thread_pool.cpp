#include "bridge/growing_thread_pool.h"

#include <system_error>
#include <thread>

namespace quillfern {
namespace {

// The pool whose job runs on this thread, and the job it runs next.
struct Continuation {
  const GrowingThreadPool* pool = nullptr;
  std::function<void()> next;
};
thread_local Continuation continuation;

}  // namespace

GrowingThreadPool::GrowingThreadPool(std::size_t max_threads, std::chrono::milliseconds idle_lifetime)
    : max_threads_(max_threads), idle_lifetime_(idle_lifetime) {}

GrowingThreadPool::~GrowingThreadPool() { shutdown(); }

void GrowingThreadPool::post(std::function<void()> job) {
  if (continuation.pool == this && !continuation.next) {
    continuation.next = std::move(job);
    return;
  }
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  // Each waiting job has an idle thread on its way to it, or gets a thread of its own.
  if (jobs_.size() <= idle_) {
    job_posted_.notify_one();
    return;
  }
  if (threads_ >= max_threads_) return;
  try {
    std::thread([this] { work(); }).detach();
    ++threads_;
  } catch (const std::system_error&) {
    // No thread to be had: the job waits for one of the running threads.
  }
}

void GrowingThreadPool::shutdown() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  job_posted_.notify_all();
  thread_ended_.wait(lock, [this] { return threads_ == 0; });
}

void GrowingThreadPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!jobs_.empty()) {
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      continuation.pool = this;
      while (job) {
        job();
        job = std::move(continuation.next);
        continuation.next = nullptr;
      }
      continuation.pool = nullptr;
      lock.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    const bool woken = job_posted_.wait_for(lock, idle_lifetime_, [this] { return !jobs_.empty() || stopping_; });
    --idle_;
    if (!woken) break;
  }
  --threads_;
  thread_ended_.notify_all();
}

}  // namespace quillfern
