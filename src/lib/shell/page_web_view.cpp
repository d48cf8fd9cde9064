#include "shell/page_web_view.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "shell/page_scheme.h"

namespace quillfern::shell {
namespace {

constexpr const char* automation_name = "quillfern";

// A bound but never listening loopback port: the page's proxy, so that every connection
// it opens to anything but the bridge is refused. The socket is kept open for the run.
int dead_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) close(fd);
    return 9;  // the discard port, closed on any ordinary machine
  }
  return ntohs(address.sin_port);
}

WebKitWebsiteDataManager* persistent_data_manager() {
  const std::string data = std::string(g_get_user_data_dir()) + "/quillfern";
  const std::string cache = std::string(g_get_user_cache_dir()) + "/quillfern";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  const std::string proxy = "http://127.0.0.1:" + std::to_string(dead_port());
  const char* direct[] = {"127.0.0.1", nullptr};
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy.c_str(), direct);
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
  return manager;
}

void add_page_script(WebKitUserContentManager* content, const std::string& source) {
  const std::string page = std::string(page_origin) + "/*";
  const char* only_the_page[] = {page.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, only_the_page, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer view) { return WEBKIT_WEB_VIEW(view); }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, automation_name);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), view);
}

}  // namespace

GtkWidget* make_page_web_view(const PageViewSetup& setup) {
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(persistent_data_manager());
  register_page_scheme(context, setup.document, setup.policy);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const auto& script : setup.scripts) add_page_script(content, script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  // The page is flat panels and a windowed list, which paint cheaply in software. Composited,
  // the web process holds a GL context and its buffers for the whole run (about 100 MB where GL
  // runs in software) and redraws the whole window for any running animation, such as the
  // download banner's. A model preview still gets its WebGL context.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                            "user-content-manager", content, "is-controlled-by-automation",
                                            setup.automation, nullptr));
  if (setup.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
  }
  const std::string address = std::string(page_origin) + setup.document;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());
  return view;
}

}  // namespace quillfern::shell
