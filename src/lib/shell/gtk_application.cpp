// The GTK 3 / WebKitGTK backend of the window shell.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "assets/content_security_policy.h"
#include "files/temporary_file_registry.h"
#include "shell/application.h"
#include "shell/bridge_secret.h"
#include "shell/native_window.h"
#include "shell/page_scheme.h"
#include "shell/page_web_view.h"

// The icons compiled in by glib-compile-resources.
extern "C" void quillfern_icons_register_resource(void);

namespace quillfern::shell {
namespace {

// Pixel sizes of the icon PNGs in the compiled-in resources; a size that fails to load is skipped.
constexpr int icon_sizes[] = {16, 24, 32, 48, 64, 256};

// F12 opens the web inspector, and returning TRUE keeps it from reaching the page; every other key
// returns FALSE and goes on to the view.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer view) {
  if (event->keyval != GDK_KEY_F12) return FALSE;
  webkit_web_inspector_show(webkit_web_view_get_inspector(WEBKIT_WEB_VIEW(view)));
  return TRUE;
}

void set_window_icon(GtkWindow* window) {
  // Registers the compiled-in resource bundle so the resource paths below can be found.
  quillfern_icons_register_resource();
  GList* icons = nullptr;
  for (int size : icon_sizes) {
    const std::string path = "/com/quillfern/app/icons/quillfern-" + std::to_string(size) + ".png";
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_resource(path.c_str(), nullptr)) icons = g_list_append(icons, icon);
  }
  // The window keeps its own references to the icons, so this list and its references are released
  // right away.
  gtk_window_set_icon_list(window, icons);
  g_list_free_full(icons, g_object_unref);
}

// "plugin:<service>|<command>" goes to the service of that name.
void call_service(const std::vector<std::unique_ptr<ShellService>>& services, const std::string& name,
                  const nlohmann::json& args, std::function<void(ServiceAnswer)> answer) {
  // Strips the "plugin:" prefix: "plugin:dialog|open" leaves "dialog|open", which is split at the
  // bar into service and command.
  const std::string_view call = std::string_view(name).substr(std::string_view("plugin:").size());
  const size_t bar = call.find('|');
  for (const auto& service : services) {
    // A name without a bar matches no service and falls through to the not-found answer, which
    // carries the full name.
    if (bar != std::string_view::npos && call.substr(0, bar) == service->name()) {
      service->call(call.substr(bar + 1), args, std::move(answer));
      return;
    }
  }
  answer(CommandError{command_not_found(name)});
}

}  // namespace

// Works in order: GTK, the bridge with a fresh secret, the web view, the window, then the
// services. The bridge starts first because its port goes into the page's script and its security
// policy.
Failure run_application(const AppConfig& config, Automation automation,
                        std::vector<std::unique_ptr<ShellService>> services, CommandHandler commands) {
  if (!gtk_init_check(nullptr, nullptr)) {
    // The GNU ?: operator gives an empty text when DISPLAY is unset.
    return Failure{"cannot open the display (DISPLAY=" + std::string(g_getenv("DISPLAY") ?: "") + ")"};
  }
  g_set_prgname("quillfern");
  g_set_application_name(config.product_name.c_str());

  const std::string secret = fresh_bridge_secret();
  // The secret becomes the bridge's path prefix and the page origin its allowed origin. The
  // services lambda keeps a reference to the vector, which lives in this frame until _exit.
  BridgeServer bridge(BridgeConfig{
      .prefix = "/" + secret,
      .allow_origin = page_origin,
      .commands = std::move(commands),
      .services =
          [&services](const std::string& name, const nlohmann::json& args, std::function<void(ServiceAnswer)> answer) {
            call_service(services, name, args, std::move(answer));
          },
      .plain = {},
  });
  // Port 0 lets the system pick a free port, which is read back as the result.
  const auto port = bridge.start(0);
  if (!port) return Failure{port.error()};
  const std::string bridge_origin = "http://127.0.0.1:" + std::to_string(port.value());

  PageViewSetup page{
      .document = config.document,
      .policy = assets::content_security_policy(bridge_origin),
      .scripts = {"window.__QUILLFERN_IPC__ = '" + bridge_origin + "/" + secret + "/ipc/';"},
      .automation = automation == Automation::allowed,
  };
  for (const auto& service : services) page.scripts.emplace_back(service->page_script());
  GtkWidget* view = make_page_web_view(page);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_role(GTK_WINDOW(window), config.window.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window), config.window.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.window.width, config.window.height);
  set_window_icon(GTK_WINDOW(window));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), view);
  // Destroying the window quits gtk_main, which leads to the shutdown below.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  NativeWindow native{GTK_WINDOW(window)};
  // Services get the window only now that it exists; dialogs opened before this have no parent.
  for (const auto& service : services) service->attach(native);

  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  gtk_main();

  // The window is closed: the process ends here, abandoning command tasks still running, and
  // the files they were writing with them.
  remove_temporary_files_in_flight();
  // _exit skips atexit handlers and static destructors, so stdio buffers are flushed by hand
  // first; worker threads are not joined.
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace quillfern::shell
