#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/outcome.h"
#include "protocol/invocation.h"

namespace quillfern {

// Answer of a shell service call (plugin:...): a JSON value, or an error text.
using ServiceAnswer = std::variant<nlohmann::json, CommandError>;

// Handles calls whose name begins with "plugin:". It may answer later from any thread; the
// request waits for `answer`, which must be called exactly once.
using ServiceHandler =
    std::function<void(const std::string& name, const nlohmann::json& args, std::function<void(ServiceAnswer)> answer)>;

// A request outside <prefix>/ipc/, with the prefix already taken off its path.
struct PlainRequest {
  std::string method;  // "GET", "POST", "DELETE"
  std::string path;
  std::string body;
};

struct PlainResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers, e.g. a CSP
};

// Answers what it serves (page assets, test endpoints); nullopt gives 404.
using PlainHandler = std::function<std::optional<PlainResponse>(const PlainRequest&)>;

struct BridgeConfig {
  // "" for the dev server; "/<secret>" for the shell. Requests without it get 404.
  std::string prefix;
  // Access-Control-Allow-Origin of every answer: the page's origin, or "*". A request whose
  // Origin is neither this nor the server's own is refused, so that a web page elsewhere cannot
  // reach the commands with a simple cross-site POST; requests without an Origin are served.
  std::string allow_origin = "*";
  // The four commands: normally command_router bound to the AppState and the runtime.
  std::function<bool(Invocation)> commands;
  ServiceHandler services;  // may be empty: plugin calls are then not found
  PlainHandler plain;       // may be empty: everything outside the bridge is then 404
  // A connection that sends no request within this is closed.
  std::chrono::milliseconds first_request_timeout = std::chrono::seconds(10);
};

// The loopback HTTP server that carries the bridge protocol: POST <prefix>/ipc/<name> for one
// call, POST <prefix>/ipc-batch for several answered on one stream (protocol/call_batch.h).
class BridgeServer {
 public:
  explicit BridgeServer(BridgeConfig config);
  ~BridgeServer();
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  // Binds 127.0.0.1:port (0: any free port) and serves on a thread of its own. Returns the
  // bound port, or a failure when the port cannot be bound.
  Outcome<int> start(int port);
  // Stops serving and waits for the server thread; also done by the destructor.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillfern
