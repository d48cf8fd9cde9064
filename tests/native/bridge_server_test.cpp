#include "bridge/bridge_server.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <set>

#include "bridge/command_router.h"
#include "local_servers.h"

namespace quillfern {
namespace {

using nlohmann::json;
using testing_servers::LocalHttpServer;

// Fills `bytes` with i*31 + i/7 wrapped to a char, so the body varies from byte to byte and
// includes NUL and high bytes.
std::string body_text(int bytes) {
  std::string body(static_cast<size_t>(bytes), '\0');
  for (int i = 0; i < bytes; ++i) body[static_cast<size_t>(i)] = static_cast<char>(i * 31 + i / 7);
  return body;
}

// 3 MiB, built once: the body /big serves and the raw bytes the tests expect back from it.
const std::string big_body = body_text(3 << 20);

// A function-local static, so one upstream starts on first use and every test in the process
// shares it. /small holds a NUL and a 0xff byte to check binary transport; /empty answers 200 with
// no body.
LocalHttpServer& upstream() {
  static LocalHttpServer server([](httplib::Server& s) {
    s.Get("/small", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string("\x00\x0a\xff", 3), "application/octet-stream");
    });
    s.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(big_body, "application/octet-stream");
    });
  });
  return server;
}

// A bridge with the real commands, a dialog stand-in and a plain handler.
class Bridge {
 public:
  // `prefix` and `origin` become BridgeConfig's prefix and allow_origin. `first_request_timeout`
  // limits how long a new connection may stay open before its first request, as
  // OnlyConnectionsThatSentARequestAreKeptOpen shows.
  explicit Bridge(std::string prefix = "", std::string origin = "*",
                  std::chrono::milliseconds first_request_timeout = std::chrono::seconds(10))
      : runtime_(command_worker_threads) {
    BridgeConfig config;
    config.prefix = std::move(prefix);
    config.allow_origin = std::move(origin);
    config.first_request_timeout = first_request_timeout;
    // Captures `this`. state_ and runtime_ are declared before server_, so they are built before
    // the server starts and, destroyed in reverse order, outlive it.
    config.commands = [this](Invocation invocation) { return command_router(std::move(invocation), state_, runtime_); };
    config.services = [](const std::string& name, const json& args, std::function<void(ServiceAnswer)> answer) {
      if (name == "plugin:dialog|open") return answer(json(args["options"]["title"]));
      answer(CommandError{"no " + name});
    };
    // Serves only /index.html. Its body names the request method, so a test can tell a GET from a
    // PUT, and the CSP header checks that extra headers pass through.
    config.plain = [](const PlainRequest& request) -> std::optional<PlainResponse> {
      if (request.path != "/index.html") return std::nullopt;
      return PlainResponse{
          200, "text/html", request.method + " page", {{"Content-Security-Policy", "default-src 'self'"}}};
    };
    server_ = std::make_unique<BridgeServer>(std::move(config));
    // Port 0 lets the system pick a free port; start reports the one chosen, read back through
    // value().
    port_ = server_->start(0).value();
  }
  httplib::Client client() const { return httplib::Client("127.0.0.1", port_); }
  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  std::shared_ptr<const AppState> state_ = make_app_state().value();
  GrowingThreadPool runtime_;
  int port_ = 0;
  std::unique_ptr<BridgeServer> server_;
};

// The arguments go as JSON text with a text/plain type, as the page sends them. Accept chooses
// whether a byte result comes back raw or as a JSON array of numbers.
httplib::Result post(httplib::Client& client, const std::string& path, const json& args, const char* accept) {
  return client.Post(path, {{"Accept", accept}}, args.dump(), "text/plain;charset=UTF-8");
}

TEST(BridgeServer, ByteResultsRawOrAsJsonText) {
  Bridge bridge;
  auto client = bridge.client();
  const struct {
    const char* path;
    std::string raw;
  } cases[] = {{"/small", std::string("\x00\x0a\xff", 3)}, {"/empty", ""}, {"/big", big_body}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const json args{{"url", upstream().url(c.path)}};
    auto raw = post(client, "/ipc/fetch_url", args, "application/octet-stream");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->status, 200);
    EXPECT_EQ(raw->get_header_value("Content-Type"), "application/octet-stream");
    EXPECT_EQ(raw->body, c.raw);
    auto text = post(client, "/ipc/fetch_url", args, "application/json");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->status, 200);
    EXPECT_EQ(text->get_header_value("Content-Type"), "application/json; charset=utf-8");
    const auto values = json::parse(text->body).get<std::vector<unsigned char>>();
    EXPECT_EQ(std::string(values.begin(), values.end()), c.raw);
  }
  auto small = post(client, "/ipc/fetch_url", {{"url", upstream().url("/small")}}, "application/json");
  EXPECT_EQ(small->body, "[0,10,255]");
}

