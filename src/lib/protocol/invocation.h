#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/bytes.h"

namespace quillfern {

// What a command answers: bytes, a byte count, nothing, or one error text.
struct ByteCount {
  std::uint64_t value;
};
struct Nothing {};
struct CommandError {
  std::string text;
};
using CommandReply = std::variant<Bytes, ByteCount, Nothing, CommandError>;

// A call's arguments: the JSON argument object, or raw bytes (which no command accepts).
using CommandPayload = std::variant<nlohmann::json, Bytes>;

// Called exactly once per routed call, from a worker thread of the runtime.
using ReplyChannel = std::function<void(CommandReply)>;

struct Invocation {
  std::string name;
  CommandPayload payload;
  ReplyChannel reply;
};

// The JSON text of a successful reply: bytes as "[0,10,255]", a count as a number, nothing as
// null. An error becomes the JSON string of its text.
std::string reply_json(const CommandReply& reply);

// The error text of a call whose name matches no command.
std::string command_not_found(const std::string& name);

}  // namespace quillfern
