#include "bridge/loopback_listen.h"

#include <sys/socket.h>

#include <memory>

namespace quillfern {

int bind_loopback(httplib::Server& server, int port) {
  auto socket_fd = std::make_shared<int>(-1);
  server.set_socket_options([socket_fd](socket_t fd) {
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    *socket_fd = fd;
  });
  int bound = port;
  if (port == 0) {
    bound = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    bound = -1;
  }
  if (bound <= 0) return -1;
  // Listening again on a listening socket only changes the queue's length.
  if (*socket_fd >= 0 && ::listen(*socket_fd, SOMAXCONN) != 0) return -1;
  return bound;
}

}  // namespace quillfern