TEST(BridgeServer, ErrorsAndOtherResults) {
  Bridge bridge;
  auto client = bridge.client();
  // Errors come back as 400 with the message as a JSON string. Command names are matched
  // case-sensitively, a missing argument names its key, and an upstream 404 becomes its status
  // text. Percent-encoded ':' and '|' in the path are decoded before the service name is looked
  // up.
  const struct {
    const char* path;
    json args;
    int status;
    std::string body;
  } cases[] = {
      {"/ipc/Fetch_url", json::object(), 400, "\"Command Fetch_url not found\""},
      {"/ipc/fetch_url", json::object(), 400,
       "\"invalid args `url` for command `fetch_url`: command fetch_url missing required key url\""},
      {"/ipc/fetch_url", {{"url", upstream().url("/nothing-here")}}, 400, "\"HTTP 404 Not Found\""},
      {"/ipc/save_file",
       {{"path", "relative"}, {"data", json::array()}},
       400,
       "\"Refusing to save to \\\"relative\\\": the path must be absolute and hold no \\\".\\\" or \\\"..\\\" part\""},
      {"/ipc/plugin%3Adialog%7Copen",
       {{"options", {{"directory", true}, {"title", "Select download folder"}}}},
       200,
       "\"Select download folder\""},
      {"/ipc/plugin%3Adialog%7Cconfirm", {{"message", "?"}}, 400, "\"no plugin:dialog|confirm\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The web view accepts compressed answers; a few-byte JSON answer is cheaper sent as it is.
    auto res = client.Post(c.path, {{"Accept", "application/octet-stream"}, {"Accept-Encoding", "br, gzip"}},
                           c.args.dump(), "text/plain;charset=UTF-8");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    // Even under Accept octet-stream, a result that is not bytes comes back as JSON.
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_FALSE(res->has_header("Content-Encoding"));
    EXPECT_EQ(res->body, c.body);
    // Every answer, error or not, carries the configured origin and no-store.
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
  }
}

TEST(BridgeServer, CorsPreflightAndPlainRequests) {
  Bridge bridge;
  auto client = bridge.client();
  // A preflight answers 204 with the allowed methods and headers, which the browser may cache for
  // 600 seconds.
  auto options = client.Options("/ipc/fetch_url");
  ASSERT_TRUE(options);
  EXPECT_EQ(options->status, 204);
  EXPECT_EQ(options->get_header_value("Access-Control-Allow-Methods"), "POST, PUT");
  EXPECT_EQ(options->get_header_value("Access-Control-Allow-Headers"), "content-type, accept");
  EXPECT_EQ(options->get_header_value("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(options->get_header_value("Access-Control-Max-Age"), "600");

  // The page calls with PUT, answered like POST.
  auto put = client.Put("/ipc/Fetch_url", {{"Accept", "application/json"}}, "{}", "text/plain;charset=UTF-8");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 400);
  EXPECT_EQ(put->body, "\"Command Fetch_url not found\"");

  auto page = client.Get("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "GET page");
  EXPECT_EQ(page->get_header_value("Content-Security-Policy"), "default-src 'self'");
  // Paths the plain handler declines answer 404.
  EXPECT_EQ(client.Get("/elsewhere")->status, 404);
  EXPECT_EQ(client.Get("/ipc/fetch_url")->status, 404) << "commands are POSTed";
}

TEST(BridgeServer, SecretPrefixGuardsEveryPath) {
  Bridge bridge("/s3cr3t", "quillfern://localhost");
  auto client = bridge.client();
  const json args{{"url", upstream().url("/small")}};
  // The prefix must be the whole first path segment. A longer or shorter segment, or the prefix
  // further down the path, answers 404, and so do plain pages outside it.
  for (const char* path :
       {"/ipc/fetch_url", "/s3cr3tx/ipc/fetch_url", "/s3cr3/ipc/fetch_url", "/x/s3cr3t/ipc/fetch_url"}) {
    SCOPED_TRACE(path);
    auto refused = post(client, path, args, "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 404);
  }
  EXPECT_EQ(client.Get("/index.html")->status, 404);
  auto ok = post(client, "/s3cr3t/ipc/fetch_url", args, "application/json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->body, "[0,10,255]");
  // With a prefix, the bridge sends back its configured origin instead of "*".
  EXPECT_EQ(ok->get_header_value("Access-Control-Allow-Origin"), "quillfern://localhost");
  EXPECT_EQ(client.Get("/s3cr3t/index.html")->body, "GET page");
}

TEST(BridgeServer, OnlyItsOwnPagesOriginReachesIt) {
  Bridge dev;
  Bridge shell("/s3cr3t", "quillfern://localhost");
  const json args{{"url", upstream().url("/small")}};
  const struct {
    const Bridge& bridge;
    std::string path;
    std::string origin;
    int status;
  } cases[] = {
      {dev, "/ipc/fetch_url", "", 200},
      {dev, "/ipc/fetch_url", dev.origin(), 200},
      {dev, "/ipc/fetch_url", "http://example.com", 403},
      {dev, "/ipc/fetch_url", "null", 403},
      {dev, "/index.html", "http://example.com", 403},
      {shell, "/s3cr3t/ipc/fetch_url", "quillfern://localhost", 200},
      {shell, "/s3cr3t/ipc/fetch_url", "http://127.0.0.1:1", 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " from " + c.origin);
    auto client = c.bridge.client();
    httplib::Headers headers{{"Accept", "application/json"}};
    // The empty case leaves the Origin header out rather than sending it empty.
    if (!c.origin.empty()) headers.emplace("Origin", c.origin);
    auto res = client.Post(c.path, headers, args.dump(), "text/plain;charset=UTF-8");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(res->body, "[0,10,255]");
    }
  }
}

TEST(BridgeServer, ManyWaitingCallsAllGetAnswered) {
  constexpr int calls = 40;
  std::mutex mutex;
  std::condition_variable arrived;
  int waiting = 0;
  LocalHttpServer slow([&](httplib::Server& s) {
    // The upstream gets calls + 8 worker threads, so all 40 handlers can block at once and the
    // only limit under test is the bridge's.
    s.new_task_queue = [] { return new httplib::ThreadPool(calls + 8); };
    s.Get(R"(/slow/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock lock(mutex);
      ++waiting;
      arrived.notify_all();
      // Every answer waits until all calls are in flight at once.
      if (!arrived.wait_for(lock, std::chrono::seconds(20), [&] { return waiting >= calls; })) res.status = 503;
      // After the 20 s wait the status is 503, which turns the bridge's answer into an error text
      // instead of the index. A bridge that cannot keep 40 fetches waiting at once therefore fails
      // this test instead of hanging it.
      res.set_content(req.matches[1].str(), "text/plain");
    });
  });
  Bridge bridge;
  std::vector<std::future<std::string>> answers;
  for (int i = 0; i < calls; ++i) {
    // Each call gets its own thread and client, so the 40 requests reach the bridge on separate
    // connections; the 30 s read limit outlasts the upstream's 20 s wait.
    answers.push_back(std::async(std::launch::async, [&, i] {
      auto client = bridge.client();
      client.set_read_timeout(30, 0);
      auto res =
          post(client, "/ipc/fetch_url", {{"url", slow.url("/slow/" + std::to_string(i))}}, "application/octet-stream");
      return res ? res->body : std::string("no answer");
    }));
  }
  // Answers are matched by index: each call must get its own body back.
  for (int i = 0; i < calls; ++i) EXPECT_EQ(answers[static_cast<size_t>(i)].get(), std::to_string(i));
}

// A TCP connection to the bridge port that the test writes and reads by hand.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A 10-second receive limit, so a read that gets nothing returns instead of blocking the test;
    // an expired limit also makes receive return what was gathered.
    const timeval limit{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  void send_text(const std::string& text) const {
    // MSG_NOSIGNAL: writing to a connection the server has closed fails with an error instead of
    // raising SIGPIPE.
    ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
  }
  // What arrives until it ends with `end` or the server closes the connection.
  std::string receive(std::string_view end = "") const {
    std::string text;
    char buffer[4096];
    // With an empty `end` the loop runs once, so receive returns one recv's bytes. A result of 0
    // (closed) or below (error or time-out) stops it with what was gathered so far.
    do {
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      text.append(buffer, static_cast<size_t>(got));
    } while (!end.empty() && !text.ends_with(end));
    return text;
  }

 private:
  int fd_;
};

// A host that takes connections and never answers: requests to it hang until released.
class SilentHost {
 public:
  SilentHost()
      : server_([this](httplib::Server& s) {
          // 100 handler threads, more than the 80 hanging calls of the test that uses it, so every
          // request reaches the handler and is counted.
          s.new_task_queue = [] { return new httplib::ThreadPool(100); };
          s.Get(".*", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            ++hanging_;
            changed_.notify_all();
            // Each handler waits on changed_ until release(); hanging_ counts those waiting, and
            // once let go they answer 503.
            changed_.wait(lock, [this] { return released_; });
            res.status = 503;
          });
        }) {}
  // Releases in the destructor body, before any member is destroyed. Blocked handlers are woken
  // while mutex_ and changed_ still exist, before server_, declared last and so destroyed first,
  // goes away.
  ~SilentHost() { release(); }
  std::string url() const { return server_.url("/dead"); }
  // Whether that many requests hang at once (false after a while).
  bool wait_until_hanging(int calls) {
    std::unique_lock lock(mutex_);
    // Waits on the count, not on single arrivals: true once `calls` handlers are blocked together,
    // false after 20 s.
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return hanging_ >= calls; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int hanging_ = 0;
  bool released_ = false;
  LocalHttpServer server_;
};

// Answers `calls` fetches of a small body at once, each on its own connection; "no answer" for a
// call that got none within the client's time limit.
std::vector<std::string> small_fetches_at_once(const Bridge& bridge, const std::string& url, int calls) {
  std::vector<std::future<std::string>> answers;
  for (int i = 0; i < calls; ++i) {
    // The lambda captures `bridge` and `url` by reference; both outlive it because every future is
    // waited on below before returning.
    answers.push_back(std::async(std::launch::async, [&] {
      auto client = bridge.client();
      client.set_read_timeout(20, 0);
      auto res = post(client, "/ipc/fetch_url", {{"url", url}}, "application/json");
      return res ? res->body : std::string("no answer");
    }));
  }
  std::vector<std::string> bodies;
  for (auto& answer : answers) bodies.push_back(answer.get());
  return bodies;
}

TEST(BridgeServer, IdleConnectionsKeepNoCallWaiting) {
  // Far longer than the calls may wait: only taking them at once lets them through.
  Bridge bridge("", "*", std::chrono::minutes(2));
  std::vector<std::unique_ptr<RawConnection>> idle;
  // 200 connections that never send a request. The 20 calls below must get through while all of
  // them are open, within the 20-second read limit.
  for (int i = 0; i < 200; ++i) idle.push_back(std::make_unique<RawConnection>(bridge.port()));
  const auto bodies = small_fetches_at_once(bridge, upstream().url("/small"), 20);
  EXPECT_EQ(bodies, std::vector<std::string>(20, "[0,10,255]"));
}

TEST(BridgeServer, CallsHangingOnADeadHostKeepNoOtherCallWaiting) {
  // Here each call holds four sockets in this one process (the test's and the bridge's ends of
  // the call, the bridge's and the server's ends of its fetch): all of them at once stay well
  // within the open-file limit of 1024 that many machines set.
  constexpr int hanging_calls = 80;
  // 100 quick calls made while 80 others hang; "[111,107]" is "ok" as a JSON array of bytes.
  constexpr int small_calls = 100;
  Bridge bridge;
  LocalHttpServer live([](httplib::Server& s) {
    // 64 worker threads, so the live host can answer many of the 100 calls at once.
    s.new_task_queue = [] { return new httplib::ThreadPool(64); };
    s.Get("/small", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  });
  SilentHost dead;
  std::vector<std::future<std::string>> hanging;
  for (int i = 0; i < hanging_calls; ++i) {
    hanging.push_back(std::async(std::launch::async, [&] {
      auto client = bridge.client();
      client.set_read_timeout(90, 0);
      auto res = post(client, "/ipc/fetch_url", {{"url", dead.url()}}, "application/json");
      return res ? res->body : std::string("no answer");
    }));
  }
  // All 80 must be waiting on the dead host before the quick calls start, or the test would not
  // show that the two kinds are kept apart.
  EXPECT_TRUE(dead.wait_until_hanging(hanging_calls)) << "every call reaches the host at once";
  const auto bodies = small_fetches_at_once(bridge, live.url("/small"), small_calls);
  EXPECT_EQ(bodies, std::vector<std::string>(small_calls, "[111,107]"));
  dead.release();
  // Once released, every hanging call gets the dead host's 503 as an error text.
  for (auto& call : hanging) EXPECT_EQ(call.get(), "\"HTTP 503 Service Unavailable\"");
}

TEST(BridgeServer, OnlyConnectionsThatSentARequestAreKeptOpen) {
  // 200 ms for a new connection to send its first request.
  const auto timeout = std::chrono::milliseconds(200);
  Bridge bridge("", "*", timeout);
  RawConnection silent(bridge.port());
  // A connection that never sends is closed without a byte written to it.
  EXPECT_EQ(silent.receive(), "") << "closed without an answer";

  RawConnection used(bridge.port());
  const std::string request = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  used.send_text(request);
  EXPECT_TRUE(used.receive("GET page").ends_with("GET page"));
  // Waits three times the time-out after a request: the first-request limit must no longer apply
  // to this connection.
  std::this_thread::sleep_for(timeout * 3);
  used.send_text(request);
  EXPECT_TRUE(used.receive("GET page").ends_with("GET page")) << "kept alive past the first request's time-out";
}

// ---- batches: several calls in one request, each answer a frame on one stream ----

struct Frame {
  // One decoded frame of a batch answer; `index` is the call's position in the batch, not the
  // order in which answers came.
  std::uint32_t index;
  int kind;  // 0 JSON text, 1 raw bytes, 2 error text
  std::string payload;
};

// Each frame is 13 header bytes: a 4-byte little-endian index, a kind byte and an 8-byte
// little-endian payload length, then the payload. 02 00 00 00 01 03 00 00 00 00 00 00 00 followed
// by three bytes is call 2's raw answer of length 3.
std::vector<Frame> read_frames(const std::string& body) {
  std::vector<Frame> frames;
  std::size_t at = 0;
  const auto le = [&](std::size_t from, int bytes) {
    std::uint64_t value = 0;
    // Reads from the highest address down, shifting left each time, which assembles a
    // little-endian value.
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(body[from + i]);
    return value;
  };
  // Stops when fewer than 13 bytes remain; the check below then catches a partial frame or stray
  // trailing bytes.
  while (at + 13 <= body.size()) {
    const auto length = le(at + 5, 8);
    frames.push_back({static_cast<std::uint32_t>(le(at, 4)), static_cast<unsigned char>(body[at + 4]),
                      body.substr(at + 13, length)});
    at += 13 + length;
  }
  EXPECT_EQ(at, body.size()) << "the body ends with a whole frame";
  return frames;
}

// The single call's path, its name percent-encoded as the page does it.
std::string ipc_path(const std::string& name) {
  std::string path = "/ipc/";
  // Only ':' and '|' are encoded, which is enough for the names used here: plugin:dialog|open
  // becomes /ipc/plugin%3Adialog%7Copen.
  for (char c : name) path += c == ':' ? "%3A" : c == '|' ? "%7C" : std::string(1, c);
  return path;
}

// `width` is how many of the batch's calls may run at once.
json batch_of(const std::vector<json>& calls, int width) { return {{"width", width}, {"calls", calls}}; }

// Part `part` of the batch group `group`.
json part_of(const std::vector<json>& calls, int width, const std::string& group, int part) {
  // `group` and `part` tie several batch requests together: parts of a group share one width and
  // start in part order.
  json batch = batch_of(calls, width);
  batch["group"] = group;
  batch["part"] = part;
  return batch;
}

// An upstream whose "/held" answers after 50 ms.
void serve_held(httplib::Server& s) {
  s.Get("/held", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    res.set_content("x", "application/octet-stream");
  });
}

// PUT, as the page sends batches; the answer comes back as frames whatever each result's type.
httplib::Result put_batch(httplib::Client& client, const json& batch, const std::string& path = "/ipc-batch") {
  return client.Put(path, {{"Accept", "application/octet-stream"}}, batch.dump(), "text/plain;charset=UTF-8");
}

TEST(BridgeBatch, EachAnswerIsWhatTheSingleCallGets) {
  Bridge bridge;
  auto client = bridge.client();
  const struct {
    const char* name;
    json args;
    bool bytes;
  } cases[] = {
      {"fetch_url", {{"url", upstream().url("/small")}}, true},
      {"fetch_url", {{"url", upstream().url("/small")}}, false},
      {"fetch_url", {{"url", upstream().url("/empty")}}, true},
      {"fetch_url", {{"url", upstream().url("/big")}}, true},
      {"fetch_url", {{"url", upstream().url("/nothing-here")}}, true},
      {"fetch_url", json::object(), true},
      {"Fetch_url", json::object(), false},
      {"save_file", {{"path", "relative"}, {"data", json::array()}}, false},
      {"plugin:dialog|open", {{"options", {{"title", "Select download folder"}}}}, false},
      {"plugin:dialog|confirm", {{"message", "?"}}, false},
  };
  std::vector<json> calls;
  // Each call carries its name, its args and whether its result is wanted as bytes; the batch runs
  // them four at a time.
  for (const auto& c : cases) calls.push_back({{"name", c.name}, {"args", c.args}, {"bytes", c.bytes}});
  auto res = put_batch(client, batch_of(calls, 4));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The answer is sent chunked, with no length given up front.
  EXPECT_EQ(res->get_header_value("Transfer-Encoding"), "chunked");
  const auto frames = read_frames(res->body);
  ASSERT_EQ(frames.size(), std::size(cases));
  std::set<std::uint32_t> answered;
  for (const Frame& frame : frames) {
    ASSERT_LT(frame.index, std::size(cases));
    answered.insert(frame.index);
    const auto& c = cases[frame.index];
    SCOPED_TRACE(std::string(c.name) + " " + c.args.dump() + (c.bytes ? " as bytes" : ""));
    // Each frame is compared with the single call its case describes, made afterwards on the same
    // client.
    auto single = client.Post(ipc_path(c.name), {{"Accept", c.bytes ? "application/octet-stream" : "application/json"}},
                              c.args.dump(), "text/plain;charset=UTF-8");
    ASSERT_TRUE(single);
    // A 400 single answer is an error: the frame must be of kind 2 and hold the bare message, and
    // encoding that as a JSON string must give the single body.
    if (single->status == 400) {
      EXPECT_EQ(frame.kind, 2);
      EXPECT_EQ(json(frame.payload).dump(), single->body) << "the error text as it stands in the single answer";
    } else {
      // Otherwise kind 1 for a raw-bytes answer, kind 0 for JSON text, and the payload must equal
      // the single body byte for byte.
      EXPECT_EQ(frame.kind, single->get_header_value("Content-Type") == "application/octet-stream" ? 1 : 0);
      EXPECT_EQ(frame.payload, single->body);
    }
  }
  EXPECT_EQ(answered.size(), std::size(cases)) << "every call answered once";
}

TEST(BridgeBatch, StartsInOrderWidthAtATimeAndStreamsEachAnswerWhenItIsReady) {
  // The first call's answer is held until the page has read every other one: only a stream that
  // sends each answer as it is ready gets there.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> arrivals;
  // answered_before[i] holds how many calls had answered when call i reached the upstream; -1
  // until it arrives.
  std::vector<int> answered_before(12, -1);
  int answered = 0;
  int running = 0;
  int most_running = 0;
  bool others_read = false;
  LocalHttpServer upstream_server([&](httplib::Server& s) {
    s.Get(R"(/call/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
      const int index = std::stoi(req.matches[1].str());
      std::unique_lock lock(mutex);
      arrivals.push_back(index);
      answered_before.at(index) = answered;
      most_running = std::max(most_running, ++running);
      changed.notify_all();
      // The first three run together; only then does any of them answer.
      if (index < 3) changed.wait_for(lock, std::chrono::seconds(20), [&] { return most_running == 3; });
      // Call 0 stays open until the page has read the other 11 frames, so it holds one of the
      // three places throughout and the rest run two at a time.
      if (index == 0) changed.wait_for(lock, std::chrono::seconds(20), [&] { return others_read; });
      --running;
      ++answered;
      res.set_content(std::to_string(index), "application/octet-stream");
    });
  });
  constexpr int calls = 12;
  std::vector<json> batch;
  for (int i = 0; i < calls; ++i)
    batch.push_back({{"name", "fetch_url"},
                     {"args", {{"url", upstream_server.url("/call/" + std::to_string(i))}}},
                     {"bytes", true}});
  Bridge bridge;
  auto client = bridge.client();
  client.set_read_timeout(30, 0);
  std::string body;
  httplib::Request req;
  req.method = "PUT";
  req.path = "/ipc-batch";
  req.headers = {{"Accept", "application/octet-stream"}, {"Content-Type", "text/plain;charset=UTF-8"}};
  req.body = batch_of(batch, 3).dump();
  // Collects the body as it arrives and sets others_read once 11 whole frames are in, which lets
  // call 0 answer.
  req.content_receiver = [&](const char* data, std::size_t length, std::uint64_t, std::uint64_t) {
    body.append(data, length);
    if (read_frames(body).size() == calls - 1) {
      std::lock_guard lock(mutex);
      others_read = true;
      changed.notify_all();
    }
    return true;
  };
  auto res = client.send(req);
  ASSERT_TRUE(res);
  const auto frames = read_frames(body);
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(calls));
  EXPECT_EQ(frames.back().index, 0u) << "the held call answers last";
  EXPECT_EQ(frames.back().payload, "0");
  std::lock_guard lock(mutex);
  EXPECT_TRUE(others_read);
  // Calls that run together reach the server in any order; each starts when an earlier one has
  // answered and left it a place.
  for (int i = 0; i < calls; ++i) EXPECT_GE(answered_before[i], i - 2) << "call " << i;
  // Every call reached the upstream exactly once: 12 distinct indexes.
  EXPECT_EQ(std::set<int>(arrivals.begin(), arrivals.end()).size(), static_cast<std::size_t>(calls));
  // Exactly three: the first three are made to meet, and no more may run at once.
  EXPECT_EQ(most_running, 3);
}

TEST(BridgeBatch, PartsOfAGroupShareTheWidthAndStartInOrder) {
  // Part 1 is sent while part 0 runs: it starts no call before part 0 has started all of its own,
  // and never do more than `width` run in all. Part 2 then comes while part 1 runs.
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<int> arrivals;
  int running = 0;
  int most_running = 0;
  LocalHttpServer upstream_server([&](httplib::Server& s) {
    s.Get(R"(/call/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex);
        arrivals.push_back(std::stoi(req.matches[1].str()));
        most_running = std::max(most_running, ++running);
      }
      arrived.notify_all();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      {
        std::lock_guard lock(mutex);
        --running;
      }
      res.set_content(req.matches[1].str(), "application/octet-stream");
    });
  });
  constexpr int per_part = 6;
  // Part n holds calls n*6 to n*6+5, all in group "download-7" at width 3; each URL carries the
  // call's number across the whole group.
  const auto part = [&](int number) {
    std::vector<json> calls;
    for (int i = 0; i < per_part; ++i) {
      const std::string url = upstream_server.url("/call/" + std::to_string(number * per_part + i));
      calls.push_back({{"name", "fetch_url"}, {"args", {{"url", url}}}, {"bytes", true}});
    }
    return part_of(calls, 3, "download-7", number);
  };
  Bridge bridge;
  // Each sending thread writes only its own element.
  std::vector<std::string> bodies(3);
  const auto send = [&](int number) {
    auto client = bridge.client();
    client.set_read_timeout(30, 0);
    auto res = put_batch(client, part(number));
    if (res) bodies[number] = res->body;
  };
  // A part is sent only once a call of the part before has reached the server, so that the parts
  // reach the bridge in order however slowly this machine runs.
  const auto wait_for_a_call_of = [&](int number) {
    std::unique_lock lock(mutex);
    arrived.wait_for(lock, std::chrono::seconds(10), [&] {
      // call / per_part is the part a call belongs to: call 8 is in part 1.
      return std::any_of(arrivals.begin(), arrivals.end(), [&](int call) { return call / per_part == number; });
    });
  };
  std::thread first(send, 0);
  wait_for_a_call_of(0);
  std::thread middle(send, 1);
  wait_for_a_call_of(1);
  std::thread last(send, 2);
  first.join();
  middle.join();
  last.join();
  for (int number = 0; number < 3; ++number) {
    const auto frames = read_frames(bodies[number]);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(per_part)) << "part " << number;
    // Frame indexes count from 0 within each part, so part 1's frame 2 must carry 8.
    for (const Frame& frame : frames) EXPECT_EQ(frame.payload, std::to_string(number * per_part + frame.index));
  }
  std::lock_guard lock(mutex);
  ASSERT_EQ(arrivals.size(), 3u * per_part);
  EXPECT_LE(most_running, 3);
  // Calls that run together reach the server in any order, but no call overtakes one listed
  // three or more places before it, across the parts too.
  for (std::size_t at = 0; at < arrivals.size(); ++at)
    for (std::size_t later_at = at + 1; later_at < arrivals.size(); ++later_at)
      EXPECT_LT(arrivals[at] - arrivals[later_at], 3) << "call " << arrivals[later_at] << " overtook " << arrivals[at];
}

