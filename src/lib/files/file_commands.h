#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "http/app_state.h"
#include "protocol/invocation.h"

namespace quillfern {

// The two command bodies that write files, with their arguments already decoded. Each answers
// one reply.

CommandReply download_and_save(const AppState& state, const std::vector<std::string>& urls, double offset, double size,
                               const std::string& save_path);

CommandReply save_file(const std::string& path, std::span<const std::uint8_t> data);

}  // namespace quillfern
