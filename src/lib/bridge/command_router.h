#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "bridge/growing_thread_pool.h"
#include "files/temporary_file_registry.h"
#include "http/app_state.h"
#include "protocol/command_args.h"
#include "protocol/invocation.h"

namespace quillfern {

// The bound of the runtime's workers. Each call waiting on the network holds one, so calls that
// hang on a dead host must not use them up before the page's other calls.
inline constexpr std::size_t command_worker_threads = 1024;
// Every worker writing at once still finds a place for its temporary file.
static_assert(command_worker_threads <= temporary_file_places);

// Decodes a command's arguments in its order and runs its body unless one was refused.
using CommandTask = CommandReply (*)(const AppState& state, CommandArgs& args);

struct Command {
  std::string_view name;
  CommandTask task;
};

// Takes the call over when its name is one of `commands`: starts one task for it on `runtime`
// and returns true at once. Returns false, and drops the invocation unanswered, for any other
// name; the bridge then answers "Command {name} not found". A task that throws answers its call
// with the exception's text.
bool route_command(Invocation invocation, std::shared_ptr<const AppState> state, GrowingThreadPool& runtime,
                   std::span<const Command> commands);

// route_command over the four commands.
bool command_router(Invocation invocation, std::shared_ptr<const AppState> state, GrowingThreadPool& runtime);

}  // namespace quillfern