TEST(BridgeBatch, APartThatNeverCameIsNotWaitedFor) {
  // Part 1's request failed on the way: part 2, sent while part 0 runs, runs once part 0 has
  // started its calls; part 1, should it come after all, runs too.
  LocalHttpServer upstream_server(serve_held);
  const json call = {{"name", "fetch_url"}, {"args", {{"url", upstream_server.url("/held")}}}, {"bytes", true}};
  Bridge bridge;
  const auto send = [&](int number, std::size_t& answers) {
    // Four calls at width 2 in group "g"; each waits 50 ms at the upstream, so a part takes about
    // 100 ms.
    const json batch = part_of(std::vector<json>(4, call), 2, "g", number);
    auto client = bridge.client();
    client.set_read_timeout(10, 0);
    auto res = put_batch(client, batch);
    if (res) answers = read_frames(res->body).size();
  };
  std::size_t answers[3] = {0, 0, 0};
  std::thread first([&] { send(0, answers[0]); });
  // 20 ms in, part 0 is running when part 2 arrives with part 1 still absent.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  send(2, answers[2]);
  first.join();
  // Part 1 comes only after part 0 has finished and part 2 has run.
  send(1, answers[1]);
  for (std::size_t got : answers) EXPECT_EQ(got, 4u);
}

