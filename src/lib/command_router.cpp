#include "command_router.h"

#include <array>
#include <string_view>

#include <asio/post.hpp>

#include "byte_array_json.h"
#include "command_args.h"
#include "commands.h"

namespace quillfern {
namespace {

// Decodes the arguments in the command's order and runs its body; the first argument error
// ends the call.
using CommandTask = CommandReply (*)(const AppState& state, const CommandArgs& args);

template <class T>
bool take(Outcome<T>& arg, CommandReply& reply) {
  if (!arg) reply = CommandError{arg.error()};
  return arg.ok();
}

CommandReply run_fetch_url(const AppState& state, const CommandArgs& args) {
  CommandReply reply;
  auto url = args.text("url");
  if (!take(url, reply)) return reply;
  return fetch_url(state, url.value());
}

CommandReply run_fetch_range(const AppState& state, const CommandArgs& args) {
  CommandReply reply;
  auto url = args.text("url");
  if (!take(url, reply)) return reply;
  auto offset = args.number("offset");
  if (!take(offset, reply)) return reply;
  auto size = args.number("size");
  if (!take(size, reply)) return reply;
  return fetch_range(state, url.value(), offset.value(), size.value());
}

CommandReply run_download_and_save(const AppState& state, const CommandArgs& args) {
  CommandReply reply;
  auto urls = args.texts("urls");
  if (!take(urls, reply)) return reply;
  auto offset = args.number("offset");
  if (!take(offset, reply)) return reply;
  auto size = args.number("size");
  if (!take(size, reply)) return reply;
  auto save_path = args.text("savePath");
  if (!take(save_path, reply)) return reply;
  return download_and_save(state, urls.value(), offset.value(), size.value(), save_path.value());
}

CommandReply run_save_file(const AppState&, const CommandArgs& args) {
  CommandReply reply;
  auto path = args.text("path");
  if (!take(path, reply)) return reply;
  auto data = args.byte_values("data");
  if (!take(data, reply)) return reply;
  return save_file(path.value(), data.value());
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

bool command_router(Invocation invocation, std::shared_ptr<const AppState> state, asio::thread_pool& runtime) {
  for (const Command& command : commands) {
    if (command.name != invocation.name) continue;
    asio::post(runtime, [task = command.task, state = std::move(state), call = std::move(invocation)]() mutable {
      const CommandArgs args(call.name, call.payload);
      CommandReply reply = task(*state, args);
      call.reply(std::move(reply));
    });
    return true;
  }
  return false;
}

std::string reply_json(const CommandReply& reply) {
  struct Encode {
    std::string operator()(const Bytes& bytes) const { return encode_json_array(bytes); }
    std::string operator()(const ByteCount& count) const { return std::to_string(count.value); }
    std::string operator()(const Nothing&) const { return "null"; }
    std::string operator()(const CommandError& error) const {
      return nlohmann::json(error.text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
  };
  return std::visit(Encode{}, reply);
}

std::string command_not_found(const std::string& name) { return "Command " + name + " not found"; }

}  // namespace quillfern
