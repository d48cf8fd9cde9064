/*
 * Chaining setters of ApplicationBuilder: each one stores its argument and returns the builder. A
 * service is appended to the list, while the state and the handler are replaced on every call.
 */
#include "shell/application.h"

namespace quillfern::shell {

ApplicationBuilder& ApplicationBuilder::service(std::unique_ptr<ShellService> service) {
  services_.push_back(std::move(service));
  return *this;
}

ApplicationBuilder& ApplicationBuilder::manage(std::shared_ptr<const AppState> state) {
  state_ = std::move(state);
  return *this;
}

ApplicationBuilder& ApplicationBuilder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

}  // namespace quillfern::shell
