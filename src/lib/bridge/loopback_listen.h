#pragma once

#include <httplib.h>

namespace quillfern {

// Binds `server` to 127.0.0.1:port (0: any free port) with a listen queue deep enough for many
// connections opened at once (the library's own queue holds 5). Returns the port, or -1.
int bind_loopback(httplib::Server& server, int port);

}  // namespace quillfern
