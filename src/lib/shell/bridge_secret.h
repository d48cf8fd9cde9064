#pragma once
#include <string>

namespace quillfern::shell {

// A fresh random path segment for the loopback bridge: without it every request is refused,
// so only the page that was handed it can call the host.
std::string fresh_bridge_secret();

}  // namespace quillfern::shell