TEST(BridgeBatch, AGroupWhosePageHasGoneLetsItsNextPartRun) {
  LocalHttpServer upstream_server(serve_held);
  const json call = {{"name", "fetch_url"}, {"args", {{"url", upstream_server.url("/held")}}}, {"bytes", true}};
  // Part 0 holds 40 calls of 50 ms at width 2, about a second's work, and its reader gives up at
  // the first data; part 1 of the same group must still get its three answers.
  const json gone = part_of(std::vector<json>(40, call), 2, "g", 0);
  const json next = part_of(std::vector<json>(3, call), 2, "g", 1);
  Bridge bridge;
  std::thread page([&] {
    auto client = bridge.client();
    httplib::Request req;
    req.method = "PUT";
    req.path = "/ipc-batch";
    req.headers = {{"Accept", "application/octet-stream"}, {"Content-Type", "text/plain;charset=UTF-8"}};
    req.body = gone.dump();
    // Returning false from the receiver makes the client abandon the response at its first bytes,
    // like a page that has gone.
    req.content_receiver = [](const char*, std::size_t, std::uint64_t, std::uint64_t) { return false; };
    client.send(req);
    client.stop();
  });
  // Gives part 0 a head start, so part 1 reaches the bridge after it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto client = bridge.client();
  client.set_read_timeout(10, 0);
  auto res = put_batch(client, next);
  page.join();
  ASSERT_TRUE(res);
  EXPECT_EQ(read_frames(res->body).size(), 3u);
}

