// Process entry: start-up runs inside a guard that turns any fatal error escaping it into
// exit code 101 after its report. The test build differs only in allowing automation.
#include <exception>
#include <iostream>

#include "files/temporary_file_registry.h"
#include "shell/run.h"

namespace {

int app_main() {
#ifdef QUILLFERN_AUTOMATION
  return quillfern::run(quillfern::shell::Automation::allowed);
#else
  return quillfern::run(quillfern::shell::Automation::forbidden);
#endif
}

}  // namespace

int main() {
  quillfern::remove_temporary_files_on_stop_signals();
  try {
    return app_main();
  } catch (const std::exception& error) {
    std::cerr << error.what() << std::endl;
    return 101;
  }
}
