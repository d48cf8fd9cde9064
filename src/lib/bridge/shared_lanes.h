#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <set>

namespace quillfern {

// The places of the calls of consecutive batch requests (parts 0, 1, 2, ... of one group) that
// share one width: at most `width` of their calls run at once, and a part starts calls only once
// every earlier part has started all of its own, so the calls start in the order listed across
// the parts. A page may thus send the next part before the one before it has drained, once that
// one has reached the host (or failed to): an earlier part missing when a later one comes is not
// waited for.
class SharedLanes {
 public:
  // `first_part` is the part that may start first: a group whose earlier parts are all over
  // begins again at the part that comes.
  SharedLanes(std::size_t width, std::size_t first_part);

  // Registers how to wake `part` when it may start a call; before its first `take`. Earlier
  // parts not registered by now count as over.
  void wait(std::size_t part, std::function<void()> wake);
  // Takes a place for a call of `part` when it may start one now.
  bool take(std::size_t part);
  // A call answered: its place is free, and the part that may start next is woken.
  void give_back();
  // `part` starts no further call (all started, or its page has gone); the next part may begin.
  void part_over(std::size_t part);

  std::size_t width() const { return width_; }

 private:
  // How to wake the part that may start next; with the mutex held.
  std::function<void()> wake_current() const;

  const std::size_t width_;
  std::mutex mutex_;
  std::size_t running_ = 0;
  std::size_t current_;         // the part whose calls start now
  std::set<std::size_t> over_;  // later parts over before their turn came
  std::map<std::size_t, std::function<void()>> waiting_;
};

}  // namespace quillfern
