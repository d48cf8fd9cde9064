#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"
#include "command_router.h"
#include "outcome.h"

namespace quillfern {

// Reads a command's arguments from its payload, one key at a time, in the command's order. Each
// read fails with the page's argument error text for that key.
class CommandArgs {
 public:
  CommandArgs(const std::string& command, const CommandPayload& payload);

  Outcome<std::string> text(const char* key) const;
  Outcome<double> number(const char* key) const;
  Outcome<std::vector<std::string>> texts(const char* key) const;
  Outcome<Bytes> byte_values(const char* key) const;

 private:
  // The key's value, or the failure for a missing key or a bytes payload.
  Outcome<const nlohmann::json*> lookup(const char* key) const;
  Failure invalid(const char* key, const std::string& reason) const;

  const std::string& command_;
  const CommandPayload& payload_;
};

}  // namespace quillfern