TEST(BridgeBatch, GuardedByTheSecretAndTheOriginAsSingleCalls) {
  Bridge shell("/s3cr3t", "quillfern://localhost");
  // The call has no "bytes" key, so its answer is JSON text and the frame payload is "[0,10,255]".
  const json batch = batch_of({{{"name", "fetch_url"}, {"args", {{"url", upstream().url("/small")}}}}}, 1);
  // The batch path is guarded like single calls: a missing or altered prefix gives 404, a foreign
  // or "null" origin 403. Under /ipc/ the same word is read as a command named "ipc-batch", which
  // is unknown, hence 400.
  const struct {
    std::string path;
    std::string origin;
    int status;
  } cases[] = {
      {"/ipc-batch", "quillfern://localhost", 404},
      {"/s3cr3tx/ipc-batch", "quillfern://localhost", 404},
      {"/s3cr3t/ipc-batch", "http://example.com", 403},
      {"/s3cr3t/ipc-batch", "null", 403},
      {"/s3cr3t/ipc/ipc-batch", "quillfern://localhost", 400},  // a command of that name
      {"/s3cr3t/ipc-batch", "quillfern://localhost", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " from " + c.origin);
    auto client = shell.client();
    auto res = client.Put(c.path, {{"Accept", "application/octet-stream"}, {"Origin", c.origin}}, batch.dump(),
                          "text/plain;charset=UTF-8");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    if (c.status == 200) {
      const auto frames = read_frames(res->body);
      ASSERT_EQ(frames.size(), 1u);
      EXPECT_EQ(frames[0].payload, "[0,10,255]");
    }
  }
}

