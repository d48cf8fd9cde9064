#pragma once

#include <memory>

#include "base/outcome.h"
#include "http/http_client.h"

namespace quillfern {

// The host's application state: made once at start-up, read-only afterwards, shared by every
// command task.
struct AppState {
  std::shared_ptr<HttpClient> client;
};

// Builds the shared HTTP client and the state around it. The failure text is the client's
// description of why it could not be built.
Outcome<std::shared_ptr<const AppState>> make_app_state();

}  // namespace quillfern
