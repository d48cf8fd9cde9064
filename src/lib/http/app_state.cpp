#include "http/app_state.h"

namespace quillfern {

Outcome<std::shared_ptr<const AppState>> make_app_state() {
  auto client = HttpClient::build();
  if (!client) return std::move(client).failure();
  return std::shared_ptr<const AppState>(std::make_shared<AppState>(AppState{std::move(client.value())}));
}

}  // namespace quillfern
