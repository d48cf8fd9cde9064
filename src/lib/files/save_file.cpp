#include "files/file_commands.h"
#include "files/file_writer.h"
#include "files/save_path.h"

namespace quillfern {

CommandReply save_file(const std::string& path, std::span<const std::uint8_t> data) {
  if (auto refusal = refuse_save_path(path)) return CommandError{std::move(*refusal)};
  auto written = write_whole_file(path, data);
  if (!written) return CommandError{written.error()};
  return Nothing{};
}

}  // namespace quillfern
