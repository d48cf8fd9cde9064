/*
 * Takes dialog calls from bridge threads and passes each one to the GTK main loop as a heap
 * PendingDialog, because GTK widgets are used on the main thread. open_dialog builds a file
 * chooser for "open" or a message box for "message" and "confirm", then connects the dialog's
 * response signal with the PendingDialog as its data. The response handler destroys the dialog,
 * answers the call once and deletes the PendingDialog, so every path that answers also frees it.
 * Boxes get a parent only after attach has run; before that parent_ is null.
 */
#include "shell/dialog_service.h"

#include <gtk/gtk.h>

#include <atomic>
#include <string>

#include "assets/page_assets.h"
#include "shell/native_window.h"

namespace quillfern::shell {
namespace {

constexpr const char* box_title = "Quillfern";

// Holds a copy of the arguments and the answer callback, because call returns before the dialog
// opens; it lives until the dialog has answered.
struct PendingDialog {
  std::string command;
  nlohmann::json args;
  std::function<void(ServiceAnswer)> answer;
  GtkWindow* parent;
};

// Uses the same wording as CommandArgs for a missing key, with the command spelled as
// plugin:dialog|<command>.
ServiceAnswer missing_text(const std::string& command, const char* key) {
  const std::string name = "plugin:dialog|" + command;
  return CommandError{std::string("invalid args `") + key + "` for command `" + name + "`: command " + name +
                      " missing required key " + key};
}

void on_folder_chosen(GtkDialog* dialog, int response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  nlohmann::json path = nullptr;
  // Cancel, closing the chooser, or an accepted dialog with no filename all answer null.
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = chosen;
      g_free(chosen);
    }
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // The dialog is destroyed before the answer is sent, and pending is freed only after it.
  pending->answer(path);
  delete pending;
}

void on_box_closed(GtkDialog* dialog, int response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (pending->command == "confirm") {
    // Only confirm answers a boolean, which is true only for OK; a plain message box answers null
    // whatever the response.
    pending->answer(nlohmann::json(response == GTK_RESPONSE_OK));
  } else {
    pending->answer(nlohmann::json(nullptr));
  }
  delete pending;
}

GtkWidget* folder_chooser(const PendingDialog& pending) {
  const nlohmann::json options = pending.args.value("options", nlohmann::json::object());
  // With directory set, the chooser selects folders; otherwise it opens a file. The is_object
  // checks cover an "options" value that is not an object.
  const bool directory = options.is_object() && options.value("directory", false);
  // A missing or non-string title leaves the chooser with an empty title.
  const std::string title = options.is_object() && options.contains("title") && options["title"].is_string()
                                ? options["title"].get<std::string>()
                                : "";
  return gtk_file_chooser_dialog_new(title.c_str(), pending.parent,
                                     directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
                                     "_Cancel", GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
}

GtkWidget* message_box(const PendingDialog& pending, const std::string& text) {
  const bool confirm = pending.command == "confirm";
  GtkWidget* box = gtk_message_dialog_new(pending.parent, GTK_DIALOG_DESTROY_WITH_PARENT,
                                          confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                          confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), box_title);
  return box;
}

// On the main thread: opens the dialog; its response answers the call.
gboolean open_dialog(gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  GtkWidget* dialog = nullptr;
  if (pending->command == "open") {
    dialog = folder_chooser(*pending);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // Start among the user's folders rather than in the recent files.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), g_get_home_dir());
    g_signal_connect(dialog, "response", G_CALLBACK(on_folder_chosen), pending);
  } else {
    const auto message = pending->args.find("message");
    // A missing or non-string message is answered here without opening a box. Pending is freed at
    // once because no response handler will run for it.
    if (message == pending->args.end() || !message->is_string()) {
      pending->answer(missing_text(pending->command, "message"));
      delete pending;
      return G_SOURCE_REMOVE;
    }
    dialog = message_box(*pending, message->get<std::string>());
    g_signal_connect(dialog, "response", G_CALLBACK(on_box_closed), pending);
  }
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_widget_show(dialog);
  // G_SOURCE_REMOVE makes this callback run only once.
  return G_SOURCE_REMOVE;
}

class DialogService final : public ShellService {
 public:
  std::string_view name() const override { return "dialog"; }
  std::string_view page_script() const override { return assets::dialog_page_script(); }
  void attach(NativeWindow& window) override { parent_ = window.window; }

  void call(std::string_view command, const nlohmann::json& args, std::function<void(ServiceAnswer)> answer) override {
    // Unknown commands are answered at once, on the calling bridge thread, with the not-found
    // text.
    if (command != "open" && command != "message" && command != "confirm") {
      answer(CommandError{command_not_found("plugin:dialog|" + std::string(command))});
      return;
    }
    // Arguments that are not an object become an empty object, so the lookups in open_dialog and
    // folder_chooser always work on an object.
    const nlohmann::json arguments = args.is_object() ? args : nlohmann::json::object();
    // With the default context, open_dialog runs on the main loop, and ownership of the new
    // PendingDialog passes to it.
    g_main_context_invoke(nullptr, open_dialog,
                          new PendingDialog{std::string(command), arguments, std::move(answer), parent_});
  }

 private:
  // Atomic because attach writes it on the main thread while call reads it on bridge threads.
  std::atomic<GtkWindow*> parent_ = nullptr;
};

}  // namespace

std::unique_ptr<ShellService> make_dialog_service() { return std::make_unique<DialogService>(); }

}  // namespace quillfern::shell
