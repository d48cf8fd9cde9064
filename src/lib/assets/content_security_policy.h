#pragma once
#include <string>
#include <string_view>

namespace quillfern::assets {

// The page document's policy: nothing but the page's own origin and the bridge
// (`bridge_sources`, e.g. "http://127.0.0.1:4711") may be reached; the dialog page
// script is the one script that runs outside the page's own files.
std::string content_security_policy(std::string_view bridge_sources);

}  // namespace quillfern::assets
