#pragma once
#include "shell/application.h"

namespace quillfern {

// Start-up: builds the client, the shell's services, the state and the router, then runs
// the window. Returns only after a start-up failure has been reported; the exit code then
// is 101.
int run(shell::Automation automation);

}  // namespace quillfern
