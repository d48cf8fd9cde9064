#include "bridge/command_router.h"

#include <array>
#include <string_view>

#include "files/file_commands.h"
#include "http/fetch_commands.h"
#include "protocol/command_args.h"

namespace quillfern {
namespace {

// Decodes the arguments in the command's order and runs its body unless one was refused.
using CommandTask = CommandReply (*)(const AppState& state, CommandArgs& args);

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

struct Command {
  std::string_view name;
  CommandTask task;
};

constexpr std::array<Command, 4> commands{{
    {"download_and_save", run_download_and_save},
    {"fetch_range", run_fetch_range},
    {"fetch_url", run_fetch_url},
    {"save_file", run_save_file},
}};

}  // namespace

bool command_router(Invocation invocation, std::shared_ptr<const AppState> state, GrowingThreadPool& runtime) {
  for (const Command& command : commands) {
    if (command.name != invocation.name) continue;
    runtime.post([task = command.task, state = std::move(state), call = std::move(invocation)]() mutable {
      CommandArgs args(call.name, call.payload);
      CommandReply reply = task(*state, args);
      call.reply(std::move(reply));
    });
    return true;
  }
  return false;
}

}  // namespace quillfern
