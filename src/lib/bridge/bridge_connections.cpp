/*
 * Serves each accepted connection on a thread taken from a pool that grows up to `max_threads`, in
 * place of the HTTP library's own per-socket loop. `process_and_close_socket` wraps the socket in
 * a buffered `ConnectionStream` and serves requests on it one after another for as long as
 * `wait_for_request` sees a new one begin. The first request gets `first_request_timeout`; each
 * later one gets the keep-alive timeout. Waiting is done in slices of `stop_check_interval`, so
 * idle connections end soon after the server stops listening.
 */
#include "bridge/bridge_connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "bridge/growing_thread_pool.h"

namespace quillfern {
namespace {

using std::chrono::milliseconds;

// How often a connection waiting for its next request looks whether the server stops.
constexpr milliseconds stop_check_interval{200};

// A timeout and a failed poll both return false, so callers treat them alike as not ready; only
// EINTR is retried, with the full timeout again.
bool wait_for(socket_t sock, short events, milliseconds timeout) {
  pollfd watched{sock, events, 0};
  int ready;
  do {
    ready = ::poll(&watched, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

// For example, sec 1 and usec 500000 give 1500 ms; a remainder below a millisecond is dropped.
milliseconds as_milliseconds(time_t sec, time_t usec) { return milliseconds(sec * 1000 + usec / 1000); }

// Only IPv4 and IPv6 set `port`; any other family leaves `port` untouched and returns the zeroed
// buffer as text.
std::string address_text(const sockaddr_storage& address, int& port) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    port = ntohs(v4.sin_port);
    ::inet_ntop(AF_INET, &v4.sin_addr, text.data(), text.size());
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    port = ntohs(v6.sin6_port);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text.data(), text.size());
  }
  return text.data();
}

// One connection's socket, read through a buffer: the request parser reads its lines a byte
// at a time. Bytes of a next request sent early stay in the buffer for it.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(socket_t sock, milliseconds read_timeout, milliseconds write_timeout)
      : sock_(sock), read_timeout_(read_timeout), write_timeout_(write_timeout) {}

  bool has_buffered_bytes() const { return begin_ < end_; }

  bool is_readable() const override { return has_buffered_bytes() || wait_for(sock_, POLLIN, read_timeout_); }

  // The peer check makes a write to a page that has closed its end fail here, instead of after the
  // write timeout.
  bool is_writable() const override { return wait_for(sock_, POLLOUT, write_timeout_) && peer_is_open(); }

  // With an empty buffer, a request for at least a whole buffer is received straight into `ptr`.
  // Otherwise the buffer is refilled and served from: a parser asking for 1 byte gets 1, and up to
  // 4095 stay for later calls. Returns -1 on timeout, and 0 or below as `recv` gave it.
  ssize_t read(char* ptr, size_t size) override {
    if (!has_buffered_bytes()) {
      if (!wait_for(sock_, POLLIN, read_timeout_)) return -1;
      if (size >= buffer_.size()) return receive(ptr, size);
      const ssize_t got = receive(buffer_.data(), buffer_.size());
      if (got <= 0) return got;
      begin_ = 0;
      end_ = static_cast<size_t>(got);
    }
    const size_t count = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_.data() + begin_, count);
    begin_ += count;
    return static_cast<ssize_t>(count);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!wait_for(sock_, POLLOUT, write_timeout_)) return -1;
    ssize_t sent;
    do {
      sent = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) ip = address_text(address, port);
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) ip = address_text(address, port);
  }

  socket_t socket() const override { return sock_; }

 private:
  ssize_t receive(char* ptr, size_t size) const {
    ssize_t got;
    do {
      got = ::recv(sock_, ptr, size, 0);
    } while (got < 0 && errno == EINTR);
    return got;
  }

  // A peer that has closed its end reads as end of stream without waiting.
  bool peer_is_open() const {
    // When nothing is readable the peer counts as open. A peek of 0 bytes means the peer closed;
    // any error other than would-block also counts as closed.
    if (!wait_for(sock_, POLLIN, milliseconds(0))) return true;
    char byte;
    const ssize_t got = ::recv(sock_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
  }

  socket_t sock_;
  milliseconds read_timeout_;
  milliseconds write_timeout_;
  std::array<char, 4096> buffer_{};
  size_t begin_ = 0;
  size_t end_ = 0;
};

// Runs the library's connection jobs on the growing pool, so each open connection holds one
// thread, up to `max_threads`.
class GrowingTaskQueue final : public httplib::TaskQueue {
 public:
  explicit GrowingTaskQueue(std::size_t max_threads) : pool_(max_threads) {}
  void enqueue(std::function<void()> job) override { pool_.post(std::move(job)); }
  void shutdown() override { pool_.shutdown(); }

 private:
  GrowingThreadPool pool_;
};

// Whether a request has begun before `timeout` ends; false once the server stops listening.
bool wait_for_request(const ConnectionStream& stream, const std::atomic<socket_t>& listening, milliseconds timeout) {
  // Bytes of a request sent early already sit in the buffer, and polling the socket would not see
  // them.
  if (stream.has_buffered_bytes()) return true;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // `listening` is read again on every slice, so a stop is noticed within one
  // `stop_check_interval`.
  while (listening != INVALID_SOCKET) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= milliseconds(0)) return false;
    // Readable also when the peer has closed: reading the request then ends the connection.
    if (wait_for(stream.socket(), POLLIN, std::min(left, stop_check_interval))) return true;
  }
  return false;
}

}  // namespace

BridgeHttpServer::BridgeHttpServer(ConnectionLimits limits) : limits_(limits) {
  new_task_queue = [max_threads = limits.max_threads] { return new GrowingTaskQueue(max_threads); };
}

bool BridgeHttpServer::process_and_close_socket(socket_t sock) {
  ConnectionStream stream(sock, as_milliseconds(read_timeout_sec_, read_timeout_usec_),
                          as_milliseconds(write_timeout_sec_, write_timeout_usec_));
  bool served = false;
  // Only the first request waits `first_request_timeout`; after each served request the wait
  // becomes the keep-alive timeout.
  milliseconds wait = limits_.first_request_timeout;
  // `left` counts down from the keep-alive maximum, and the request with `left == 1` is marked as
  // the connection's last.
  for (size_t left = keep_alive_max_count_; left > 0 && wait_for_request(stream, svr_sock_, wait); --left) {
    bool closed = false;
    served = process_request(stream, left == 1, closed, nullptr);
    if (!served || closed) break;
    wait = std::chrono::seconds(keep_alive_timeout_sec_);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  // False when no request came, or when the last one was not served.
  return served;
}

}  // namespace quillfern
