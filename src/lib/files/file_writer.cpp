#include "files/file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

namespace quillfern {
namespace {

// Output is gathered into pieces of this size before each write.
constexpr std::size_t piece_size = 256 * 1024;

// Fresh random names do not collide; a folder that keeps answering "exists" (a name the
// system reads differently from the one given) must not keep the writer busy forever.
constexpr int most_name_attempts = 16;

Failure os_error(int code) {
  return Failure{std::system_category().message(code) + " (os error " + std::to_string(code) + ")"};
}

// A short name of its own, so that a long target name cannot make it too long.
std::string temporary_name(const std::filesystem::path& folder) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  char name[40];
  std::snprintf(name, sizeof name, ".quillfern-%016llx.part", static_cast<unsigned long long>(random()));
  return (folder / name).string();
}

bool write_all(int fd, std::span<const std::uint8_t> data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

FileReplacement::~FileReplacement() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(temp_.c_str());
}

Outcome<std::monostate> FileReplacement::fail(int code) {
  failed_ = true;
  return os_error(code);
}

Outcome<std::monostate> FileReplacement::open() {
  if (fd_ >= 0) return std::monostate{};
  const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(ec.value());

  for (int attempt = 0; attempt < most_name_attempts; ++attempt) {
    temp_ = temporary_name(folder);
    fd_ = claim_.create(temp_, [this] { return ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
    if (fd_ >= 0) return std::monostate{};
    if (errno != EEXIST) return fail(errno);
  }
  return fail(EEXIST);
}

std::span<std::uint8_t> FileReplacement::room(std::size_t) {
  if (buffer_.empty()) buffer_.resize(piece_size);
  return buffer_;
}

Outcome<std::monostate> FileReplacement::commit(std::size_t count) { return append(std::span(buffer_).first(count)); }

Outcome<std::monostate> FileReplacement::append(std::span<const std::uint8_t> data) {
  if (auto opened = open(); !opened) return opened;
  if (!write_all(fd_, data)) return fail(errno);
  return std::monostate{};
}

Outcome<std::monostate> FileReplacement::finish() {
  if (auto opened = open(); !opened) return opened;
  int code = ::close(fd_) == 0 ? 0 : errno;
  fd_ = -1;
  if (code == 0 && ::rename(temp_.c_str(), path_.c_str()) != 0) code = errno;
  if (code != 0) ::unlink(temp_.c_str());
  claim_.release();
  if (code != 0) return fail(code);
  return std::monostate{};
}

Outcome<std::monostate> write_whole_file(const std::string& path, std::span<const std::uint8_t> data) {
  FileReplacement file(path);
  auto written = file.append(data);
  if (!written) return written;
  return file.finish();
}

}  // namespace quillfern