TEST(BridgeBatch, AnIllFormedBatchIsRefusedAsAWhole) {
  Bridge bridge;
  auto client = bridge.client();
  const json call = {{"name", "Fetch_url"}};
  // Each case refuses the whole request with 400: bad JSON, a missing, zero or negative width,
  // calls that are not an array, a call without a string name, a group without a part, an empty or
  // non-string group, or a negative part.
  const struct {
    std::string body;
    std::string error_start;
  } cases[] = {
      {"{", "\"invalid JSON arguments: "},
      {json{{"calls", {call}}}.dump(), "\"invalid call batch\""},
      {json{{"width", 0}, {"calls", {call}}}.dump(), "\"invalid call batch\""},
      {json{{"width", -2}, {"calls", {call}}}.dump(), "\"invalid call batch\""},
      {json{{"width", 2}, {"calls", call}}.dump(), "\"invalid call batch\""},
      {json{{"width", 2}, {"calls", {{{"args", json::object()}}}}}.dump(), "\"invalid call batch\""},
      {json{{"width", 2}, {"calls", {{{"name", 7}}}}}.dump(), "\"invalid call batch\""},
      {json{{"width", 2}, {"calls", {call}}, {"group", "g"}}.dump(), "\"invalid call batch\""},
      {json{{"width", 2}, {"calls", {call}}, {"group", ""}, {"part", 0}}.dump(), "\"invalid call batch\""},
      {json{{"width", 2}, {"calls", {call}}, {"group", 3}, {"part", 0}}.dump(), "\"invalid call batch\""},
      {json{{"width", 2}, {"calls", {call}}, {"group", "g"}, {"part", -1}}.dump(), "\"invalid call batch\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto res = client.Put("/ipc-batch", {{"Accept", "application/octet-stream"}}, c.body, "text/plain;charset=UTF-8");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_TRUE(res->body.starts_with(c.error_start)) << res->body;
  }
  // An empty batch is valid and answers 200 with no frames.
  auto empty = put_batch(client, batch_of({}, 8));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 200);
  EXPECT_EQ(empty->body, "");
  // Calls that answer at once, many more than the width: every one answered, none twice.
  std::vector<json> unknown(5000, call);
  auto many = put_batch(client, batch_of(unknown, 8));
  ASSERT_TRUE(many);
  // seen counts frames per index: at() fails on an index past 4999, and the count check below
  // fails on any index missing or repeated.
  std::vector<int> seen(unknown.size());
  for (const Frame& frame : read_frames(many->body)) {
    // An error frame carries the bare message, not the quoted JSON of the single answer.
    EXPECT_EQ(frame.payload, "Command Fetch_url not found");
    ++seen.at(frame.index);
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(unknown.size()));
}

