#pragma once

#include <cstddef>
#include <memory>

#include <asio/thread_pool.hpp>

#include "http/app_state.h"
#include "protocol/invocation.h"

namespace quillfern {

// Enough workers that the page's overlapping calls (downloads, index fetches, previews), each
// waiting on the network, never queue behind one another.
inline constexpr std::size_t command_worker_threads = 64;

// Takes the call over when its name is one of the four commands: starts one task for it on
// `runtime` and returns true at once. Returns false, and drops the invocation unanswered,
// for any other name; the bridge then answers "Command {name} not found".
bool command_router(Invocation invocation, std::shared_ptr<const AppState> state, asio::thread_pool& runtime);

}  // namespace quillfern
