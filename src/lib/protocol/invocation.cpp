/*
 * Turns a command reply into the JSON text sent back to the page, with one visitor case for each
 * alternative of the reply variant.
 */
#include "protocol/invocation.h"

#include "protocol/byte_array_json.h"

namespace quillfern {

std::string reply_json(const CommandReply& reply) {
  struct Encode {
    std::string operator()(const Bytes& bytes) const { return encode_json_array(bytes); }
    std::string operator()(const ByteCount& count) const { return std::to_string(count.value); }
    std::string operator()(const Nothing&) const { return "null"; }
    std::string operator()(const CommandError& error) const {
      // The error text becomes a quoted JSON string; invalid UTF-8 is replaced rather than
      // throwing.
      return nlohmann::json(error.text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
  };
  return std::visit(Encode{}, reply);
}

std::string command_not_found(const std::string& name) { return "Command " + name + " not found"; }

}  // namespace quillfern
