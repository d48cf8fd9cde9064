#pragma once

#include <cstddef>
#include <string>

namespace quillfern {

// How many temporary files can be in flight at once: one for each command worker, each of which
// writes one file at a time.
inline constexpr std::size_t temporary_file_places = 1024;

// The temporary files being written right now, by name, so that a process that ends mid-write
// can remove them: they are hidden, and can run to hundreds of megabytes.
//
// A writer claims a place for its temporary file before creating it and frees the place once
// the file has been renamed or removed.
class TemporaryFileClaim {
 public:
  // Claims a place for `path`, then creates the file with `create` (which answers a file
  // descriptor or -1 with errno set). Answers -1 with errno set when the file was not created:
  // ECANCELED once the process has begun to end, EMFILE when every place is taken.
  template <class Create>
  int create(const std::string& path, Create create_file);

  TemporaryFileClaim() = default;
  TemporaryFileClaim(const TemporaryFileClaim&) = delete;
  TemporaryFileClaim& operator=(const TemporaryFileClaim&) = delete;
  ~TemporaryFileClaim() { release(); }

  // The file is gone from its temporary name (renamed or removed).
  void release();

 private:
  bool claim(const std::string& path);
  bool created(bool succeeded);

  int place_ = -1;
};

// Removes every temporary file in flight, and lets no new one be created. Async-signal-safe.
void remove_temporary_files_in_flight();

// On SIGTERM, SIGINT and SIGHUP, removes the temporary files in flight, then ends the process
// as the signal would have. A signal that is ignored stays ignored.
void remove_temporary_files_on_stop_signals();

template <class Create>
int TemporaryFileClaim::create(const std::string& path, Create create_file) {
  if (!claim(path)) return -1;
  const int fd = create_file();
  if (!created(fd >= 0)) return -1;
  return fd;
}

}  // namespace quillfern
