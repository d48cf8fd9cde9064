#pragma once
// The window shell as the start-up routine sees it: a builder that collects the services,
// the state and the command handler, then opens the window and runs the event loop.
#include <functional>
#include <memory>
#include <vector>

#include <asio/thread_pool.hpp>

#include "shell/app_config.h"
#include "http/app_state.h"
#include "bridge/command_router.h"
#include "shell/shell_service.h"

namespace quillfern::shell {

using CommandHandler =
    std::function<bool(Invocation, std::shared_ptr<const AppState>, asio::thread_pool&)>;

// The test build lets WebDriver attach to the web view; everything else is the same.
enum class Automation { forbidden, allowed };

class ApplicationBuilder {
 public:
  ApplicationBuilder& service(std::unique_ptr<ShellService> service);
  ApplicationBuilder& manage(std::shared_ptr<const AppState> state);
  ApplicationBuilder& invoke_handler(CommandHandler handler);

  // Opens the window and runs the event loop. Closing the window ends the process with
  // exit code 0; the call returns only when the application cannot be built or run.
  Failure run(const AppConfig& config, Automation automation) &&;

 private:
  std::vector<std::unique_ptr<ShellService>> services_;
  std::shared_ptr<const AppState> state_;
  CommandHandler handler_;
};

}  // namespace quillfern::shell
