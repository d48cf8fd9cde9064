#include "bridge/bridge_server.h"

#include <httplib.h>

#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "bridge/batch_stream.h"
#include "bridge/bridge_connections.h"
#include "bridge/loopback_listen.h"
#include "protocol/byte_array_json.h"
#include "protocol/call_batch.h"

namespace quillfern {
namespace {

// Every open connection holds a thread, also while its call waits for the network.
constexpr size_t max_connection_threads = 1024;
constexpr size_t raw_piece = 1 << 20;
constexpr time_t write_timeout_s = 60;
constexpr time_t keep_alive_timeout_s = 120;

// With a parameter the HTTP library leaves JSON answers uncompressed: it would otherwise brotli
// every few-byte count the page asks for, at its slowest setting, on each call.
const char* const json_type = "application/json; charset=utf-8";
const char* const raw_type = "application/octet-stream";

void answer_error(httplib::Response& res, const std::string& text) {
  res.status = 400;
  res.set_content(reply_json(CommandError{text}), json_type);
}

// Byte results go out piece by piece, raw or as JSON array text, without a second copy of the
// whole body in memory.
void answer_bytes(httplib::Response& res, Bytes bytes, bool raw) {
  auto body = std::make_shared<const Bytes>(std::move(bytes));
  res.status = 200;
  if (raw) {
    if (body->empty()) return res.set_content("", raw_type);
    res.set_content_provider(body->size(), raw_type, [body](size_t offset, size_t length, httplib::DataSink& sink) {
      return sink.write(reinterpret_cast<const char*>(body->data()) + offset, std::min(length, raw_piece));
    });
    return;
  }
  auto writer = std::make_shared<JsonArrayWriter>(*body);
  res.set_content_provider(json_array_size(*body), json_type, [body, writer](size_t, size_t, httplib::DataSink& sink) {
    const std::string_view piece = writer->next();
    return sink.write(piece.data(), piece.size());
  });
}

void answer_reply(httplib::Response& res, CommandReply reply, bool raw) {
  if (auto* bytes = std::get_if<Bytes>(&reply)) return answer_bytes(res, std::move(*bytes), raw);
  if (auto* error = std::get_if<CommandError>(&reply)) return answer_error(res, error->text);
  res.status = 200;
  res.set_content(reply_json(reply), json_type);
}

// What a call answers: a command's reply, or a shell service's JSON value.
using CallAnswer = std::variant<CommandReply, nlohmann::json>;

std::string service_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void answer_call(httplib::Response& res, CallAnswer answer, bool raw) {
  if (auto* reply = std::get_if<CommandReply>(&answer)) return answer_reply(res, std::move(*reply), raw);
  res.status = 200;
  res.set_content(service_json(std::get<nlohmann::json>(answer)), json_type);
}

// The frame of a batched call's answer: the same text or bytes that a single call gets.
AnswerFrame answer_frame(std::uint32_t index, CallAnswer answer, bool raw) {
  AnswerFrame frame;
  const auto with_text = [&](AnswerKind kind, const std::string& text) {
    append_answer_head(frame.head_and_text, index, kind, text.size());
    frame.head_and_text += text;
  };
  auto* reply = std::get_if<CommandReply>(&answer);
  if (reply == nullptr) {
    with_text(AnswerKind::json, service_json(std::get<nlohmann::json>(answer)));
  } else if (auto* error = std::get_if<CommandError>(reply)) {
    with_text(AnswerKind::error, error->text);
  } else if (auto* bytes = std::get_if<Bytes>(reply); bytes != nullptr && raw) {
    append_answer_head(frame.head_and_text, index, AnswerKind::bytes, bytes->size());
    frame.bytes = std::move(*bytes);
  } else {
    with_text(AnswerKind::json, reply_json(*reply));
  }
  return frame;
}

bool wants_raw(const httplib::Request& req) {
  return req.get_header_value("Accept").find(raw_type) != std::string::npos;
}

// An empty body counts as an empty argument object.
std::optional<nlohmann::json> parse_args(const std::string& body, std::string& error) {
  if (body.empty()) return nlohmann::json::object();
  try {
    return nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    error = std::string("invalid JSON arguments: ") + e.what();
    return std::nullopt;
  }
}

}  // namespace

struct BridgeServer::Impl {
  explicit Impl(BridgeConfig bridge_config)
      : config(std::move(bridge_config)), server({config.first_request_timeout, max_connection_threads}) {}

  BridgeConfig config;
  std::string own_origin;  // http://127.0.0.1:<port>, once bound
  BridgeHttpServer server;
  std::thread thread;
  std::mutex groups_mutex;
  std::map<std::string, std::weak_ptr<SharedLanes>> groups;  // of the batch requests open

  void handle(const httplib::Request& req, httplib::Response& res) {
    res.set_header("Access-Control-Allow-Origin", config.allow_origin);
    res.set_header("Cache-Control", "no-store");
    if (req.has_header("Origin")) {
      const std::string origin = req.get_header_value("Origin");
      if (origin != config.allow_origin && origin != own_origin) {
        res.status = 403;
        return;
      }
    }
    std::string_view path = req.path;
    if (!config.prefix.empty()) {
      if (!path.starts_with(config.prefix) || path.substr(config.prefix.size()).substr(0, 1) != "/") {
        res.status = 404;
        return;
      }
      path.remove_prefix(config.prefix.size());
    }
    if (req.method == "OPTIONS") {
      res.status = 204;
      res.set_header("Access-Control-Allow-Methods", "POST, PUT");
      res.set_header("Access-Control-Allow-Headers", "content-type, accept");
      res.set_header("Access-Control-Max-Age", "600");
      return;
    }
    // The page calls with PUT: the web view's HTTP stack opens a new connection for every POST,
    // as it is not idempotent, but sends a PUT over a kept-alive one.
    // Batches have a path of their own: no command name can make "/ipc/..." read as it.
    constexpr std::string_view ipc = "/ipc/";
    constexpr std::string_view ipc_batch = "/ipc-batch";
    if ((req.method == "POST" || req.method == "PUT") && path.starts_with(ipc))
      return call(std::string(path.substr(ipc.size())), req, res);
    if ((req.method == "POST" || req.method == "PUT") && path == ipc_batch) return call_batch(req, res);
    serve_plain(PlainRequest{req.method, std::string(path), req.body}, res);
  }

