#pragma once
// The window shell as the start-up routine sees it: one call that opens the window with the
// services and the command handler, and runs the event loop.
#include <functional>
#include <memory>
#include <vector>

#include "protocol/invocation.h"
#include "shell/app_config.h"
#include "shell/shell_service.h"

namespace quillfern::shell {

// Takes a bridge call over and returns true, or returns false for a name it does not know.
using CommandHandler = std::function<bool(Invocation)>;

// The test build lets WebDriver attach to the web view; everything else is the same.
enum class Automation { forbidden, allowed };

// Opens the window and runs the event loop. Closing the window ends the process with exit code
// 0; the call returns only when the application cannot be built or run.
Failure run_application(const AppConfig& config, Automation automation,
                        std::vector<std::unique_ptr<ShellService>> services, CommandHandler commands);

}  // namespace quillfern::shell
