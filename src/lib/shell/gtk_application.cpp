// The GTK 3 / WebKitGTK backend of the window shell.
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "application.h"
#include "bridge_secret.h"
#include "content_security_policy.h"
#include "native_window.h"
#include "page_scheme.h"

// The icons compiled in by glib-compile-resources.
extern "C" void quillfern_icons_register_resource(void);

namespace quillfern::shell {
namespace {

constexpr const char* automation_name = "quillfern";
constexpr int icon_sizes[] = {16, 24, 32, 48, 64, 256};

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
    return 9;  // the discard port, closed on any ordinary machine
  }
  return ntohs(address.sin_port);
}

WebKitWebsiteDataManager* persistent_data_manager() {
  const std::string data = std::string(g_get_user_data_dir()) + "/quillfern";
  const std::string cache = std::string(g_get_user_cache_dir()) + "/quillfern";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  const std::string proxy = "http://127.0.0.1:" + std::to_string(dead_port());
  const char* direct[] = {"127.0.0.1", nullptr};
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy.c_str(), direct);
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
  return manager;
}

void add_page_script(WebKitUserContentManager* content, const std::string& source) {
  const char* only_the_page[] = {"quillfern://localhost/*", nullptr};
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

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer view) {
  if (event->keyval != GDK_KEY_F12) return FALSE;
  webkit_web_inspector_show(webkit_web_view_get_inspector(WEBKIT_WEB_VIEW(view)));
  return TRUE;
}

void set_window_icon(GtkWindow* window) {
  quillfern_icons_register_resource();
  GList* icons = nullptr;
  for (int size : icon_sizes) {
    const std::string path = "/com/quillfern/app/icons/quillfern-" + std::to_string(size) + ".png";
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_resource(path.c_str(), nullptr)) icons = g_list_append(icons, icon);
  }
  gtk_window_set_icon_list(window, icons);
  g_list_free_full(icons, g_object_unref);
}

// "plugin:<service>|<command>" goes to the service of that name.
void call_service(const std::vector<std::unique_ptr<ShellService>>& services, const std::string& name,
                  const nlohmann::json& args, std::function<void(ServiceAnswer)> answer) {
  const std::string_view call = std::string_view(name).substr(std::string_view("plugin:").size());
  const size_t bar = call.find('|');
  for (const auto& service : services) {
    if (bar != std::string_view::npos && call.substr(0, bar) == service->name()) {
      service->call(call.substr(bar + 1), args, std::move(answer));
      return;
    }
  }
  answer(CommandError{command_not_found(name)});
}

}  // namespace

Failure ApplicationBuilder::run(const AppConfig& config, Automation automation) && {
  if (!gtk_init_check(nullptr, nullptr)) {
    return Failure{"cannot open the display (DISPLAY=" + std::string(g_getenv("DISPLAY") ?: "") + ")"};
  }
  g_set_prgname("quillfern");
  g_set_application_name(config.product_name.c_str());

  asio::thread_pool runtime(command_worker_threads);
  const std::string secret = fresh_bridge_secret();
  BridgeServer bridge(BridgeConfig{
      .prefix = "/" + secret,
      .allow_origin = page_origin,
      .commands = [state = state_, handler = handler_, &runtime](Invocation invocation) {
        return handler(std::move(invocation), state, runtime);
      },
      .services = [this](const std::string& name, const nlohmann::json& args,
                         std::function<void(ServiceAnswer)> answer) {
        call_service(services_, name, args, std::move(answer));
      },
      .plain = {},
  });
  const auto port = bridge.start(0);
  if (!port) return Failure{port.error()};
  const std::string bridge_origin = "http://127.0.0.1:" + std::to_string(port.value());

  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(persistent_data_manager());
  register_page_scheme(context, config.document, assets::content_security_policy(bridge_origin));

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  add_page_script(content, "window.__QUILLFERN_IPC__ = '" + bridge_origin + "/" + secret + "/ipc/';");
  for (const auto& service : services_) add_page_script(content, std::string(service->page_script()));

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                            "user-content-manager", content, "is-controlled-by-automation",
                                            automation == Automation::allowed, nullptr));
  if (automation == Automation::allowed) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_role(GTK_WINDOW(window), config.window.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window), config.window.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.window.width, config.window.height);
  set_window_icon(GTK_WINDOW(window));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  NativeWindow native{GTK_WINDOW(window)};
  for (const auto& service : services_) service->attach(native);

  const std::string address = std::string(page_origin) + config.document;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  gtk_main();

  // The window is closed: the process ends here, abandoning command tasks still running.
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace quillfern::shell
