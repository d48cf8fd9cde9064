/*
 * Builds the fixed application configuration, then checks that the embedded page assets contain
 * the document the window opens, so a missing page fails at start-up.
 */
#include "shell/app_config.h"

#include "assets/page_assets.h"

namespace quillfern::shell {

Outcome<AppConfig> build_app_config() {
  AppConfig config{
      .product_name = "Quillfern",
      .window = {.label = "main", .title = "Quillfern", .width = 1200, .height = 800},
      .document = "/index.html",
  };
  if (!assets::find_page_asset(config.document)) {
    return Failure{"the embedded page has no " + config.document};
  }
  return config;
}

}  // namespace quillfern::shell
