#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "protocol/invocation.h"

namespace quillfern {

// Reads a command's arguments from its payload, one key at a time, in the command's order. The
// first missing or ill-typed key sets the error, with the page's argument error text; keys read
// after it are not looked at and read as empty values.
class CommandArgs {
 public:
  CommandArgs(const std::string& command, const CommandPayload& payload);

  std::string text(const char* key);
  double number(const char* key);
  std::vector<std::string> texts(const char* key);
  Bytes byte_values(const char* key);

  const std::optional<CommandError>& error() const { return error_; }

 private:
  // The key's value, or nullptr once an error is set (for a missing key or a bytes payload too).
  const nlohmann::json* lookup(const char* key);
  void invalid(const char* key, const std::string& reason);

  const std::string& command_;
  const CommandPayload& payload_;
  std::optional<CommandError> error_;
};

}  // namespace quillfern
