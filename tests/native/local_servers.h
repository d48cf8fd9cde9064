#pragma once

// Servers on 127.0.0.1 that the tests start themselves.

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/loopback_listen.h"

namespace quillfern::testing_servers {

// An HTTP server with the routes a test gives it.
class LocalHttpServer {
 public:
  explicit LocalHttpServer(const std::function<void(httplib::Server&)>& routes) {
    routes(server_);
    // Stopping waits for idle kept-alive connections to time out: keep that short.
    server_.set_keep_alive_timeout(1);
    port_ = bind_loopback(server_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~LocalHttpServer() {
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// A listening socket on a free loopback port.
inline int listen_on_loopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(fd, 16);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// The request head that a connection sends, up to its empty line.
inline std::string read_head(int client) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::read(client, buf, sizeof buf);
    if (n <= 0) break;
    head.append(buf, static_cast<size_t>(n));
  }
  return head;
}

// Sends without SIGPIPE: a client may stop reading before the answer is through.
inline void send_all(int client, const std::string& bytes) {
  (void)!::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// Answers each connection's request head with the bytes that `answer` makes of it, then closes
// the connection; keeps the heads it read. Nothing is parsed or added. A server that keeps its
// connections answers every request of one until the client closes it, and only then takes the
// next connection.
class RawServer {
 public:
  using Answer = std::function<std::string(const std::string& head)>;
  enum class Connections { closed, kept };
  explicit RawServer(std::string fixed) : RawServer([fixed](const std::string&) { return fixed; }) {}
  explicit RawServer(Answer answer, Connections connections = Connections::closed)
      : answer_(std::move(answer)), keeps_connections_(connections == Connections::kept) {
    fd_ = listen_on_loopback(port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~RawServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
    }
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<std::string> heads() {
    std::lock_guard lock(mutex_);
    return heads_;
  }
  int connections() const { return connections_; }

 private:
  void serve() {
    while (!stopping_) {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      {
        // A server that stops while a kept connection waits for its next request wakes it.
        std::lock_guard lock(mutex_);
        if (stopping_) {
          ::close(client);
          return;
        }
        client_ = client;
      }
      ++connections_;
      do {
        const std::string head = read_head(client);
        if (head.empty()) break;
        {
          std::lock_guard lock(mutex_);
          heads_.push_back(head);
        }
        send_all(client, answer_(head));
      } while (keeps_connections_ && !stopping_);
      std::lock_guard lock(mutex_);
      ::shutdown(client, SHUT_RDWR);
      client_ = -1;
      ::close(client);
    }
  }

  Answer answer_;
  const bool keeps_connections_;
  int client_ = -1;  // the connection being answered
  std::atomic<int> connections_{0};
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

// Answers one connection's request with its pieces, each sent after its pause, then keeps the
// connection open, sending nothing more, until the server stops: a server that trickles its
// answer, or one that stalls.
class PacedServer {
 public:
  struct Piece {
    std::chrono::milliseconds pause;
    std::string bytes;
  };
  explicit PacedServer(std::vector<Piece> pieces) : pieces_(std::move(pieces)) {
    fd_ = listen_on_loopback(port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~PacedServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    woken_.notify_all();
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  void serve() {
    const int client = ::accept(fd_, nullptr, nullptr);
    if (client < 0) return;
    read_head(client);
    std::unique_lock lock(mutex_);
    for (const Piece& piece : pieces_) {
      if (woken_.wait_for(lock, piece.pause, [this] { return stopping_; })) break;
      send_all(client, piece.bytes);
    }
    woken_.wait(lock, [this] { return stopping_; });
    ::close(client);
  }

  const std::vector<Piece> pieces_;
  int fd_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool stopping_ = false;
  std::thread thread_;
};

// A port on which nothing listens.
inline int refused_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace quillfern::testing_servers
