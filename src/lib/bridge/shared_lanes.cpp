#include "bridge/shared_lanes.h"

#include <utility>

namespace quillfern {

SharedLanes::SharedLanes(std::size_t width, std::size_t first_part) : width_(width), current_(first_part) {}

void SharedLanes::wait(std::size_t part, std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  // The page sends a part only once the one before it has reached the host or failed to: an
  // earlier part that has not come by now never will, and nothing waits for it.
  for (std::size_t missing = current_; missing < part; ++missing)
    if (!waiting_.contains(missing)) over_.insert(missing);
  while (over_.erase(current_) > 0) ++current_;
  waiting_[part] = std::move(wake);
}

bool SharedLanes::take(std::size_t part) {
  std::lock_guard lock(mutex_);
  // A part older than the current one comes only after it was given up for missing; it waits
  // for no one rather than for ever.
  if (part > current_ || running_ == width_) return false;
  ++running_;
  return true;
}

std::function<void()> SharedLanes::wake_current() const {
  // The oldest part that may start: an older part than the current one goes first.
  if (waiting_.empty() || waiting_.begin()->first > current_) return {};
  return waiting_.begin()->second;
}

void SharedLanes::give_back() {
  std::unique_lock lock(mutex_);
  --running_;
  const auto wake = wake_current();
  lock.unlock();
  if (wake) wake();
}

void SharedLanes::part_over(std::size_t part) {
  std::unique_lock lock(mutex_);
  waiting_.erase(part);
  if (part != current_) {
    if (part > current_) over_.insert(part);
    return;
  }
  ++current_;
  while (over_.erase(current_) > 0) ++current_;
  const auto wake = wake_current();
  lock.unlock();
  if (wake) wake();
}

}  // namespace quillfern
