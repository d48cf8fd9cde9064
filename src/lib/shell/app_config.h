#pragma once
// What is fixed when the executable is built: the product, the one window, the page.
#include <string>

#include "base/outcome.h"

namespace quillfern::shell {

struct WindowConfig {
  std::string label;
  std::string title;
  int width;  // logical pixels of the content area
  int height;
};

struct AppConfig {
  std::string product_name;
  WindowConfig window;
  std::string document;  // the embedded asset the window opens
};

// Fails when the embedded page lacks its document.
Outcome<AppConfig> build_app_config();

}  // namespace quillfern::shell
