#pragma once

#include <span>
#include <string>
#include <vector>

#include "http/app_state.h"
#include "bridge/command_router.h"

namespace quillfern {

// The four command bodies, with their arguments already decoded. Each answers one reply.

CommandReply fetch_url(const AppState& state, const std::string& url);

CommandReply fetch_range(const AppState& state, const std::string& url, double offset, double size);

CommandReply download_and_save(const AppState& state, const std::vector<std::string>& urls, double offset,
                               double size, const std::string& save_path);

CommandReply save_file(const std::string& path, std::span<const std::uint8_t> data);

}  // namespace quillfern
