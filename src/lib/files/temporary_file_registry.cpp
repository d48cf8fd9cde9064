#include "files/temporary_file_registry.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace quillfern {
namespace {

constexpr int places = static_cast<int>(temporary_file_places);

// A place's word: a generation, bumped each time the place is freed, and its state. The
// generation lets a reader in a signal handler tell a name it copied from one that was
// rewritten meanwhile.
enum State : std::uint64_t { free_place = 0, naming = 1, creating = 2, held = 3 };
constexpr std::uint64_t state_bits = 2;

struct Place {
  std::atomic<std::uint64_t> word{0};
  char path[PATH_MAX];
};

Place registry[places];
std::atomic<bool> process_ending{false};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the registry is read from signal handlers");

constexpr State state_of(std::uint64_t word) { return static_cast<State>(word & ((1u << state_bits) - 1)); }
constexpr std::uint64_t with_state(std::uint64_t word, State state) { return (word & ~std::uint64_t{3}) | state; }

void pause_briefly() {
  const timespec millisecond{0, 1000 * 1000};
  nanosleep(&millisecond, nullptr);
}

void on_stop_signal(int signal) {
  const int saved = errno;
  remove_temporary_files_in_flight();
  errno = saved;
  // The handler was reset to the default on entry: the signal now ends the process as it would have.
  raise(signal);
}

}  // namespace

bool TemporaryFileClaim::claim(const std::string& path) {
  if (path.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return false;
  }
  for (int i = 0; i < places; ++i) {
    std::uint64_t word = registry[i].word.load();
    if (state_of(word) != free_place || !registry[i].word.compare_exchange_strong(word, with_state(word, naming))) {
      continue;
    }
    std::memcpy(registry[i].path, path.c_str(), path.size() + 1);
    registry[i].word.store(with_state(word, creating));
    place_ = i;
    if (process_ending.load()) {
      release();
      errno = ECANCELED;
      return false;
    }
    return true;
  }
  errno = EMFILE;
  return false;
}

bool TemporaryFileClaim::created(bool succeeded) {
  if (!succeeded) {
    const int saved = errno;
    release();
    errno = saved;
    return false;
  }
  Place& place = registry[place_];
  place.word.store(with_state(place.word.load(), held));
  return true;
}

void TemporaryFileClaim::release() {
  if (place_ < 0) return;
  Place& place = registry[place_];
  const std::uint64_t word = place.word.load();
  place.word.store(((word >> state_bits) + 1) << state_bits);
  place_ = -1;
}

void remove_temporary_files_in_flight() {
  process_ending.store(true);
  for (Place& place : registry) {
    std::uint64_t word = place.word.load();
    // A file being created is waited for, so that it does not appear after this pass; not for
    // long, in case the creating thread is the one this runs on.
    for (int wait = 0; state_of(word) == creating && wait < 100; ++wait) {
      pause_briefly();
      word = place.word.load();
    }
    if (state_of(word) < creating) continue;
    char path[PATH_MAX];
    std::memcpy(path, place.path, sizeof path);
    path[PATH_MAX - 1] = '\0';
    if ((place.word.load() >> state_bits) == (word >> state_bits)) unlink(path);
  }
}

void remove_temporary_files_on_stop_signals() {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction stop {};
    stop.sa_handler = on_stop_signal;
    stop.sa_flags = SA_RESETHAND;
    sigemptyset(&stop.sa_mask);
    sigaction(signal, &stop, nullptr);
  }
}

}  // namespace quillfern