  void call(const std::string& name, const httplib::Request& req, httplib::Response& res) {
    const bool service = name.starts_with("plugin:");
    CommandPayload payload;
    if (!service && req.get_header_value("Content-Type").starts_with(raw_type)) {
      payload = Bytes(req.body.begin(), req.body.end());
    } else if (!service || config.services) {
      std::string error;
      auto args = parse_args(req.body, error);
      if (!args) return answer_error(res, error);
      payload = std::move(*args);
    }
    auto promise = std::make_shared<std::promise<CallAnswer>>();
    auto answer = promise->get_future();
    start_call(name, std::move(payload), [promise](CallAnswer a) { promise->set_value(std::move(a)); });
    answer_call(res, answer.get(), wants_raw(req));
  }

  // The calls of one request, their answers streamed back as they finish (batch_stream.h).
  void call_batch(const httplib::Request& req, httplib::Response& res) {
    auto batch = parse_call_batch(req.body);
    if (!batch) return answer_error(res, batch.error());
    auto calls = std::make_shared<std::vector<BatchedCall>>(std::move(batch.value().calls));
    auto stream = std::make_shared<BatchStream>(
        calls->size(), lanes_for(batch.value()), batch.value().part,
        [this, calls](std::size_t index, AnswerSink answer) {
          BatchedCall& call = (*calls)[index];
          start_call(call.name, std::move(call.args),
                     [index, raw = call.bytes, answer = std::move(answer)](CallAnswer a) {
                       answer(answer_frame(static_cast<std::uint32_t>(index), std::move(a), raw));
                     });
        });
    res.status = 200;
    res.set_chunked_content_provider(
        raw_type, [stream](std::size_t, httplib::DataSink& sink) { return stream->pump(sink); },
        [stream](bool) { stream->close(); });
  }

  // The lanes of the batch's group, shared with its parts still open; its own when it has none.
  std::shared_ptr<SharedLanes> lanes_for(const CallBatch& batch) {
    if (batch.group.empty()) return std::make_shared<SharedLanes>(batch.width, batch.part);
    std::lock_guard lock(groups_mutex);
    std::erase_if(groups, [](const auto& entry) { return entry.second.expired(); });
    std::shared_ptr<SharedLanes> lanes = groups[batch.group].lock();
    if (!lanes) {
      lanes = std::make_shared<SharedLanes>(batch.width, batch.part);
      groups[batch.group] = lanes;
    }
    return lanes;
  }

  // Hands the call to a shell service or to the commands; `done` gets its one answer, at once
  // or later from any thread.
  void start_call(const std::string& name, CommandPayload payload, std::function<void(CallAnswer)> done) {
    if (name.starts_with("plugin:")) {
      if (!config.services) return done(CommandReply{CommandError{command_not_found(name)}});
      config.services(name, std::get<nlohmann::json>(payload), [done](ServiceAnswer a) {
        if (auto* error = std::get_if<CommandError>(&a)) return done(CommandReply{std::move(*error)});
        done(std::get<nlohmann::json>(std::move(a)));
      });
      return;
    }
    Invocation invocation{name, std::move(payload), [done](CommandReply r) { done(std::move(r)); }};
    if (!config.commands || !config.commands(std::move(invocation)))
      done(CommandReply{CommandError{command_not_found(name)}});
  }

  void serve_plain(const PlainRequest& request, httplib::Response& res) {
    std::optional<PlainResponse> answer = config.plain ? config.plain(request) : std::nullopt;
    if (!answer) {
      res.status = 404;
      return;
    }
    res.status = answer->status;
    for (const auto& [key, value] : answer->headers) res.set_header(key, value);
    res.set_content(std::move(answer->body), answer->content_type.c_str());
  }
};

BridgeServer::BridgeServer(BridgeConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {
  auto& server = impl_->server;
  server.set_keep_alive_max_count(1000);
  // A client that finds its idle connection closed under it sees a failed call: keep it open.
  server.set_keep_alive_timeout(keep_alive_timeout_s);
  // Head and body leave in separate writes; without this the body waits for the head's ACK.
  server.set_tcp_nodelay(true);
  server.set_write_timeout(write_timeout_s, 0);
  auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Delete(".*", handler);
  server.Options(".*", handler);
}

BridgeServer::~BridgeServer() { stop(); }

Outcome<int> BridgeServer::start(int port) {
  auto& server = impl_->server;
  const int bound = bind_loopback(server, port);
  if (bound <= 0) return Failure{"cannot listen on 127.0.0.1:" + std::to_string(port)};
  impl_->own_origin = "http://127.0.0.1:" + std::to_string(bound);
  impl_->thread = std::thread([&server] { server.listen_after_bind(); });
  // stop() only reaches a server that runs.
  while (!server.is_running()) std::this_thread::yield();
  return bound;
}

void BridgeServer::stop() {
  if (!impl_->thread.joinable()) return;
  impl_->server.stop();
  impl_->thread.join();
}

}  // namespace quillfern
