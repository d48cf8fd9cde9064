#pragma once
// A service of the window shell that the page reaches as "plugin:<name>|<command>" and
// that never reaches the command router.
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/bridge_server.h"

namespace quillfern::shell {

// The backend's window, opaque to the services' callers.
struct NativeWindow;

class ShellService {
 public:
  virtual ~ShellService() = default;
  virtual std::string_view name() const = 0;
  // Runs at every page load before the page's own script.
  virtual std::string_view page_script() const = 0;
  // The window exists from now on; the service's boxes belong to it.
  virtual void attach(NativeWindow& window) = 0;
  // Called on a bridge thread; `answer` is called exactly once, from any thread.
  virtual void call(std::string_view command, const nlohmann::json& args,
                    std::function<void(ServiceAnswer)> answer) = 0;
};

}  // namespace quillfern::shell
