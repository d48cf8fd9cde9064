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

Outcome<std::monostate> write_whole_file(const std::string& path, std::span<const std::uint8_t> data) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return os_error(ec.value());

  std::string temp;
  int fd = -1;
  while (fd < 0) {
    temp = temporary_name(folder);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return os_error(errno);
  }
  const bool written = write_all(fd, data);
  int code = written ? 0 : errno;
  if (::close(fd) != 0 && code == 0) code = errno;
  if (code == 0 && ::rename(temp.c_str(), path.c_str()) != 0) code = errno;
  if (code != 0) {
    ::unlink(temp.c_str());
    return os_error(code);
  }
  return std::monostate{};
}

}  // namespace quillfern
