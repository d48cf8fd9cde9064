#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>

namespace quillfern {

struct ConnectionLimits {
  // A connection that has sent nothing is closed after this; anyone on the machine can open
  // one, no secret needed.
  // (Between requests a connection is kept open for the keep-alive timeout.)
  std::chrono::milliseconds first_request_timeout;
  // Each open connection and each call in flight holds one thread up to this many.
  std::size_t max_threads;
};

// The HTTP server of the bridge: a thread per open connection, taken from a pool that grows
// on demand, so idle connections and calls that wait long never keep another call waiting.
class BridgeHttpServer : public httplib::Server {
 public:
  explicit BridgeHttpServer(ConnectionLimits limits);

 private:
  bool process_and_close_socket(socket_t sock) override;

  ConnectionLimits limits_;
};

}  // namespace quillfern
