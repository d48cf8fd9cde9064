#pragma once
#include <webkit2/webkit2.h>

#include <string>

namespace quillfern::shell {

// The page's own origin: a custom scheme of the shell, stable across runs so that the
// page's local storage survives restarts.
inline constexpr const char* page_scheme = "quillfern";
inline constexpr const char* page_origin = "quillfern://localhost";

// Serves the embedded page on `page_scheme`; the document carries `policy`.
void register_page_scheme(WebKitWebContext* context, std::string document, std::string policy);

}  // namespace quillfern::shell
