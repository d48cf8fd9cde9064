#include "bridge/command_router.h"

#include <array>
#include <exception>
#include <new>

#include "files/file_commands.h"
#include "http/fetch_commands.h"

namespace quillfern {
namespace {

CommandReply run_fetch_url(const AppState& state, CommandArgs& args) {
  const auto url = args.text("url");
  if (args.error()) return *args.error();
  return fetch_url(state, url);
}

CommandReply run_fetch_range(const AppState& state, CommandArgs& args) {
  const auto url = args.text("url");
  const auto offset = args.number("offset");
  const auto size = args.number("size");
  if (args.error()) return *args.error();
  return fetch_range(state, url, offset, size);
}

CommandReply run_download_and_save(const AppState& state, CommandArgs& args) {
  const auto urls = args.texts("urls");
  const auto offset = args.number("offset");
  const auto size = args.number("size");
  const auto save_path = args.text("savePath");
  if (args.error()) return *args.error();
  return download_and_save(state, urls, offset, size, save_path);
}

CommandReply run_save_file(const AppState&, CommandArgs& args) {
  const auto path = args.text("path");
  const auto data = args.byte_values("data");
  if (args.error()) return *args.error();
  return save_file(path, data);
}

constexpr std::array<Command, 4> commands{{
    {"download_and_save", run_download_and_save},
    {"fetch_range", run_fetch_range},
    {"fetch_url", run_fetch_url},
    {"save_file", run_save_file},
}};

// What a call that threw answers. Running out of memory is the one failure without a text of
// its own: it comes of a body too large to hold, encoded or not, so it reads as the client's
// text for a body that cannot be held.
const char* thrown_text(const std::exception& e) {
  return dynamic_cast<const std::bad_alloc*>(&e) != nullptr ? "error decoding response body" : e.what();
}

void answer_failure(Invocation& call, const std::exception& e) noexcept {
  try {
    call.reply(CommandError{thrown_text(e)});
  } catch (...) {
    // Nothing is left to answer with; the worker, and the process, go on.
  }
}

// Runs the task and answers its call. An exception let out of a worker would end the process: a
// task that throws (no memory for a large buffer, no random device for a temporary name), or a
// reply that throws while it is encoded, answers the call with the exception's text instead.
void run_and_answer(CommandTask task, const AppState& state, Invocation& call) noexcept {
  CommandReply reply;
  try {
    CommandArgs args(call.name, call.payload);
    reply = task(state, args);
  } catch (const std::exception& e) {
    return answer_failure(call, e);
  }
  try {
    call.reply(std::move(reply));
  } catch (const std::exception& e) {
    // Encoding a large answer as JSON text can run out of memory before it is sent.
    answer_failure(call, e);
  }
}

}  // namespace

bool route_command(Invocation invocation, std::shared_ptr<const AppState> state, GrowingThreadPool& runtime,
                   std::span<const Command> table) {
  for (const Command& command : table) {
    if (command.name != invocation.name) continue;
    runtime.post([task = command.task, state = std::move(state), call = std::move(invocation)]() mutable {
      run_and_answer(task, *state, call);
    });
    return true;
  }
  return false;
}

bool command_router(Invocation invocation, std::shared_ptr<const AppState> state, GrowingThreadPool& runtime) {
  return route_command(std::move(invocation), std::move(state), runtime, commands);
}

}  // namespace quillfern
