#pragma once

#include <string>

#include "http/app_state.h"
#include "protocol/invocation.h"

namespace quillfern {

// The two command bodies that answer with a body fetched over HTTP, with their arguments already
// decoded. Each answers one reply.

CommandReply fetch_url(const AppState& state, const std::string& url);

CommandReply fetch_range(const AppState& state, const std::string& url, double offset, double size);

}  // namespace quillfern
