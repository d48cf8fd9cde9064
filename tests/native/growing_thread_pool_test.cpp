/*
 * Tests a pool that runs posted jobs on its own threads, up to a bound. BlockingJobs hands out
 * jobs that park on one shared condition variable until released, so a test can count how many run
 * at once. The tests check four things: jobs up to the bound all run together, and jobs beyond it
 * wait for a free thread. The destructor runs jobs still queued. A job's first post from inside a
 * job runs on the poster's thread after the poster returns, while its second post runs at once
 * elsewhere.
 */
#include "bridge/growing_thread_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quillfern {
namespace {

// Jobs that block until released, counting how many have started and finished.
class BlockingJobs {
 public:
  std::function<void()> job() {
    return [this] {
      std::unique_lock lock(mutex_);
      ++started_;
      changed_.notify_all();
      // Each job consumes one release, so release(n) frees exactly n jobs; releases given before
      // any job starts are banked for later ones.
      changed_.wait(lock, [this] { return released_ > 0; });
      --released_;
      ++finished_;
      changed_.notify_all();
    };
  }
  // Whether `count` jobs have started within a generous while.
  bool started(int count) {
    std::unique_lock lock(mutex_);
    // With a predicate, wait_for returns the predicate's last value, so false means the count was
    // not reached within ten seconds.
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return started_ >= count; });
  }
  void release(int count) {
    std::lock_guard lock(mutex_);
    released_ += count;
    changed_.notify_all();
  }
  bool finished(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return finished_ >= count; });
  }
  int started_count() {
    std::lock_guard lock(mutex_);
    return started_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int started_ = 0;
  int finished_ = 0;
  int released_ = 0;
};

TEST(GrowingThreadPool, RunsBlockingJobsAtOnceUpToItsBound) {
  BlockingJobs jobs;
  {
    GrowingThreadPool pool(300);
    for (int i = 0; i < 300; ++i) pool.post(jobs.job());
    EXPECT_TRUE(jobs.started(300)) << "every job runs without waiting for another";
    jobs.release(300);
    EXPECT_TRUE(jobs.finished(300));
  }
}

TEST(GrowingThreadPool, JobsBeyondTheBoundWaitForAThread) {
  BlockingJobs jobs;
  GrowingThreadPool pool(2);
  for (int i = 0; i < 3; ++i) pool.post(jobs.job());
  ASSERT_TRUE(jobs.started(2));
  // Both threads are held by blocked jobs, so the third job is still queued here.
  EXPECT_EQ(jobs.started_count(), 2);
  // Finishing one job frees its thread, which then takes the queued job, bringing the started
  // count to 3.
  jobs.release(1);
  EXPECT_TRUE(jobs.started(3)) << "the waiting job runs once a thread is free";
  jobs.release(2);
  EXPECT_TRUE(jobs.finished(3));
}

TEST(GrowingThreadPool, RunsTheJobsStillWaitingBeforeItEnds) {
  BlockingJobs jobs;
  // Releases banked ahead let all 50 jobs finish unblocked, so one thread can drain the queue
  // while the pool is destroyed.
  jobs.release(50);
  {
    GrowingThreadPool pool(1, std::chrono::milliseconds(10));
    for (int i = 0; i < 50; ++i) pool.post(jobs.job());
  }
  EXPECT_EQ(jobs.started_count(), 50) << "the destructor runs the jobs still waiting";
}

TEST(GrowingThreadPool, AJobsFirstPostRunsOnItsThreadOnceItReturns) {
  std::mutex mutex;
  std::condition_variable changed;
  std::thread::id poster, first, second;
  bool poster_returning = false;
  bool first_after_poster = false;
  bool second_during_poster = false;
  bool second_started = false;
  int ended = 0;
  GrowingThreadPool pool(4);
  pool.post([&] {
    poster = std::this_thread::get_id();
    pool.post([&] {
      std::lock_guard lock(mutex);
      first = std::this_thread::get_id();
      first_after_poster = poster_returning;
      ++ended;
      changed.notify_all();
    });
    pool.post([&] {
      std::lock_guard lock(mutex);
      second = std::this_thread::get_id();
      second_started = true;
      ++ended;
      changed.notify_all();
    });
    std::unique_lock lock(mutex);
    // The poster stays running until the second job starts, which the second job can only do on
    // another thread.
    second_during_poster = changed.wait_for(lock, std::chrono::seconds(10), [&] { return second_started; });
    poster_returning = true;
  });
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return ended == 2; }));
  EXPECT_EQ(first, poster);
  EXPECT_TRUE(first_after_poster) << "the first post waits for its poster to return";
  EXPECT_TRUE(second_during_poster) << "a further post runs at once, on another thread";
  EXPECT_NE(second, poster);
}

}  // namespace
}  // namespace quillfern
