// The bridge over loopback HTTP for development and tests: the real commands behind the page's
// protocol, with stand-ins for the shell's dialogs that tests can steer.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "assets/content_security_policy.h"
#include "assets/page_assets.h"
#include "bridge/bridge_server.h"
#include "bridge/command_router.h"
#include "files/temporary_file_registry.h"
#include "http/app_state.h"

namespace {

using namespace quillfern;

// Port 0 unless one is given, passed to start as it is; pick_folder is the open dialog's answer,
// and none means the dialog answers null.
struct Options {
  int port = 0;
  std::optional<std::string> pick_folder;
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  // Every option takes a value, so an argument with nothing after it fails the whole parse before
  // its name is looked at: "--port" alone gives nullopt.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    if (arg == "--port") {
      char* end = nullptr;
      const long port = std::strtol(argv[++i], &end, 10);
      // The whole value must be digits: "80x" leaves end on 'x' and fails, as does anything
      // outside 0 to 65535.
      if (*end != '\0' || port < 0 || port > 65535) return std::nullopt;
      options.port = static_cast<int>(port);
    } else if (arg == "--pick-folder") {
      options.pick_folder = argv[++i];
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// What the dialog stand-ins answer and what they were shown.
class Dialogs {
 public:
  explicit Dialogs(std::optional<std::string> folder) : folder_(std::move(folder)) {}

  // The answer callback runs while the lock is held, so a test endpoint never changes the folder
  // or the alerts in the middle of a call.
  void call(const std::string& name, const nlohmann::json& args, const std::function<void(ServiceAnswer)>& answer) {
    std::lock_guard lock(mutex_);
    if (name == "plugin:dialog|open") {
      answer(folder_ ? nlohmann::json(*folder_) : nlohmann::json(nullptr));
    } else if (name == "plugin:dialog|message") {
      const auto message = args.find("message");
      // A string message is stored as it is, any other message as its JSON text, and a missing one
      // as an empty string.
      alerts_.push_back(message != args.end() && message->is_string() ? message->get<std::string>()
                        : message != args.end()                       ? message->dump()
                                                                      : "");
      answer(nlohmann::json(nullptr));
    } else {
      answer(CommandError{command_not_found(name)});
    }
  }

  // The /__test/ endpoints.
  std::optional<PlainResponse> serve(const PlainRequest& request) {
    std::lock_guard lock(mutex_);
    if (request.path == "/__test/pick-folder" && request.method == "POST") {
      // Parsing without exceptions turns malformed JSON into a discarded value, which is neither a
      // string nor null and so gets the 400.
      const auto folder = nlohmann::json::parse(request.body, nullptr, false);
      if (!folder.is_string() && !folder.is_null()) return json(400, "\"expected a JSON string or null\"");
      // Posting null clears the folder, so later open dialogs answer null.
      folder_ = folder.is_string() ? std::optional(folder.get<std::string>()) : std::nullopt;
      return json(200, "null");
    }
    // The recorded alerts come back as a JSON array of strings, oldest first.
    if (request.path == "/__test/alerts" && request.method == "GET") return json(200, nlohmann::json(alerts_).dump());
    if (request.path == "/__test/alerts" && request.method == "DELETE") {
      alerts_.clear();
      return json(200, "null");
    }
    // Other /__test/ paths and methods give nullopt.
    return std::nullopt;
  }

 private:
  static PlainResponse json(int status, std::string body) {
    return PlainResponse{status, "application/json", std::move(body), {}};
  }

  std::mutex mutex_;
  std::optional<std::string> folder_;
  std::vector<std::string> alerts_;
};

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse_options(argc, argv);
  if (!options) {
    std::cerr << "usage: quillfern-devserver [--port N] [--pick-folder DIR]\n";
    return 2;
  }

  // Every thread started below inherits this mask, so only sigwait sees the stop signals.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto state = make_app_state();
  if (!state) {
    std::cerr << "failed to build HTTP client: " << state.error() << "\n";
    // Distinct exit codes: 2 for usage, 101 when the HTTP client cannot be built, 1 when the
    // server cannot start.
    return 101;
  }
  // The pool and the dialogs are captured by reference below, so both must outlive the server; the
  // process ends by _Exit without unwinding any of them.
  GrowingThreadPool runtime(command_worker_threads);
  Dialogs dialogs(options->pick_folder);

  BridgeConfig config;
  config.commands = [state = state.value(), &runtime](Invocation invocation) {
    return command_router(std::move(invocation), state, runtime);
  };
  config.services = [&dialogs](const std::string& name, const nlohmann::json& args,
                               std::function<void(ServiceAnswer)> answer) { dialogs.call(name, args, answer); };
  config.plain = [&dialogs](const PlainRequest& request) -> std::optional<PlainResponse> {
    // Every /__test/ request goes to the dialogs, whatever its method; other requests are served
    // only for GET.
    if (request.path.starts_with("/__test/")) return dialogs.serve(request);
    if (request.method != "GET") return std::nullopt;
    auto page = assets::serve_with_inline_dialog_script(request.path);
    if (!page) return std::nullopt;
    PlainResponse response{200, std::move(page->content_type), std::move(page->body), {}};
    // Only the document gets a policy, and with no bridge sources, so its connect-src is 'self'
    // alone.
    if (page->document) response.headers.emplace_back("Content-Security-Policy", assets::content_security_policy(""));
    return response;
  };

  BridgeServer server(std::move(config));
  const auto port = server.start(options->port);
  if (!port) {
    std::cerr << port.error() << "\n";
    return 1;
  }
  // The port actually bound is printed, which is how a caller learns it when port 0 was asked for.
  std::cout << "listening on http://127.0.0.1:" << port.value() << std::endl;

  int signal = 0;
  // Returns on the first of the three blocked signals.
  sigwait(&stop_signals, &signal);
  // Calls still running are abandoned, as when the app's window closes: waiting for them could
  // take a whole request time limit. The files they were writing go with them.
  remove_temporary_files_in_flight();
  // _Exit runs no destructors or exit handlers, so the server and the worker threads are never
  // joined.
  std::_Exit(0);
}
