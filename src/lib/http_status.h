#pragma once

#include <string>

namespace quillfern {

// "404 Not Found", "599 <unknown status code>": the status as error texts show it.
std::string status_text(int status);

}  // namespace quillfern