TEST(BridgeBatch, NoFurtherCallStartsOnceThePageHasGone) {
  std::atomic<int> arrivals = 0;
  LocalHttpServer upstream_server([&](httplib::Server& s) {
    s.Get("/held", [&](const httplib::Request&, httplib::Response& res) {
      ++arrivals;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      res.set_content("x", "application/octet-stream");
    });
  });
  const json call = {{"name", "fetch_url"}, {"args", {{"url", upstream_server.url("/held")}}}, {"bytes", true}};
  Bridge bridge;
  auto client = bridge.client();
  httplib::Request req;
  req.method = "PUT";
  req.path = "/ipc-batch";
  req.headers = {{"Accept", "application/octet-stream"}, {"Content-Type", "text/plain;charset=UTF-8"}};
  // 20 calls run one at a time, each held 100 ms: left running, about 10 would reach the upstream
  // in the second waited below.
  req.body = batch_of(std::vector<json>(20, call), 1).dump();
  // The page reads one answer and goes.
  req.content_receiver = [](const char*, std::size_t, std::uint64_t, std::uint64_t) { return false; };
  client.send(req);
  client.stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  // At most 5 of the 20 shows the bridge stopped starting calls after the reader went; at least 1
  // shows the batch had begun.
  EXPECT_LE(arrivals.load(), 5) << "calls kept starting for a page that had gone";
  EXPECT_GE(arrivals.load(), 1);
}

}  // namespace
}  // namespace quillfern
