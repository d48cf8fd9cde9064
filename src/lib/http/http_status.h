#pragma once

#include <string>
#include <string_view>

#include "http/http_client.h"

namespace quillfern {

// "404 Not Found", "599 <unknown status code>": the status as error texts show it.
std::string status_text(int status);

// Why a request gave no body: "HTTP " with the status text and `status_suffix` after a failing
// status, else the client's own text.
std::string failure_text(HttpResult&& failure, std::string_view status_suffix);

// `url` as it was given, but for the password that it names: no text shows one.
std::string without_password(std::string_view url);

}  // namespace quillfern
