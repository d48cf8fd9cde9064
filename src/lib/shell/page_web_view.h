#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace quillfern::shell {

struct PageViewSetup {
  std::string document;              // the embedded asset to open
  std::string policy;                // the document's content-security policy
  std::vector<std::string> scripts;  // run in this order at every load, before the page's own
  bool automation;                   // WebDriver may drive the view
};

// The web view that shows the embedded page: storage kept across runs, no network but the
// loopback bridge, developer tools on, painted without accelerated compositing. It starts
// loading the document at once.
GtkWidget* make_page_web_view(const PageViewSetup& setup);

}  // namespace quillfern::shell
