#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/outcome.h"
#include "container/byte_sink.h"
#include "files/temporary_file_registry.h"

namespace quillfern {

// A file that replaces `path` whole once it is finished. The bytes go to a hidden temporary
// file in the same folder, made together with the missing folders above `path` when the first
// byte comes; `finish` renames it over `path`. A replacement dropped unfinished removes its
// temporary file, so a failed write never leaves a truncated file behind. Failures carry the
// system's text.
class FileReplacement final : public ByteSink {
 public:
  explicit FileReplacement(std::string path) : path_(std::move(path)) {}
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  ~FileReplacement() override;

  std::span<std::uint8_t> room(std::size_t wanted) override;
  Outcome<std::monostate> commit(std::size_t count) override;
  Outcome<std::monostate> append(std::span<const std::uint8_t> data) override;

  // Whether a failure came from the file system rather than from the producer.
  bool failed() const { return failed_; }

  Outcome<std::monostate> finish();

 private:
  // Creates the folders and the temporary file at the first byte; nothing once it is open.
  Outcome<std::monostate> open();
  Outcome<std::monostate> fail(int code);

  std::string path_;
  std::string temp_;
  int fd_ = -1;
  TemporaryFileClaim claim_;
  std::vector<std::uint8_t> buffer_;
  bool failed_ = false;
};

// Replaces the file at `path` with `data`, as FileReplacement does.
Outcome<std::monostate> write_whole_file(const std::string& path, std::span<const std::uint8_t> data);

}  // namespace quillfern
