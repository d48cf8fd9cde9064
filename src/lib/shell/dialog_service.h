#pragma once
#include <memory>

#include "shell/shell_service.h"

namespace quillfern::shell {

// The native folder chooser, message box and confirm box, with the page script that
// turns the page's alert and confirm into them.
std::unique_ptr<ShellService> make_dialog_service();

}  // namespace quillfern::shell
